#include "wall_time.h"

#include "command_line.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

extern "C" {
#include <libavutil/parseutils.h>
}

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

bool ParseWallTime(const std::string& text, int64_t* pMicros) {
    if (text.size() > 1 && text[0] == '@') {
        double seconds = 0;
        if (!ParseNumber(text.c_str() + 1, 0, 1e11, &seconds))
            return false;
        *pMicros = int64_t(std::llround(seconds * 1e6));
        return true;
    }
    int64_t micros = 0;
    if (text.empty() || av_parse_time(&micros, text.c_str(), 0) != 0)
        return false;
    *pMicros = micros;
    return true;
}

bool ParseWallTimeOnDay(const std::string& text, int64_t llDay, int64_t* pMicros) {
    int hour = 0, minute = 0, second = 0, used = 0;
    const int fields =
        std::sscanf(text.c_str(), "%2d:%2d%n:%2d%n", &hour, &minute, &used, &second, &used);
    const bool bTimeOfDay = fields >= 2 && size_t(used) == text.size() && text.size() >= 4 &&
                            hour < 24 && minute < 60 && second < 60 && text[0] != '+' &&
                            text[0] != '-' && text[0] != ' ';
    if (!bTimeOfDay)
        return ParseWallTime(text, pMicros);
    const time_t day = time_t(llDay / 1000000);
    struct tm local {};
    if (!localtime_r(&day, &local))
        return false;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = fields == 3 ? second : 0;
    local.tm_isdst = -1;
    const time_t t = mktime(&local);
    if (t == time_t(-1))
        return false;
    *pMicros = int64_t(t) * 1000000;
    return true;
}
