#include "glance_guess.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

constexpr int kPage = 4096;
constexpr int kGlance = 1024;

struct GuessCase {
    const char* name;
    std::vector<int64_t> periods; // between one glance and the next, repeated
    int nLeastUseful;             // of the glances read ahead, at least this many came true
    int nMostWasted;              // and at most this many did not
};

void PrintTo(const GuessCase& c, std::ostream* os) {
    *os << c.name;
}

class GlanceGuessTest : public ::testing::TestWithParam<GuessCase> {};

// Fed the glances of a walk, the guess hands out each offset once, never
// more than kMostAhead beyond the glance at hand, and mostly where the walk
// then glances; where the period changes it reads little that is not used.
TEST_P(GlanceGuessTest, ReadsAheadWhereTheWalkGoes) {
    const GuessCase& c = GetParam();
    CGlanceGuess guess(kPage, kGlance);
    std::vector<int64_t> glances{5000};
    for (int i = 0; i < 200; ++i)
        glances.push_back(glances.back() + c.periods[size_t(i) % c.periods.size()]);
    std::set<int64_t> handed;
    int64_t ahead[CGlanceGuess::kMostAhead];
    for (size_t i = 0; i < glances.size(); ++i) {
        const int n = guess.Next(glances[i], ahead);
        ASSERT_LE(n, CGlanceGuess::kMostAhead);
        for (int k = 0; k < n; ++k) {
            EXPECT_GT(ahead[k], glances[i]);
            EXPECT_TRUE(handed.insert(ahead[k]).second) << "handed out twice: " << ahead[k];
            // Never further ahead than kMostAhead of the walk's glances.
            if (i + CGlanceGuess::kMostAhead < glances.size()) {
                EXPECT_LT(ahead[k], glances[i + CGlanceGuess::kMostAhead] + kPage);
            }
        }
    }
    auto samePages = [](int64_t a, int64_t b) {
        return a / kPage <= b / kPage && (b + kGlance - 1) / kPage <= (a + kGlance - 1) / kPage;
    };
    int nUseful = 0, nWasted = 0;
    // The walk reads nothing ahead past the end of its file.
    for (const int64_t a : handed) {
        if (a > glances.back())
            continue;
        bool bUsed = false;
        for (const int64_t g : glances)
            bUsed = bUsed || samePages(a, g);
        (bUsed ? nUseful : nWasted)++;
    }
    EXPECT_GE(nUseful, c.nLeastUseful);
    EXPECT_LE(nWasted, c.nMostWasted);
}

INSTANTIATE_TEST_SUITE_P(
    Walks, GlanceGuessTest,
    ::testing::Values(
        // Pictures of one size: all but the first two glances were read ahead.
        GuessCase{"OneSize", {80336}, 195, 0},
        // A key frame four times as large every 25: the guess stops at each
        // and comes back, wasting what it read ahead past the key frame.
        GuessCase{"KeyFrames",
                  {80336, 80336, 80336, 80336, 80336, 80336, 80336, 80336, 80336,
                   80336, 80336, 80336, 80336, 80336, 80336, 80336, 80336, 80336,
                   80336, 80336, 80336, 80336, 80336, 80336, 320364},
                  150,
                  40},
        // Sizes a little off the period, within a glance's pages: still guessed.
        GuessCase{"WithinAPage", {80000, 80100, 79900, 80050}, 140, 60},
        // Sizes that never repeat: nothing is read ahead at all.
        GuessCase{"NoPattern", {70000, 91000, 83000, 99000, 77000, 88000, 101000}, 0, 0}),
    [](const ::testing::TestParamInfo<GuessCase>& info) { return std::string(info.param.name); });

// Leaving a run of glances forgets its period: the walk's next glances,
// wherever they lie, are not guessed from the old one.
TEST(GlanceGuess, ABreakForgetsThePeriod) {
    CGlanceGuess guess(kPage, kGlance);
    int64_t ahead[CGlanceGuess::kMostAhead];
    for (int64_t g = 0; g < 10 * 100000; g += 100000)
        guess.Next(g, ahead);
    guess.Break();
    EXPECT_EQ(guess.Next(2000000, ahead), 0);
    EXPECT_EQ(guess.Next(2100000, ahead), 0); // one period seen, not yet confirmed
    EXPECT_EQ(guess.Next(2200000, ahead), 1);
    EXPECT_EQ(ahead[0], 2300000);
}

} // namespace
