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

void SleepMs(unsigned int nMilliseconds) {
    timespec ts{static_cast<time_t>(nMilliseconds / 1000),
                static_cast<long>(nMilliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

unsigned int RestMs(double dRemainingMs, unsigned int nCap) {
    if (dRemainingMs <= 1)
        return 1;
    return dRemainingMs >= nCap ? nCap : static_cast<unsigned int>(std::ceil(dRemainingMs));
}

void SleepForRest(double dRemainingMs, unsigned int nCap) {
    SleepMs(RestMs(dRemainingMs, nCap));
}

LocalTime GetLocalTime() {
    const time_t now = time(nullptr);
    tm parts{};
    localtime_r(&now, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}
