// The times that --from and --to take: seconds or clock times, and what is
// refused; and the one form in which the tools print a time.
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

TEST(ClockTime, PrintsMillisecondsCutTowardZeroThatReadBack) {
    const struct {
        int64_t llMicros;
        const char* text;
    } cases[] = {
        {0, "00:00:00.000"},
        {999, "00:00:00.000"},
        {7960000, "00:00:07.960"},
        {7999999, "00:00:07.999"},
        {8000000, "00:00:08.000"},
        {3723500000, "01:02:03.500"},
        {360000000000, "100:00:00.000"},
        {-7960000, "-00:00:07.960"},
        {-999, "-00:00:00.000"},
        {INT64_MAX, "2562047788:00:54.775"},
        {INT64_MIN, "-2562047788:00:54.775"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.llMicros);
        EXPECT_EQ(FormatClockTime(c.llMicros), c.text);
    }
    // What is printed is a time that --from and --to take.
    for (int64_t micros :
         {int64_t(0), int64_t(7960000), int64_t(3723500000), int64_t(86399999000)}) {
        int64_t back = -1;
        EXPECT_TRUE(ParseClockTime(FormatClockTime(micros), &back)) << FormatClockTime(micros);
        EXPECT_EQ(back, micros);
    }
}

} // namespace
