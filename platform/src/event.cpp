#include "platform/event.h"

#include <chrono>

void CAutoResetEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bSignalled = true;
    }
    m_Cond.notify_one();
}

void CAutoResetEvent::Wait() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Cond.wait(lock, [this] { return m_bSignalled; });
    m_bSignalled = false;
}

bool CAutoResetEvent::WaitFor(unsigned int nMilliseconds) {
    return WaitForMicros(int64_t(nMilliseconds) * 1000);
}

bool CAutoResetEvent::WaitForMicros(int64_t nMicroseconds) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // A test is no wait: no call into the kernel that times out at once.
    if (nMicroseconds <= 0 && !m_bSignalled)
        return false;
    if (!m_Cond.wait_for(lock, std::chrono::microseconds(nMicroseconds),
                         [this] { return m_bSignalled; }))
        return false;
    m_bSignalled = false;
    return true;
}
