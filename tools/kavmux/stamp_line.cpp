#include "stamp_line.h"

#include "progress_line.h"

#include <chrono>
#include <cstdio>
#include <ctime>

int64_t WallClockNow() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t CStampLine::Video(int64_t llTime) {
    int64_t stamp = m_llBase + llTime;
    if (m_bAny && stamp <= m_llLast)
        stamp = m_llLast + 1;
    m_bAny = true;
    m_llLast = stamp;
    return stamp;
}

std::string WallTimeText(int64_t llMicros) {
    const int64_t seconds = llMicros >= 0 ? llMicros / 1000000 : (llMicros - 999999) / 1000000;
    const int micros = int(llMicros - seconds * 1000000);
    const time_t t = time_t(seconds);
    struct tm utc {};
    char text[64] = "";
    if (gmtime_r(&t, &utc))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    char out[96];
    std::snprintf(out, sizeof out, "%s.%06d UTC", text, micros);
    return out;
}

void ReportStart(int64_t llStart, const char* pszWhy) {
    EndProgressLine();
    std::fprintf(stderr, "kavmux: time stamps start at %s (%s)\n", WallTimeText(llStart).c_str(),
                 pszWhy);
}
