#include "wall_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

int64_t WallClockNow() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::string WallTimeText(int64_t llMicros) {
    // Whole seconds rounded down and the microseconds above them, for any
    // stamp down to the lowest (no difference that could overflow).
    int64_t seconds = llMicros / 1000000;
    int micros = int(llMicros % 1000000);
    if (micros < 0) {
        seconds -= 1;
        micros += 1000000;
    }
    const time_t t = time_t(seconds);
    struct tm utc {};
    char text[64] = "";
    if (gmtime_r(&t, &utc))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    char out[96];
    std::snprintf(out, sizeof out, "%s.%06d UTC", text, micros);
    return out;
}
