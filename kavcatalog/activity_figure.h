#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// A second's figure is its bytes of video over the running median of the
// bytes of the channel's recorded seconds up to it: a still scene is about
// 1, movement makes large P-frames and so more. The median runs over this
// many recorded seconds: long enough that minutes of movement do not become
// the norm, short enough to follow a camera's change of bitrate or of light.
constexpr int kActivityWindow = 600;

// The figures of nCount steps of llStep seconds from llFrom (seconds since
// 1970), from the channel's (second, bytes) in second order, which should
// reach kActivityWindow recorded seconds before llFrom. A step's figure is
// the largest of its seconds', -1 where no second of it is recorded.
std::vector<float> ActivityFigures(const std::vector<std::pair<int64_t, int64_t>>& seconds,
                                   int64_t llFrom, int64_t llStep, int nCount);
