// How often a tool's progress line is rewritten, on a clock the test sets.
#include "progress_throttle.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

TEST(ProgressThrottle, ShowsTheFirstLineThenOneEachQuarterSecondAndAlwaysTheLast) {
    const CProgressThrottle::Clock::time_point start{std::chrono::hours(1)};
    const struct {
        int nMs;
        bool bLast;
        bool bDue;
    } steps[] = {
        {0, false, true},    {100, false, false}, {249, false, false},
        {250, false, true},  {260, false, false}, {300, true, true},
        {549, false, false}, {550, false, true},  {2000, false, true},
    };
    CProgressThrottle throttle;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.nMs);
        EXPECT_EQ(throttle.Due(start + milliseconds(s.nMs), s.bLast), s.bDue);
    }
}

} // namespace
