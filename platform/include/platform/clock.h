#pragma once

#include <cstdint>

// Milliseconds of the monotonic clock as a 32-bit value that wraps after
// about 49.7 days; differences are taken with TickDiff.
uint32_t TickCount();

// Milliseconds from `earlier` to `later`, correct across one wrap-around.
inline uint32_t TickDiff(uint32_t later, uint32_t earlier) {
    return later - earlier;
}

// Microseconds of the same monotonic clock, for pacing finer than a millisecond.
int64_t MonotonicMicros();

// A source of monotonic microseconds. What keeps time by it takes one, so that
// its rules can be driven through time by a test instead of by sleeping.
class IMonotonicClock {
public:
    virtual ~IMonotonicClock() = default;
    virtual int64_t NowUs() const = 0;
};

// The process's monotonic clock: NowUs() is MonotonicMicros(). Shared by all
// threads (it holds no state).
const IMonotonicClock& RealMonotonicClock();

void SleepMs(unsigned int nMilliseconds);

// Sleeps nMicroseconds (nothing for 0 or less).
void SleepMicros(int64_t nMicroseconds);

// Sleeps for what remains of a wait, rounded up, but at least 1 ms and at most
// nCap ms, so that a polling loop neither spins nor misses what it must look
// at between its waits.
void SleepForRest(double dRemainingMs, unsigned int nCap);

struct LocalTime {
    int nYear;   // e.g. 2009
    int nMonth;  // 1 to 12
    int nDay;    // 1 to 31
    int nHour;   // 0 to 23
    int nMinute; // 0 to 59
    int nSecond; // 0 to 60
};

LocalTime GetLocalTime();
