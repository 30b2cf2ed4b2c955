#include "recording_writer.h"
#include "stream/key_marker_before.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using kavtest::TempDir;

namespace {

// Groups of `frames` video chunks of `body` bytes, each group behind a key
// marker; the offsets of the markers.
std::vector<uint8_t> Groups(int groups, int frames, size_t body, std::vector<long>* pMarkers) {
    std::vector<uint8_t> out;
    const std::vector<uint8_t> bytes(body, 0x11);
    int64_t t = 0;
    for (int g = 0; g < groups; ++g) {
        pMarkers->push_back(long(out.size()));
        recwriter::AppendKeyMarker(out, t);
        for (int f = 0; f < frames; ++f, t += 40000)
            recwriter::AppendVideo(out, bytes.data(), uint32_t(body), t);
    }
    return out;
}

} // namespace

TEST(KeyMarkerBefore, FindsTheLastMarkerBeforeTheEndWithinReach) {
    TempDir dir;
    std::vector<long> markers;
    // Groups of about 300 KB: the search goes back over several of its
    // 64 KiB blocks.
    const std::vector<uint8_t> bytes = Groups(8, 30, 10007, &markers);
    kavtest::WriteFile(dir.File("rec"), bytes);
    std::FILE* f = std::fopen(dir.File("rec").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const long half = (markers[1] - markers[0]) / 2;
    const long far = 1L << 26;
    struct Case {
        const char* what;
        long end, reach, expected;
    } const cases[] = {
        {"just behind a marker", markers[5] + 28, far, markers[5]},
        {"in the middle of its group", markers[5] + half, far, markers[5]},
        {"at the end of its group", markers[6] - 3, far, markers[5]},
        {"a marker cut by a block boundary", markers[5] + 10 + 65536, far, markers[5]},
        {"a marker that ends after the end", markers[3] + 27, far, markers[2]},
        {"the reach short of the marker by a byte", markers[5] + half, half - 1, -1},
        {"the reach just taking the marker", markers[5] + half, half, markers[5]},
        {"the file's first marker", markers[0] + 100, far, markers[0]},
        {"nothing before the first marker", markers[0] + 27, far, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindKeyMarkerBefore(f, c.end, c.reach), c.expected) << c.what;
    std::fclose(f);
}
