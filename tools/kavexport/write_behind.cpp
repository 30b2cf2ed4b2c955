#include "write_behind.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <system_error>
#include <unistd.h>

bool CWriteBehind::Start(int fd) {
    m_pMemory.reset(new (std::nothrow) uint8_t[kBuffers * kBufferSize]);
    if (!m_pMemory)
        return false;
    m_nFd = fd;
    try {
        m_Thread = std::thread(&CWriteBehind::Loop, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

int CWriteBehind::Put(const uint8_t* p, size_t n) {
    while (n > 0) {
        int slot;
        {
            std::unique_lock<std::mutex> lock(m_Lock);
            m_Freed.wait(lock, [this] { return m_nFilled < kBuffers || m_nError; });
            if (m_nError)
                return m_nError;
            slot = (m_nHead + m_nFilled) % kBuffers;
        }
        // The writer never looks at a buffer that is not filled yet.
        const size_t part = n < kBufferSize ? n : kBufferSize;
        std::memcpy(m_pMemory.get() + size_t(slot) * kBufferSize, p, part);
        m_nSizes[slot] = part;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            ++m_nFilled;
        }
        m_Filled.notify_one();
        p += part;
        n -= part;
    }
    return 0;
}

int CWriteBehind::Flush() {
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Freed.wait(lock, [this] { return m_nFilled == 0; });
    return m_nError;
}

void CWriteBehind::Stop() {
    if (!m_Thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bStop = true;
    }
    m_Filled.notify_one();
    m_Thread.join();
}

void CWriteBehind::Loop() {
    int64_t unsent = 0;
    for (;;) {
        int slot;
        bool failed;
        {
            std::unique_lock<std::mutex> lock(m_Lock);
            m_Filled.wait(lock, [this] { return m_nFilled > 0 || m_bStop; });
            if (m_nFilled == 0)
                return;
            slot = m_nHead;
            failed = m_nError != 0;
        }
        const uint8_t* p = m_pMemory.get() + size_t(slot) * kBufferSize;
        const size_t size = m_nSizes[slot];
        int err = 0;
        // After a failed write the rest is dropped: the output is removed.
        for (size_t done = 0; !failed && done < size;) {
            const ssize_t n = write(m_nFd, p + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                err = n < 0 ? errno : EIO;
                break;
            }
            done += size_t(n);
        }
        unsent += int64_t(size);
        if (unsent >= kWritebackEvery) {
            sync_file_range(m_nFd, 0, 0, SYNC_FILE_RANGE_WRITE);
            unsent = 0;
        }
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (err && !m_nError)
                m_nError = err;
            m_nHead = (m_nHead + 1) % kBuffers;
            --m_nFilled;
        }
        m_Freed.notify_one();
    }
}
