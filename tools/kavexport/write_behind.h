#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// A file's bytes written on a thread of their own: Put copies them into one
// of a few buffers and returns, so that the kernel's taking them in, the
// larger part of an export's cost, overlaps the reading and muxing. Every few
// megabytes the disk is set to work, so that a sync at the end has little
// left to wait for. One thread puts; the descriptor stays the caller's.
class CWriteBehind {
public:
    static constexpr size_t kBufferSize = size_t(1) << 20;
    static constexpr int kBuffers = 4;
    static constexpr int64_t kWritebackEvery = int64_t(8) << 20;

    CWriteBehind() = default;
    CWriteBehind(const CWriteBehind&) = delete;
    CWriteBehind& operator=(const CWriteBehind&) = delete;
    ~CWriteBehind() { Stop(); }

    // Starts writing to fd: false when memory or a thread cannot be had.
    bool Start(int fd);
    // Queues the bytes: 0, or the errno of a write that failed before.
    int Put(const uint8_t* p, size_t n);
    // Waits until everything queued is written: 0, or the first errno.
    int Flush();
    // Writes what is queued and ends the thread.
    void Stop();
    int Fd() const { return m_nFd; }

private:
    void Loop();

    int m_nFd = -1;
    std::unique_ptr<uint8_t[]> m_pMemory; // kBuffers buffers of kBufferSize
    size_t m_nSizes[kBuffers] = {};
    std::mutex m_Lock;
    std::condition_variable m_Filled; // a buffer to write, or the stop
    std::condition_variable m_Freed;  // a buffer written
    int m_nHead = 0;                  // the oldest filled buffer
    int m_nFilled = 0;                // filled buffers from m_nHead on
    bool m_bStop = false;
    int m_nError = 0;
    std::thread m_Thread;
};
