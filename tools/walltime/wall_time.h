#pragma once

#include <cstdint>
#include <string>

// Recordings stamp their frames with microseconds of wall time since 1970.

// Microseconds of wall time now (UTC).
int64_t WallClockNow();

// "2026-12-24 08:38:15.250000 UTC" for microseconds since 1970.
std::string WallTimeText(int64_t llMicros);

// A date and time as FFmpeg reads them ("2026-12-24 14:30:00" in local time,
// with Z for UTC, or "now"), or @SECONDS since 1970 UTC, into microseconds
// since 1970; false for anything else.
bool ParseWallTime(const std::string& text, int64_t* pMicros);

// ParseWallTime, or a time of day alone ("14:30", "14:30:05") taken on the
// local day of the stamp llDay.
bool ParseWallTimeOnDay(const std::string& text, int64_t llDay, int64_t* pMicros);
