#pragma once

#include <cstdint>
#include <cstdio>

// Says when a recording has ended. A recorder may still be writing the file
// while it plays: its end is where the reader stands once the file has
// stopped growing, not the size it had when it was opened. A file that has
// not grown for kStillUs, and whose every byte has been read, has ended.
class CFileEndWatch {
public:
    static constexpr int64_t kStillUs = 500000;

    CFileEndWatch() = default;
    virtual ~CFileEndWatch() = default;

    // Looks at the file's size now: true when nReadPos stands at its end and
    // the size has not changed for kStillUs.
    bool Ended(std::FILE* pFile, int nReadPos);

private:
    int64_t m_llSize = -1;
    int64_t m_llSince = 0; // when the size was last seen to change, monotonic microseconds
};
