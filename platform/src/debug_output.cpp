#include "platform/debug_output.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The sink and its user value change under the lock, and every call of the
// sink runs under it, so that a sink that was replaced is never called again.
// The level (0: no sink) is read without the lock for the cheap test.
std::mutex g_SinkLock;
DebugSink g_pfnSink = nullptr;
void* g_pSinkUser = nullptr;
std::atomic<int> g_nSinkLevel{0};
// Set while this thread is in the sink: a text the sink's own calls into the
// library give is dropped rather than taken under the lock this thread holds.
thread_local bool t_bInSink = false;

// False when no sink is set; a sink that does not want the level drops the text.
bool ToSink(int nLevel, const char* pszText) {
    if (g_nSinkLevel.load(std::memory_order_acquire) == 0)
        return false;
    if (t_bInSink)
        return true;
    std::lock_guard<std::mutex> lock(g_SinkLock);
    if (g_pfnSink && nLevel <= g_nSinkLevel.load(std::memory_order_relaxed)) {
        t_bInSink = true;
        g_pfnSink(g_pSinkUser, nLevel, pszText);
        t_bInSink = false;
    }
    return true;
}

} // namespace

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

bool SetDebugSink(DebugSink pfn, int nMaxLevel, void* pUser) {
    if (nMaxLevel < kDebugError || nMaxLevel > kDebugDebug)
        return false;
    std::lock_guard<std::mutex> lock(g_SinkLock);
    g_pfnSink = pfn;
    g_pSinkUser = pfn ? pUser : nullptr;
    g_nSinkLevel.store(pfn ? nMaxLevel : 0, std::memory_order_release);
    return true;
}

bool DebugSinkWants(int nLevel) {
    return nLevel <= g_nSinkLevel.load(std::memory_order_acquire);
}

void DebugNote(int nLevel, const char* pszText) {
    if (pszText && nLevel >= kDebugError)
        ToSink(nLevel, pszText);
}

void DebugOutput(int nLevel, const char* pszText) {
    if (!pszText || nLevel < kDebugError)
        return;
    if (!ToSink(nLevel, pszText) && IsDebuggerAttached())
        std::fputs(pszText, stderr);
}

void DebugOutput(const char* pszText) {
    DebugOutput(kDebugInfo, pszText);
}
