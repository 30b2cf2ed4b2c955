#pragma once

#include <cstdint>
#include <string>

// Recordings stamp their frames with microseconds of wall time since 1970.

// Microseconds of wall time now (UTC).
int64_t WallClockNow();

// "2026-12-24 08:38:15.250000 UTC" for microseconds since 1970.
std::string WallTimeText(int64_t llMicros);
