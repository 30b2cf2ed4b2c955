#pragma once

#include <cstdint>
#include <string>

// "HH:MM:SS.mmm" of microseconds (truncated to milliseconds).
std::string FormatExportTime(int64_t llMicroseconds);
