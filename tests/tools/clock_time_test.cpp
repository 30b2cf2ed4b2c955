// The times that --from and --to take: seconds or clock times, and what is
// refused.
#include "clock_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(ClockTime, ReadsSecondsAndClockTimes) {
    const struct {
        const char* text;
        int64_t llMicros;
    } cases[] = {
        {"0", 0},
        {"12", 12000000},
        {"12.5", 12500000},
        {"90", 90000000},
        {"0.000001", 1},
        {"1:02", 62000000},
        {"2:30", 150000000},
        {"1:02.5", 62500000},
        {"01:02:03", 3723000000},
        {"1:02:03.5", 3723500000},
        {"0:00:07.5", 7500000},
        {"100:00:00", 360000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t micros = -1;
        EXPECT_TRUE(ParseClockTime(c.text, &micros));
        EXPECT_EQ(micros, c.llMicros);
    }
}

TEST(ClockTime, RefusesWhatIsNoTime) {
    for (const char* text :
         {"", "-1", "+5", " 5", "5 ", "12s", "abc", "1:75", "1:60", "1:02:60", "1:2:3:4", "1.5:00",
          ":30", "1:", "1::2", "1e3", "inf", "4000000000"}) {
        SCOPED_TRACE(text);
        int64_t micros = -1;
        EXPECT_FALSE(ParseClockTime(text, &micros));
        EXPECT_EQ(micros, -1);
    }
}

} // namespace
