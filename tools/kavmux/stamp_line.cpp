#include "stamp_line.h"

#include "progress_line.h"

#include <cstdio>

void ReportStart(int64_t llStart, const char* pszWhy) {
    EndProgressLine();
    std::fprintf(stderr, "kavmux: time stamps start at %s (%s)\n", WallTimeText(llStart).c_str(),
                 pszWhy);
}
