#include "platform/clock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000;
    return static_cast<uint32_t>(ms);
}

int64_t MonotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

namespace {

class CRealMonotonicClock final : public IMonotonicClock {
public:
    int64_t NowUs() const override { return MonotonicMicros(); }
};

} // namespace

const IMonotonicClock& RealMonotonicClock() {
    static const CRealMonotonicClock clock;
    return clock;
}

void SleepMicros(int64_t nMicroseconds) {
    if (nMicroseconds <= 0)
        return;
    timespec ts{static_cast<time_t>(nMicroseconds / 1000000),
                static_cast<long>(nMicroseconds % 1000000) * 1000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void SleepMs(unsigned int nMilliseconds) {
    timespec ts{static_cast<time_t>(nMilliseconds / 1000),
                static_cast<long>(nMilliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void SleepForRest(double dRemainingMs, unsigned int nCap) {
    unsigned int ms = 1;
    if (dRemainingMs > 1)
        ms = dRemainingMs >= nCap ? nCap : static_cast<unsigned int>(std::ceil(dRemainingMs));
    SleepMs(ms);
}

LocalTime GetLocalTime() {
    const time_t now = time(nullptr);
    tm parts{};
    localtime_r(&now, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}
