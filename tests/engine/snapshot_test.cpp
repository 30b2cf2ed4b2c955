#include "engine/bgr_convert.h"
#include "engine/line_doubling.h"
#include "engine/snapshot.h"
#include "platform/clock.h"
#include "test_support.h"
#include "video/color_tables.h"
#include "video/uyvy_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using kavtest::TempDir;

namespace {

std::vector<uint8_t> Uyvy(int w, int h, uint8_t u, uint8_t y, uint8_t v) {
    std::vector<uint8_t> p(size_t(w) * size_t(h) * 2);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = u;
        p[i + 1] = y;
        p[i + 2] = v;
        p[i + 3] = y;
    }
    return p;
}

uint32_t LE(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The folder a snapshot taken now goes to.
std::string MinuteFolder(const std::string& dir) {
    const LocalTime t = GetLocalTime();
    char name[32];
    std::snprintf(name, sizeof name, "/%04d%02d%02d%02d%02d", t.nYear, t.nMonth, t.nDay, t.nHour,
                  t.nMinute);
    return dir + name;
}

std::string Only(const std::string& folder) {
    std::string found;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        found = e.path().string();
    return found;
}

} // namespace

// The primaries, black, white and grey as BT.601 puts them in video range
// come out as their RGB colours.
TEST(Snapshot, ColoursAreBt601VideoRange) {
    EnsureColourTables();
    struct Case {
        uint8_t y, u, v, r, g, b;
    } cases[] = {
        {16, 128, 128, 0, 0, 0},     {235, 128, 128, 255, 255, 255}, {126, 128, 128, 128, 128, 128},
        {81, 90, 240, 255, 0, 0},    {145, 54, 34, 0, 255, 0},       {41, 240, 110, 0, 0, 255},
        {210, 16, 146, 255, 255, 0}, {170, 166, 16, 0, 255, 255},
    };
    for (const Case& c : cases) {
        uint8_t bgr[3];
        UyvyToBgr(c.y, c.u, c.v, bgr);
        EXPECT_NEAR(bgr[0], c.b, 2) << int(c.y) << " " << int(c.u) << " " << int(c.v);
        EXPECT_NEAR(bgr[1], c.g, 2) << int(c.y) << " " << int(c.u) << " " << int(c.v);
        EXPECT_NEAR(bgr[2], c.r, 2) << int(c.y) << " " << int(c.u) << " " << int(c.v);
    }
}

// Every luma with every U and V: each level gives the bytes of the pixel by
// pixel conversion.
TEST(Snapshot, EveryLevelGivesThePixelConversionsBytes) {
    EnsureColourTables();
    std::vector<uint8_t> pairs(size_t(256) * 256 * 128 * 4);
    size_t i = 0;
    for (int u = 0; u < 256; ++u)
        for (int v = 0; v < 256; ++v)
            for (int y = 0; y < 256; y += 2) {
                pairs[i++] = uint8_t(u);
                pairs[i++] = uint8_t(y);
                pairs[i++] = uint8_t(v);
                pairs[i++] = uint8_t(y + 1);
            }
    const int nPairs = int(pairs.size() / 4);
    std::vector<uint8_t> want(size_t(nPairs) * 6);
    for (int n = 0; n < nPairs; ++n) {
        const uint8_t* p = &pairs[size_t(n) * 4];
        UyvyToBgr(p[1], p[0], p[2], &want[size_t(n) * 6]);
        UyvyToBgr(p[3], p[0], p[2], &want[size_t(n) * 6 + 3]);
    }
    for (int nLevel : {UYVY_SCALAR, UYVY_AVX2}) {
        if (!BgrLevelSupported(nLevel))
            continue;
        // Runs that end in every way a step of several pairs can end.
        for (int nRun : {nPairs, 1, 3, 5, 7}) {
            std::vector<uint8_t> got(size_t(nRun) * 6 + 1, 0xEE);
            ConvertPairsToBgrAt(nLevel, pairs.data(), nRun, got.data());
            EXPECT_TRUE(std::equal(want.begin(), want.begin() + nRun * 6, got.begin()))
                << "level " << nLevel << ", " << nRun << " pairs";
            EXPECT_EQ(got.back(), 0xEE) << "level " << nLevel << ", " << nRun << " pairs";
        }
    }
}

// The whole file, pixel rows and padding, against the picture converted as
// one run of pairs: D1, an odd width whose pairs span two rows, rows of 4096
// pixels across the pieces the file is written in.
TEST(Snapshot, FilesHoldTheConvertedPictureWhole) {
    EnsureColourTables();
    struct Size {
        int w, h;
    } sizes[] = {{704, 576}, {351, 7}, {4096, 23}, {2, 1}};
    std::mt19937 rng(3);
    TempDir dir;
    for (const Size& s : sizes) {
        const size_t pixels = size_t(s.w) * size_t(s.h);
        std::vector<uint8_t> picture(pixels * 2);
        for (auto& b : picture)
            b = uint8_t(rng());
        const size_t rowSize = (size_t(s.w) * 3 + 3) & ~size_t(3);
        std::vector<uint8_t> want(rowSize * size_t(s.h), 0);
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* pair = &picture[4 * (i / 2)];
            const uint8_t v = 4 * (i / 2) + 2 < 2 * pixels ? pair[2] : 128;
            UyvyToBgr(pair[1 + 2 * (i % 2)], pair[0], v,
                      &want[(i / size_t(s.w)) * rowSize + 3 * (i % size_t(s.w))]);
        }
        const std::string sub = dir.File(std::to_string(s.w));
        ASSERT_EQ(SaveSnapshot(picture.data(), s.w, s.h, sub.c_str()), 1);
        const std::vector<uint8_t> bmp = kavtest::ReadFile(Only(MinuteFolder(sub)));
        ASSERT_EQ(bmp.size(), 54 + want.size()) << s.w << "x" << s.h;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), bmp.begin() + 54)) << s.w << "x" << s.h;
    }
}

TEST(Snapshot, WritesATopDownBmpInTheMinutesFolder) {
    TempDir dir;
    // Mid grey with the bottom-left pixel white, in video range.
    std::vector<uint8_t> picture = Uyvy(352, 288, 128, 126, 128);
    picture[2 * 352 * 287 + 1] = 235;
    ASSERT_EQ(SaveSnapshot(picture.data(), 352, 288, dir.Path().c_str()), 1);
    const std::string file = Only(MinuteFolder(dir.Path()));
    ASSERT_FALSE(file.empty());
    const std::vector<uint8_t> bmp = kavtest::ReadFile(file);
    ASSERT_EQ(bmp.size(), 304182u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(LE(bmp, 2), 304182u);
    EXPECT_EQ(LE(bmp, 10), 54u);
    EXPECT_EQ(LE(bmp, 14), 40u);
    EXPECT_EQ(LE(bmp, 18), 352u);
    EXPECT_EQ(int32_t(LE(bmp, 22)), -288);
    EXPECT_EQ(LE(bmp, 26), 1u | 24u << 16);
    EXPECT_EQ(LE(bmp, 34), 304128u);

    // An independent reader sees the picture upright.
    std::string out;
    ASSERT_EQ(
        kavtest::RunCommand("/usr/bin/python3 -c \"from PIL import Image; "
                            "im = Image.open('" +
                                file +
                                "'); "
                                "print(im.size, im.getpixel((0, 287)), im.getpixel((0, 0)))\"",
                            &out),
        0);
    EXPECT_EQ(out, "(352, 288) (255, 255, 255) (128, 128, 128)\n");
}

TEST(Snapshot, NumbersFollowOnAndExistingFilesAreKept) {
    TempDir dir;
    const std::vector<uint8_t> picture = Uyvy(16, 4, 128, 200, 128);
    const std::string folder = MinuteFolder(dir.Path());
    const int first = g_nSnapshotCount;
    std::filesystem::create_directories(folder);
    const std::string taken = folder + "/" + std::to_string(first + 1) + ".bmp";
    kavtest::WriteFile(taken, {'k', 'e', 'e', 'p'});
    ASSERT_EQ(SaveSnapshot(picture.data(), 16, 4, dir.Path().c_str()), 1);
    ASSERT_EQ(SaveSnapshot(picture.data(), 16, 4, dir.Path().c_str()), 1);
    if (MinuteFolder(dir.Path()) != folder)
        GTEST_SKIP() << "the minute changed during the test";
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + std::to_string(first) + ".bmp"));
    EXPECT_EQ(kavtest::ReadFile(taken), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + std::to_string(first + 2) + ".bmp"));
    EXPECT_EQ(g_nSnapshotCount, first + 3);
}

TEST(Snapshot, AFolderThatCannotBeMadeLosesTheSnapshotAndCountsIt) {
    TempDir dir;
    kavtest::WriteFile(dir.File("file"), {1});
    mkdir(dir.File("locked").c_str(), 0555);
    const std::vector<uint8_t> picture = Uyvy(16, 2, 128, 128, 128);
    for (const char* bad : {"file", "locked"}) {
        if (std::string(bad) == "locked" && geteuid() == 0)
            continue; // root writes into read-only folders
        const int before = g_nSnapshotCount;
        EXPECT_EQ(SaveSnapshot(picture.data(), 16, 2, dir.File(bad).c_str()), 0);
        EXPECT_EQ(g_nSnapshotCount, before + 1);
    }
    EXPECT_EQ(kavtest::ReadFile(dir.File("file")), std::vector<uint8_t>{1});
}

TEST(LineDoubling, EveryRowIsRepeatedOnce) {
    std::vector<uint8_t> rows(3 * 4 * 2, 0xEE);
    for (int r = 0; r < 3; ++r)
        std::memset(rows.data() + r * 4, 'a' + r, 4);
    DoubleLines(rows.data(), 4, 3);
    EXPECT_EQ(std::string(rows.begin(), rows.end()), "aaaaaaaabbbbbbbbcccccccc");
}
