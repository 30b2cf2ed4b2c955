#pragma once

#include <cstdio>

// Time-stamped diagnostic lines, written only while a log file is attached;
// the host's log callback gets each text as a debug line when it takes those.
// Nothing in the library attaches a file, so by default a call costs two tests.
class CDebugLog {
public:
    CDebugLog() = default;
    CDebugLog(const CDebugLog&) = delete;
    CDebugLog& operator=(const CDebugLog&) = delete;
    virtual ~CDebugLog();

    // Takes ownership of an open file (null detaches); the old one is closed.
    void Attach(std::FILE* pFile);

    // Writes "<hh:mm:ss>text\r\n"; texts longer than 499 characters are cut.
    void WriteLog(const char* pszText);

private:
    std::FILE* m_pLogFile = nullptr;
};

extern CDebugLog g_DebugLog;
