#pragma once

#include "platform/event.h"

#include <cstdint>

// The one wait that follows a reader pass: none, a time, or until woken. A
// pass says what it waits for; the loop then waits it out, outside the pass's
// lock, on the event that the controls set (a resume, a finished seek, a new
// rate, a stop), which cuts any wait short.
class CReaderWait {
public:
    explicit CReaderWait(CAutoResetEvent& wake) : m_Wake(wake) {}
    CReaderWait(const CReaderWait&) = delete;
    CReaderWait& operator=(const CReaderWait&) = delete;
    virtual ~CReaderWait() = default;

    // The next pass comes at most llMicros from now.
    void For(int64_t llMicros) { m_llMicros = llMicros; }
    // Nothing is due until a control wakes the reader.
    void UntilWoken() { m_llMicros = kUntilWoken; }
    // Waits what the pass asked for, if anything; the next pass asks anew.
    void Wait();

private:
    static constexpr int64_t kUntilWoken = -1;

    CAutoResetEvent& m_Wake;
    int64_t m_llMicros = 0;
};
