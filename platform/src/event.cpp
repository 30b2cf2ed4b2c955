#include "platform/event.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr int kNoWakeFd = -2;
constexpr int kFallbackLookMs = 100;

} // namespace

CAutoResetEvent::~CAutoResetEvent() {
    if (m_nWakeFd >= 0)
        close(m_nWakeFd);
}

void CAutoResetEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bSignalled = true;
        if (m_nWakeFd >= 0) {
            const uint64_t one = 1;
            // A full counter still wakes the poll; nothing is lost.
            [[maybe_unused]] const ssize_t n = write(m_nWakeFd, &one, sizeof one);
        }
    }
    m_Cond.notify_one();
}

bool CAutoResetEvent::WaitOrReadable(int nFd) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (m_bSignalled) {
        m_bSignalled = false;
        return true;
    }
    if (m_nWakeFd == -1) {
        m_nWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_nWakeFd < 0)
            m_nWakeFd = kNoWakeFd;
    }
    if (m_nWakeFd == kNoWakeFd) {
        lock.unlock();
        return WaitFor(kFallbackLookMs);
    }
    // Counts of Sets that were consumed meanwhile are dropped, so that only
    // a Set from now on wakes the poll.
    uint64_t count;
    [[maybe_unused]] const ssize_t n = read(m_nWakeFd, &count, sizeof count);
    const int nWakeFd = m_nWakeFd;
    lock.unlock();
    pollfd fds[2] = {{nWakeFd, POLLIN, 0}, {nFd, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    lock.lock();
    if (!m_bSignalled)
        return false;
    m_bSignalled = false;
    return true;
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
