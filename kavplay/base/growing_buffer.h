#pragma once

#include <cstddef>
#include <cstdint>

// A buffer sized by the largest size asked of it so far: it is replaced only
// when a larger size comes (the old bytes are lost then) and kept until Free,
// so that steady playback allocates nothing.
class CGrowingBuffer {
public:
    CGrowingBuffer() = default;
    CGrowingBuffer(const CGrowingBuffer&) = delete;
    CGrowingBuffer& operator=(const CGrowingBuffer&) = delete;
    virtual ~CGrowingBuffer();

    // Room for nBytes: 1, or 0 when the memory cannot be had (the buffer held
    // before stays as it was).
    int Reserve(size_t nBytes);
    void Free();

    uint8_t* Data() const { return m_pData; }
    size_t Size() const { return m_nSize; }

private:
    uint8_t* m_pData = nullptr;
    size_t m_nSize = 0;
};
