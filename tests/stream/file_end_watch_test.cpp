// When a recording that may still be written has ended, looked at on a clock
// the test moves: a file that grows, stops growing, is read to its end or
// not, and shrinks.
#include "fake_clock.h"
#include "stream/file_end_watch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using kavtest::FakeClock;

namespace {

constexpr int64_t kStill = CFileEndWatch::kStillUs;

// One look at the file: after llAfterUs, its size and the read position.
struct Look {
    int64_t llAfterUs;
    int64_t llSize;
    int64_t llReadPos;
    bool bEnded;
};

struct EndCase {
    const char* name;
    std::vector<Look> looks;
};

class FileEndWatch : public ::testing::TestWithParam<EndCase> {};

} // namespace

TEST_P(FileEndWatch, EndsWhereTheReaderStandsOnceTheFileHasStoppedGrowing) {
    FakeClock clock;
    CFileEndWatch watch(clock);
    const std::vector<Look>& looks = GetParam().looks;
    for (size_t i = 0; i < looks.size(); ++i) {
        clock.Advance(looks[i].llAfterUs);
        EXPECT_EQ(watch.EndedAtSize(looks[i].llSize, looks[i].llReadPos), looks[i].bEnded)
            << "look " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileEndWatch,
    ::testing::Values(
        // A finished file read to its end: ended once it has been seen still
        // for 500 ms, counted from the first look.
        EndCase{"StillFromTheStart",
                {{0, 1000, 1000, false}, {kStill - 1, 1000, 1000, false}, {1, 1000, 1000, true}}},
        // Still, but not read to its end: not ended however long it stays so;
        // once read, at once.
        EndCase{"ReadPositionShortOfTheEnd",
                {{0, 1000, 400, false},
                 {kStill, 1000, 400, false},
                 {10 * kStill, 1000, 999, false},
                 {0, 1000, 1000, true}}},
        // Growing between looks: never ended, even with every byte read.
        EndCase{"Grows",
                {{0, 1000, 1000, false},
                 {kStill, 2000, 2000, false},
                 {kStill, 3000, 3000, false},
                 {kStill, 4000, 4000, false}}},
        // Stops growing: the 500 ms run from the last change.
        EndCase{"StopsGrowing",
                {{0, 1000, 1000, false},
                 {400000, 2000, 2000, false},
                 {400000, 2000, 2000, false},
                 {kStill - 400000 - 1, 2000, 2000, false},
                 {1, 2000, 2000, true}}},
        // Grows again after it had ended: the new bytes are played.
        EndCase{"GrowsAgainAfterItHadEnded",
                {{0, 1000, 1000, false}, {kStill, 1000, 1000, true}, {1, 1500, 1000, false}}},
        // Shrinks (rewritten by the recorder): a change like growing; the
        // reader beyond the new end has read it all once it is still.
        EndCase{"Shrinks",
                {{0, 5000, 5000, false},
                 {kStill, 3000, 5000, false},
                 {kStill - 1, 3000, 5000, false},
                 {1, 3000, 5000, true}}},
        // An empty file that stays empty has ended.
        EndCase{"Empty", {{0, 0, 0, false}, {kStill, 0, 0, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileEndWatchFile, MeasuresTheFileOnDisk) {
    FakeClock clock;
    CFileEndWatch watch(clock);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const std::vector<char> bytes(1000, 'x');
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fflush(f);
    EXPECT_FALSE(watch.Ended(f, 1000));
    clock.Advance(kStill);
    EXPECT_FALSE(watch.Ended(f, 999));
    EXPECT_TRUE(watch.Ended(f, 1000));
    // The recorder writes on: the file has not ended.
    ASSERT_EQ(std::fwrite(bytes.data(), 1, 10, f), 10u);
    std::fflush(f);
    EXPECT_FALSE(watch.Ended(f, 1000));
    clock.Advance(kStill);
    EXPECT_FALSE(watch.Ended(f, 1000));
    EXPECT_TRUE(watch.Ended(f, 1010));
    std::fclose(f);
    // No file: nothing more will come.
    EXPECT_TRUE(watch.Ended(nullptr, 0));
}

// Short of the end seen last the size is looked at less often, but a file cut
// below the reader still ends: at the next look, once it has stayed so.
TEST(FileEndWatchFile, AFileCutBelowTheReaderEndsAtALaterLook) {
    FakeClock clock;
    CFileEndWatch watch(clock);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const std::vector<char> bytes(1000, 'x');
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fflush(f);
    EXPECT_FALSE(watch.Ended(f, 400));
    ASSERT_EQ(ftruncate(fileno(f), 300), 0);
    clock.Advance(CFileEndWatch::kLookUs);
    EXPECT_FALSE(watch.Ended(f, 400));
    clock.Advance(kStill);
    EXPECT_TRUE(watch.Ended(f, 400));
    std::fclose(f);
}
