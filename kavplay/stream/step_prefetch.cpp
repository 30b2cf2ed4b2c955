#include "stream/step_prefetch.h"

#include <algorithm>
#include <new>
#include <system_error>

void CStepPrefetch::Cancel() {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bQuit = true;
        m_bStop = true;
    }
    m_Wake.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
    m_bQuit = false;
    m_bStop = false;
    m_bFollowing = false;
    m_bLearned = false;
    m_nFailedGroup = -1;
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = nullptr;
    m_Path.clear();
}

void CStepPrefetch::Follow(const std::string& path, const SStepAhead& where) {
    if (m_Path != path || !m_pFile) {
        if (m_Thread.joinable())
            return;
        m_pFile = std::fopen(path.c_str(), "rb");
        m_Path = m_pFile ? path : std::string();
        if (!m_pFile)
            return;
    }
    try {
        m_Where = where;
        if (!m_Thread.joinable())
            m_Thread = std::thread(&CStepPrefetch::Run, this);
    } catch (const std::bad_alloc&) {
        m_bFollowing = false;
        return;
    } catch (const std::system_error&) {
        m_bFollowing = false;
        return;
    }
    m_bFollowing = true;
    m_Wake.notify_all();
}

void CStepPrefetch::Halt(std::unique_lock<std::mutex>& held) {
    m_bFollowing = false;
    m_bStop = true;
    m_Done.wait(held, [&] { return !m_bPassing; });
    m_bStop = false;
}

bool CStepPrefetch::TakeLearned(SGroupLayout* pLayout) {
    if (!m_bLearned)
        return false;
    m_bLearned = false;
    try {
        *pLayout = m_Learned;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CStepPrefetch::WaitFor(std::unique_lock<std::mutex>& held, long nGroup, int nIndex) {
    for (;;) {
        if (m_Cache.Holds(nGroup, nIndex))
            return true;
        if (m_bPassing) {
            if (!Covers(m_Pass, nGroup, nIndex))
                return false;
        } else {
            SPass next;
            if (!m_bFollowing || !NextPass(&next) || !Covers(next, nGroup, nIndex))
                return false;
            m_Wake.notify_all();
        }
        m_Done.wait(held);
    }
}

bool CStepPrefetch::Covers(const SPass& pass, long nGroup, int nIndex) {
    return pass.group.nStart == nGroup && nIndex <= pass.nWant && nIndex > pass.nWant - pass.nKeep;
}

bool CStepPrefetch::IsAhead(const SKeptPicture& picture) const {
    return (picture.nGroup == m_Where.group.nStart && picture.nIndex < m_Where.nIndex) ||
           (m_Where.bHasBefore && picture.nGroup == m_Where.before.nStart);
}

bool CStepPrefetch::IsPassed(const SKeptPicture& picture) const {
    return !IsAhead(picture) &&
           !(picture.nGroup == m_Where.group.nStart && picture.nIndex == m_Where.nIndex);
}

// The nearest picture ahead of the steps that is not kept, and how many up
// to it fit beside the shown one and those ahead: false when none is to be
// decoded now.
bool CStepPrefetch::NextPass(SPass* pPass) const {
    const size_t bytes = KeptPictureBytes(m_Where.nWidth, m_Where.nHeight);
    if (bytes == 0)
        return false;
    const SGroupLayout* group = &m_Where.group;
    int want = m_Where.nIndex - 1;
    int distance = 1;
    for (;; --want, ++distance) {
        if (want < 0) {
            if (!m_Where.bHasBefore || group == &m_Where.before)
                return false;
            group = &m_Where.before;
            want = int(group->stamps.size()) - 1;
        }
        if (!m_Cache.Holds(group->nStart, want))
            break;
    }
    if (group->nStart == m_nFailedGroup && want == m_nFailedIndex)
        return false;
    const size_t kept = m_Cache.BytesWhere([&](const SKeptPicture& p) { return !IsPassed(p); });
    const size_t room = m_Cache.MaxBytes() > kept ? (m_Cache.MaxBytes() - kept) / bytes : 0;
    const int keep = int(std::min(room, size_t(want) + 1));
    if (keep < 1 || (distance > 1 && keep < std::min(kMinPictures, want + 1)))
        return false;
    try {
        pPass->group = *group;
    } catch (const std::bad_alloc&) {
        return false;
    }
    pPass->nWant = want;
    pPass->nKeep = keep;
    return true;
}

// Gives up the pictures the steps have gone past, those used longest ago
// first, until nBytes more fit.
void CStepPrefetch::MakeRoom(size_t nBytes) {
    while (m_Cache.BytesHeld() + nBytes > m_Cache.MaxBytes() &&
           m_Cache.DropLeastUsedWhere([&](const SKeptPicture& p) { return IsPassed(p); })) {
    }
}

void CStepPrefetch::Run() {
    m_Decoder.SetStop(&m_bStop);
    std::unique_lock<std::mutex> held(m_Lock);
    for (;;) {
        m_Wake.wait(held, [&] { return m_bQuit || (m_bFollowing && NextPass(&m_Pass)); });
        if (m_bQuit)
            break;
        const size_t bytes = KeptPictureBytes(m_Where.nWidth, m_Where.nHeight);
        MakeRoom(size_t(m_Pass.nKeep) * bytes);
        m_PassCache.SetMaxBytes(size_t(m_Pass.nKeep) * bytes);
        m_bPassing = true;
        held.unlock();
        m_Decoder.Decode(m_pFile, m_Pass.group, m_Pass.nWant, true, m_PassCache);
        held.lock();
        if (m_bStop) {
            m_PassCache.Clear();
        } else {
            MakeRoom(m_PassCache.BytesHeld());
            m_PassCache.MoveInto(m_Cache);
            if (!m_Cache.Holds(m_Pass.group.nStart, m_Pass.nWant)) {
                m_nFailedGroup = m_Pass.group.nStart;
                m_nFailedIndex = m_Pass.nWant;
            }
            std::swap(m_Learned, m_Pass.group);
            m_bLearned = true;
        }
        m_bPassing = false;
        m_Done.notify_all();
        // Its frames go back while nothing is decoded ahead.
        if (!m_bFollowing || !NextPass(&m_Pass)) {
            held.unlock();
            m_Decoder.Release();
            held.lock();
        }
    }
    held.unlock();
    m_Decoder.Release();
}
