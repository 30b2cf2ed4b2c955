#pragma once

#include <cstdint>

// A step between two stamps of more than this is a jump of the recorder's
// clock, not time that passed (microseconds).
constexpr int64_t kStampJumpLimitUs = 8000000;
