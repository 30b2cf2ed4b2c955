// gtest goes first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "camera_probes.h"
#include "playback_probes.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace kavtest {

uint32_t LE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::vector<size_t> VideoChunks(const std::vector<uint8_t>& file) {
    std::vector<size_t> chunks;
    size_t at = 0;
    while (at + 8 <= file.size()) {
        const uint8_t* p = &file[at];
        if (!std::memcmp(p, "\0\0\0\1", 4)) {
            at += 28;
        } else if (!std::memcmp(p + 1, "0dcH264", 7)) {
            chunks.push_back(at);
            at += 24 + LE32(p + 8) + (p[12] | p[13] << 8);
        } else if (!std::memcmp(p + 1, "3wb", 3)) {
            at += 8 + size_t(p[6] | p[7] << 8);
        } else {
            ADD_FAILURE() << "no record at offset " << at;
            break;
        }
    }
    return chunks;
}

int64_t StampAt(const std::vector<uint8_t>& file, size_t chunk) {
    int64_t t;
    std::memcpy(&t, &file[chunk + 16], 8);
    return t;
}

void StampInPresentationOrder(const std::string& path, const std::string& source) {
    std::string times;
    ASSERT_EQ(RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time "
                         "-of csv=p=0 " +
                             ShellQuote(source),
                         &times),
              0);
    std::vector<uint8_t> file = ReadFile(path);
    const std::vector<size_t> chunks = VideoChunks(file);
    std::istringstream lines(times);
    std::vector<int64_t> pts;
    for (double seconds; lines >> seconds;)
        pts.push_back(std::llround(seconds * 1e6));
    ASSERT_EQ(pts.size(), chunks.size());
    const int64_t base = StampAt(file, chunks[0]) - *std::min_element(pts.begin(), pts.end());
    for (size_t i = 0; i < chunks.size(); ++i) {
        const int64_t stamp = base + pts[i];
        std::memcpy(&file[chunks[i] + 16], &stamp, 8);
    }
    WriteFile(path, file);
}

KV_HANDLE PlayLogged(const std::string& path, bool bHash, KV_WINDOW hWnd) {
    KV_HANDLE h = KV_H264_OpenFile(path.c_str());
    EXPECT_NE(h, nullptr);
    StartPictureLog(bHash);
    KV_H264_Pause(h, 1);
    EXPECT_EQ(KV_H264_Play(h, hWnd), 1);
    EXPECT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, LogPicture), 1);
    return h;
}

bool WaitLogged(size_t n, int nTimeoutMs) {
    return WaitUntil([n] { return PicturesLoggedCount() >= n; }, nTimeoutMs);
}

std::vector<uint64_t> Hashes(const std::vector<ShownPicture>& shown) {
    std::vector<uint64_t> hashes;
    for (const ShownPicture& p : shown)
        hashes.push_back(p.hash);
    return hashes;
}

} // namespace kavtest
