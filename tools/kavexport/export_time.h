#pragma once

#include <cstdint>
#include <string>

// Times of the command line: seconds ("90", "12.5") or clock times
// ("01:02:03", "2:30", "0:00:07.5"), into microseconds; false for anything
// else, negative or absurdly large values included.
bool ParseExportTime(const std::string& text, int64_t* pMicroseconds);

// "HH:MM:SS.mmm" of microseconds (truncated to milliseconds).
std::string FormatExportTime(int64_t llMicroseconds);
