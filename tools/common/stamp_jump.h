#pragma once

#include <cstdint>

// kavexport's limit for its time line, and what kavinfo counts as jumps: a
// step between two stamps of more than this is taken as a jump of the
// recorder's clock, not time that passed (microseconds). The player has a rule
// of its own: it waits any gap over 1.5 s, and any backward step, as 1 s.
constexpr int64_t kStampJumpLimitUs = 8000000;
