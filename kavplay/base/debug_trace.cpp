#include "base/debug_trace.h"

#include "platform/debug_output.h"

#include <cstdarg>
#include <cstdio>

void DebugTrace(const char* pszFormat, ...) {
    if (!DebugSinkWants(kDebugDebug))
        return;
    char line[512];
    va_list args;
    va_start(args, pszFormat);
    const int n = std::vsnprintf(line, sizeof line, pszFormat, args);
    va_end(args);
    if (n >= 0)
        DebugNote(kDebugDebug, line);
}
