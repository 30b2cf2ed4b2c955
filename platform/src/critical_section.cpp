#include "platform/critical_section.h"

CAutoLock::CAutoLock(CCriticalSection* pSection) : m_pSection(pSection) {
    if (m_pSection)
        m_pSection->m_Mutex.lock();
}

CAutoLock::~CAutoLock() {
    Unlock();
}

int CAutoLock::Unlock() {
    if (!m_pSection)
        return 0;
    m_pSection->m_Mutex.unlock();
    m_pSection = nullptr;
    return 1;
}
