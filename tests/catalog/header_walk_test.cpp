#include "header_walk.h"
#include "recording_writer.h"
#include "recordings.h"
#include "stream/chunk_format.h"
#include "stream/chunk_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

namespace {

using Item = std::tuple<char, int64_t, int>; // 'C' chunk or 'K' marker, offset, size

class CItemLog : public CHeaderSink {
public:
    void OnChunk(const uint8_t* p, int nAvail, int nSize, int64_t llOffset) override {
        EXPECT_GE(nAvail, IsVideoTag(p) ? kVideoHeaderSize : kAudioHeaderSize);
        items.emplace_back('C', llOffset, nSize);
    }
    void OnKeyMarker(const uint8_t*, int64_t llOffset) override {
        items.emplace_back('K', llOffset, kKeyMarkerSize);
    }
    std::vector<Item> items;
};

// What the playback scanner's reader finds in the file, read whole.
std::vector<Item> ReaderItems(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    CFileSource source(f);
    CChunkReader reader(source);
    std::vector<Item> items;
    SChunkItem item;
    while (reader.NextItem(&item))
        if (item.kind != WalkKind::FalseTag)
            items.emplace_back(item.kind == WalkKind::Chunk ? 'C' : 'K', item.llOffset, item.nSize);
    std::fclose(f);
    return items;
}

enum class Damage {
    None,
    Junk,     // bytes of junk between chunks and a cut-off last chunk
    LargeCut, // a last chunk larger than the walk's window, cut off by the end
};

struct WalkCase {
    int width, height;
    Damage damage;
};

class HeaderWalkTest : public ::testing::TestWithParam<WalkCase> {};

// Skipping bodies on disk finds exactly the items the scanner finds, also
// across damage and with chunks larger than the walk's window.
TEST_P(HeaderWalkTest, FindsWhatTheScannerFinds) {
    const WalkCase c = GetParam();
    kavtest::TempDir dir;
    kavtest::RecordingSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.seconds = 2;
    std::string path = kavtest::MakeRecording(dir, spec);
    std::vector<uint8_t> bytes = kavtest::ReadFile(path);
    if (c.damage == Damage::Junk) {
        std::vector<uint8_t> junk(3000, 0x30); // tag-lead bytes that begin no tag
        bytes.insert(bytes.begin() + long(bytes.size() / 3), junk.begin(), junk.end());
        bytes.resize(bytes.size() - 100);
    } else if (c.damage == Damage::LargeCut) {
        const uint32_t nLength = CHeaderWalk::kWindow + 100000;
        const uint8_t header[kVideoHeaderSize] = {'0',
                                                  '0',
                                                  'd',
                                                  'c',
                                                  'H',
                                                  '2',
                                                  '6',
                                                  '4',
                                                  uint8_t(nLength),
                                                  uint8_t(nLength >> 8),
                                                  uint8_t(nLength >> 16)};
        bytes.insert(bytes.end(), header, header + sizeof header);
        bytes.resize(bytes.size() + CHeaderWalk::kWindow + 5000, 0);
    }
    kavtest::WriteFile(path, bytes);
    const std::vector<Item> expected = ReaderItems(path);
    const int nFd = open(path.c_str(), O_RDONLY);
    CHeaderWalk walk(nFd);
    CItemLog log;
    const int64_t llEnd = lseek(nFd, 0, SEEK_END);
    const int64_t llResume = walk.Walk(0, llEnd, log);
    close(nFd);
    EXPECT_EQ(log.items, expected);
    ASSERT_FALSE(expected.empty());
    const auto& [kind, llLast, nLast] = expected.back();
    EXPECT_EQ(llResume, llLast + nLast);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HeaderWalkTest,
                         ::testing::Values(WalkCase{352, 288, Damage::None},
                                           WalkCase{352, 288, Damage::Junk},
                                           WalkCase{352, 288, Damage::LargeCut},
                                           WalkCase{1920, 1080, Damage::None},
                                           WalkCase{1920, 1080, Damage::Junk}));

// Bytes that look like a key-frame marker but hold the start of a chunk's
// tag are no marker, whichever window of the walk they end in.
TEST(HeaderWalk, AMarkerWithATagInsideIsNoneInAnyWindow) {
    std::vector<uint8_t> bytes;
    auto video = [&](int64_t llTime) {
        const uint8_t header[kVideoHeaderSize] = {
            '0', '0', 'd', 'c', 'H', '2', '6', '4', 100, 0, 0, 0, 0, 0, 0, 0, uint8_t(llTime)};
        bytes.insert(bytes.end(), header, header + sizeof header);
        bytes.resize(bytes.size() + 100, 0x11);
    };
    video(1);
    const uint8_t marker[22] = {0,   0,   0,   1,   '8', '8', 'd', 'c', 'H', '2', '6',
                                '4', '0', '0', 'd', 'c', 0,   0,   0,   0,   7,   7};
    bytes.insert(bytes.end(), marker, marker + sizeof marker);
    for (int i = 0; i < 4; ++i)
        video(2 + i); // the first of them begins within the marker's 28 bytes
    kavtest::TempDir dir;
    const std::string path = dir.File("overlap.kav");
    kavtest::WriteFile(path, bytes);
    const std::vector<Item> expected = ReaderItems(path);
    ASSERT_EQ(expected.size(), 5u);
    const int nFd = open(path.c_str(), O_RDONLY);
    for (int nWindow = 64; nWindow < 300; ++nWindow) {
        CHeaderWalk walk(nFd, nWindow, 1);
        CItemLog log;
        EXPECT_EQ(walk.Walk(0, int64_t(bytes.size()), log), int64_t(bytes.size()));
        EXPECT_EQ(log.items, expected) << "window " << nWindow;
    }
    close(nFd);
}

// A walk stopped at the end of a file that then grew goes on where it
// stopped and finds the rest as one walk of the whole would.
TEST(HeaderWalk, GoesOnInAGrownFile) {
    kavtest::TempDir dir;
    kavtest::RecordingSpec spec;
    spec.seconds = 2;
    const std::string path = kavtest::MakeRecording(dir, spec);
    const std::vector<uint8_t> whole = kavtest::ReadFile(path);
    const std::vector<Item> expected = ReaderItems(path);
    const std::string grown = dir.File("grown.kav");
    kavtest::WriteFile(grown,
                       std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 2)));
    const int nFd = open(grown.c_str(), O_RDONLY);
    CHeaderWalk walk(nFd);
    CItemLog log;
    const int64_t llStop = walk.Walk(0, int64_t(whole.size() / 2), log);
    ASSERT_GT(llStop, 0);
    kavtest::WriteFile(grown, whole);
    EXPECT_EQ(walk.Walk(llStop, int64_t(whole.size()), log), int64_t(whole.size()));
    close(nFd);
    EXPECT_EQ(log.items, expected);
}

// Which of the file's pages are in the page cache.
std::vector<bool> ResidentPages(int nFd, size_t nSize) {
    void* p = mmap(nullptr, nSize, PROT_READ, MAP_SHARED, nFd, 0);
    EXPECT_NE(p, MAP_FAILED);
    std::vector<unsigned char> pages((nSize + CHeaderWalk::kPage - 1) / CHeaderWalk::kPage);
    EXPECT_EQ(mincore(p, nSize, pages.data()), 0);
    munmap(p, nSize);
    std::vector<bool> resident;
    for (const unsigned char c : pages)
        resident.push_back(c & 1);
    return resident;
}

// Cold, a recording of large pictures costs the walk the pages of its
// headers and few more: the kernel reads none of the bodies ahead, and what
// the walk reads ahead is where it then glances, but for the glances guessed
// past each key frame (a glance is at most two pages).
TEST(HeaderWalk, ColdReadsOnlyThePagesOfTheHeaders) {
    kavtest::TempDir dir;
    const std::string path = dir.File("large.kav");
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t> body(300000, 0x5a), sound(160, 0xd5);
    std::vector<int64_t> glances; // where each large chunk ends
    for (int i = 0; i < 60; ++i) {
        if (i % 20 == 0)
            recwriter::AppendKeyMarker(bytes, i * 40000);
        recwriter::AppendVideo(bytes, body.data(), i % 20 ? 200000 : 300000, i * 40000);
        glances.push_back(int64_t(bytes.size()));
        recwriter::AppendAudio(bytes, sound.data(), 160);
        recwriter::AppendAudio(bytes, sound.data(), 160);
    }
    kavtest::WriteFile(path, bytes);
    const int nFd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(nFd, 0);
    fdatasync(nFd);
    posix_fadvise(nFd, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<bool> before = ResidentPages(nFd, bytes.size());
    if (std::count(before.begin(), before.end(), true) > 0) {
        close(nFd);
        GTEST_SKIP() << "this file system keeps the file's pages cached";
    }
    CHeaderWalk walk(nFd);
    CItemLog log;
    EXPECT_EQ(walk.Walk(0, int64_t(bytes.size()), log), int64_t(bytes.size()));
    EXPECT_EQ(log.items.size(), 60u * 3 + 3);
    const std::vector<bool> after = ResidentPages(nFd, bytes.size());
    close(nFd);
    // The first window, and each glance's pages.
    std::vector<bool> wanted(after.size(), false);
    for (size_t page = 0; page < size_t(CHeaderWalk::kWindow / CHeaderWalk::kPage); ++page)
        wanted[page] = true;
    for (const int64_t g : glances)
        for (int64_t b = g; b < g + CHeaderWalk::kGlance && b < int64_t(bytes.size()); ++b)
            wanted[size_t(b / CHeaderWalk::kPage)] = true;
    size_t nResident = 0, nBodies = 0;
    for (size_t page = 0; page < after.size(); ++page) {
        nResident += after[page];
        nBodies += after[page] && !wanted[page];
    }
    const size_t nKeyFrames = 3;
    EXPECT_LE(nBodies, nKeyFrames * CGlanceGuess::kMostAhead * 2);
    EXPECT_LT(nResident, after.size() / 20);
}

} // namespace
