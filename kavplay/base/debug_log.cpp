#include "base/debug_log.h"

#include "platform/clock.h"
#include "platform/debug_output.h"

CDebugLog g_DebugLog;

CDebugLog::~CDebugLog() {
    Attach(nullptr);
}

void CDebugLog::Attach(std::FILE* pFile) {
    if (m_pLogFile)
        std::fclose(m_pLogFile);
    m_pLogFile = pFile;
}

void CDebugLog::WriteLog(const char* pszText) {
    // The host's log callback gets the text whether or not a file is attached.
    if (pszText && DebugSinkWants(kDebugDebug)) {
        char note[512];
        std::snprintf(note, sizeof note, "%.509s\n", pszText);
        DebugNote(kDebugDebug, note);
    }
    if (!m_pLogFile)
        return;
    const LocalTime now = GetLocalTime();
    char line[512];
    int n = std::snprintf(line, sizeof line, "<%02d:%02d:%02d>%.499s\r\n", now.nHour, now.nMinute,
                          now.nSecond, pszText ? pszText : "");
    if (n < 0)
        return;
    if (n >= int(sizeof line))
        n = sizeof line - 1;
    std::fwrite(line, 1, size_t(n), m_pLogFile);
}
