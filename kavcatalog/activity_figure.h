#pragma once

#include <cstdint>
#include <vector>

// The spans the catalog keeps the bytes of video for: a second, a minute, an hour.
constexpr int kActivitySpans[] = {1, 60, 3600};

// The bytes of video of one span of a channel's time line.
struct SActivityUnit {
    int64_t llStart;   // the first second (stamp / 1 s), a multiple of the span
    int64_t llBytes;   // all its bytes
    int64_t llSeconds; // seconds of it recorded
    int64_t llPeak;    // the bytes of its busiest second
};

// A unit's figure is its busiest second's bytes of video over the running
// median of the channel's bytes per recorded second in the units up to it:
// a still scene is about 1, movement makes large P-frames and so more. The
// median runs over the last kActivityWindow recorded seconds' worth of units
// (at least a day's hours): long enough that minutes of movement do not
// become the norm, short enough to follow a camera's change of bitrate or of
// light.
constexpr int kActivityWindow = 600;

// The wall-clock second a stamp lies in (stamp / 1 s, rounded down).
inline int64_t SecondOf(int64_t llTime) {
    return llTime / 1000000 - (llTime % 1000000 < 0 ? 1 : 0);
}

// The span to read for steps of llStep seconds: the longest that fits.
int ActivitySpanFor(int64_t llStep);

// The figures of nCount steps of llStep seconds from llFrom (seconds since
// 1970), from units of nSpan seconds in time order, which should reach a
// window before llFrom. A step's figure is the largest of its units', -1
// where none of it is recorded.
std::vector<float> ActivityFigures(const std::vector<SActivityUnit>& units, int nSpan,
                                   int64_t llFrom, int64_t llStep, int nCount);
