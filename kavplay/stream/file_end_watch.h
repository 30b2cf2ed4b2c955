#pragma once

#include "platform/clock.h"

#include <cstdint>
#include <cstdio>

// Says when a recording has ended. A recorder may still be writing the file
// while it plays: its end is where the reader stands once the file has
// stopped growing, not the size it had when it was opened. A file that has
// not grown for kStillUs, and whose every byte has been read, has ended.
// While the reader stands short of the size seen last, the size is looked at
// again only every kLookUs. Times are those of the clock it is given.
class CFileEndWatch {
public:
    static constexpr int64_t kStillUs = 500000;
    static constexpr int64_t kLookUs = 100000;

    explicit CFileEndWatch(const IMonotonicClock& clock = RealMonotonicClock()) : m_Clock(clock) {}
    virtual ~CFileEndWatch() = default;

    // Looks at the file's size (now, or within kLookUs while llReadPos is
    // short of it): true when llReadPos stands at its end and the size has not
    // changed for kStillUs. A file that is missing or whose size cannot be
    // told has ended.
    bool Ended(std::FILE* pFile, int64_t llReadPos);
    // The same with the file's size as seen now.
    bool EndedAtSize(int64_t llSize, int64_t llReadPos);
    // Watches another file from now on.
    void Restart() {
        m_llSize = -1;
        m_llSince = 0;
    }

private:
    const IMonotonicClock& m_Clock;
    int64_t m_llSize = -1;
    int64_t m_llSince = 0;  // when the size was last seen to change
    int64_t m_llLooked = 0; // when the size was last looked at
};
