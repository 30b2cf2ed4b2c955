#pragma once

#include <mutex>

// A lock its owner may enter again, as the player's passes, steps and seeks
// nest their use of the frame buffer. Taken only through CAutoLock.
class CCriticalSection {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    virtual ~CCriticalSection() = default;

private:
    friend class CAutoLock;
    std::recursive_mutex m_Mutex;
};

// Scoped hold of a critical section; a null section is not entered.
class CAutoLock {
public:
    explicit CAutoLock(CCriticalSection* pSection);
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;
    virtual ~CAutoLock();

    // Leaves the section once and forgets it: 1, or 0 when nothing was held.
    int Unlock();

private:
    CCriticalSection* m_pSection;
};
