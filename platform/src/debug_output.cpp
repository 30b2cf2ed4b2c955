#include "platform/debug_output.h"

#include <cstdio>
#include <cstring>

bool IsDebuggerAttached() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return false;
    char line[256];
    int tracer = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            std::sscanf(line + 10, "%d", &tracer);
            break;
        }
    }
    std::fclose(status);
    return tracer != 0;
}

void DebugOutput(const char* pszText) {
    if (pszText && IsDebuggerAttached())
        std::fputs(pszText, stderr);
}
