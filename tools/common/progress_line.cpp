#include "progress_line.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_bLineOpen = 0;

} // namespace

void ShowProgressLine(const char* pszText) {
    // Open before the first byte goes out: a signal that comes while the line
    // is being written must still end it.
    g_bLineOpen = 1;
    std::fprintf(stderr, "\r%s", pszText);
    std::fflush(stderr);
}

void EndProgressLine() {
    if (!g_bLineOpen)
        return;
    g_bLineOpen = 0;
    // write(), not stdio: this also runs in a signal handler.
    const ssize_t written = write(STDERR_FILENO, "\n", 1);
    (void)written;
}
