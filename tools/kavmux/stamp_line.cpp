#include "stamp_line.h"

#include "progress_line.h"

#include <cstdio>

int64_t CStampLine::Video(int64_t llTime) {
    int64_t stamp = m_llBase + llTime;
    if (m_bAny && stamp <= m_llLast)
        stamp = m_llLast + 1;
    m_bAny = true;
    m_llLast = stamp;
    return stamp;
}

void ReportStart(int64_t llStart, const char* pszWhy) {
    EndProgressLine();
    std::fprintf(stderr, "kavmux: time stamps start at %s (%s)\n", WallTimeText(llStart).c_str(),
                 pszWhy);
}
