#include "export_time.h"

#include <cstdio>

std::string FormatExportTime(int64_t llMicroseconds) {
    const int64_t ms = llMicroseconds / 1000;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", (long long)(ms / 3600000),
                  (long long)(ms / 60000 % 60), (long long)(ms / 1000 % 60),
                  (long long)(ms % 1000));
    return text;
}
