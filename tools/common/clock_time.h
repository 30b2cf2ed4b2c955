#pragma once

#include <cstdint>
#include <string>

// A time from a recording's start, as --from and --to take it: seconds with
// or without a fraction ("90", "12.5") or a clock time, minutes and seconds
// below 60 ("2:30", "01:02:03", "0:00:07.5"), into microseconds; false for
// anything else, negative or absurdly large values included.
// (av_parse_time would also take signs, unit suffixes and "1:75".)
bool ParseClockTime(const std::string& text, int64_t* pMicroseconds);

// Every time the tools print: "HH:MM:SS.mmm" (more hour digits when needed,
// "-" in front when negative), which ParseClockTime reads back. Cut toward
// zero to milliseconds, so that the seconds shown are the whole seconds the
// player counts.
std::string FormatClockTime(int64_t llMicroseconds);
