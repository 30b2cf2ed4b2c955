#include "clock_time.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Beyond a century a time is a typing error, and the arithmetic stays far
// from overflowing.
constexpr double kMaxSeconds = 100.0 * 365 * 24 * 3600;

bool ParseField(const std::string& text, bool bFraction, double* pValue) {
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    for (char c : text)
        if (!(c >= '0' && c <= '9') && !(bFraction && c == '.'))
            return false;
    errno = 0;
    char* end = nullptr;
    *pValue = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0';
}

} // namespace

bool ParseClockTime(const std::string& text, int64_t* pMicroseconds) {
    double fields[3] = {0, 0, 0};
    int count = 0;
    size_t from = 0;
    while (true) {
        const size_t colon = text.find(':', from);
        const std::string field =
            text.substr(from, colon == std::string::npos ? colon : colon - from);
        if (count == 3 || !ParseField(field, colon == std::string::npos, &fields[count]))
            return false;
        ++count;
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    // Minutes and seconds of a clock time stay below 60.
    for (int i = 1; i < count; ++i)
        if (fields[i] >= 60)
            return false;
    double seconds = 0;
    for (int i = 0; i < count; ++i)
        seconds = seconds * 60 + fields[i];
    if (!(seconds >= 0 && seconds <= kMaxSeconds))
        return false;
    *pMicroseconds = int64_t(std::llround(seconds * 1e6));
    return true;
}

std::string FormatClockTime(int64_t llMicroseconds) {
    // The magnitude unsigned: the most negative stamp difference has none
    // as a signed value.
    const uint64_t magnitude =
        llMicroseconds < 0 ? 0 - uint64_t(llMicroseconds) : uint64_t(llMicroseconds);
    const uint64_t ms = magnitude / 1000;
    char text[48];
    std::snprintf(text, sizeof text, "%s%02llu:%02llu:%02llu.%03llu", llMicroseconds < 0 ? "-" : "",
                  (unsigned long long)(ms / 3600000), (unsigned long long)(ms / 60000 % 60),
                  (unsigned long long)(ms / 1000 % 60), (unsigned long long)(ms % 1000));
    return text;
}
