#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// An auto-reset event: Set lets exactly one wait (or test) through and is
// consumed by it; a Set with nobody waiting stays until somebody looks.
class CAutoResetEvent {
public:
    CAutoResetEvent() = default;
    CAutoResetEvent(const CAutoResetEvent&) = delete;
    CAutoResetEvent& operator=(const CAutoResetEvent&) = delete;
    virtual ~CAutoResetEvent();

    void Set();
    // Waits until set; consumes the signal.
    void Wait();
    // Waits at most the given time: true (signal consumed) or false on time-out.
    // A time of 0 tests without waiting.
    bool WaitFor(unsigned int nMilliseconds);
    bool WaitForMicros(int64_t nMicroseconds);
    // Waits until set or until nFd (such as an X connection) has something to
    // read: true (signal consumed) when set, false when the descriptor woke
    // it. Without a descriptor of its own for the kernel to wait on (none
    // could be made) it looks again every 100 ms.
    bool WaitOrReadable(int nFd);

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    bool m_bSignalled = false;
    // An eventfd that Set also signals, made by the first WaitOrReadable;
    // -1 before, -2 when it cannot be made.
    int m_nWakeFd = -1;
};
