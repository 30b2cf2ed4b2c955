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
    for (SLane& lane : m_Lanes) {
        if (lane.thread.joinable())
            lane.thread.join();
        if (lane.pFile)
            std::fclose(lane.pFile);
        lane.pFile = nullptr;
        lane.nFailedGroup = -1;
    }
    // Pause halts the lanes from another thread under the lock.
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bQuit = false;
    m_bStop = false;
    m_bFollowing = false;
    m_bLearned = false;
    m_Path.clear();
}

void CStepPrefetch::Follow(const std::string& path, const SStepAhead& where) {
    m_bFollowing = false;
    if (m_Path != path && !m_Path.empty())
        return;
    try {
        m_Where = where;
        for (int n = 0; n < kLanes; ++n) {
            SLane& lane = m_Lanes[n];
            if (!lane.pFile)
                lane.pFile = std::fopen(path.c_str(), "rb");
            if (!lane.pFile)
                return;
            if (!lane.thread.joinable())
                lane.thread = std::thread(&CStepPrefetch::Run, this, n);
        }
        m_Path = path;
    } catch (const std::bad_alloc&) {
        return;
    } catch (const std::system_error&) {
        return;
    }
    m_bFollowing = true;
    Widen();
    m_Wake.notify_all();
}

void CStepPrefetch::Halt(std::unique_lock<std::mutex>& held) {
    m_bFollowing = false;
    m_bStop = true;
    m_Done.wait(held, [&] {
        return std::none_of(std::begin(m_Lanes), std::end(m_Lanes),
                            [](const SLane& lane) { return lane.bPassing; });
    });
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
        bool coming = false;
        for (int n = 0; n < kLanes; ++n) {
            SPass next;
            if (m_Lanes[n].bPassing)
                coming = coming || Covers(m_Lanes[n].pass, nGroup, nIndex);
            else if (m_bFollowing && NextPass(n, &next) && Covers(next, nGroup, nIndex))
                coming = true;
        }
        if (!coming)
            return false;
        m_Wake.notify_all();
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

// The place of the nearest picture of a lane that is not kept, and in
// *pDistance how many steps back from the one shown it lies; -1 for none.
int CStepPrefetch::NearestMissing(int nLane, int* pDistance) const {
    const bool before = nLane == kGroupBefore;
    if (before && !m_Where.bHasBefore)
        return -1;
    const SGroupLayout& group = before ? m_Where.before : m_Where.group;
    const int top = before ? int(group.stamps.size()) - 1 : m_Where.nIndex - 1;
    for (int want = top; want >= 0; --want) {
        if (!m_Cache.Holds(group.nStart, want)) {
            *pDistance = (before ? m_Where.nIndex + 1 : 1) + (top - want);
            return want;
        }
    }
    return -1;
}

// The next pass of a lane: its nearest picture not kept, and how many up to
// it fit beside the shown one, those ahead and the other lane's pass: false
// when none is to be made now.
bool CStepPrefetch::NextPass(int nLane, SPass* pPass) const {
    const size_t bytes = KeptPictureBytes(m_Where.nWidth, m_Where.nHeight);
    const SLane& lane = m_Lanes[nLane];
    const SGroupLayout& group = nLane == kGroupBefore ? m_Where.before : m_Where.group;
    int distance = 0;
    const int want = NearestMissing(nLane, &distance);
    if (bytes == 0 || want < 0 || (want == lane.nFailedIndex && group.nStart == lane.nFailedGroup))
        return false;
    if (nLane == kGroupBefore && distance > 1) {
        // Only the pictures that the step across wants: once there, the
        // group is the one shown. Beside a long decode of the group shown,
        // the steps would wait for both.
        if (want != int(group.stamps.size()) - 1)
            return false;
        const SLane& shown = m_Lanes[kShownGroup];
        int nearDistance = 0;
        const int near =
            shown.bPassing ? shown.pass.nWant : NearestMissing(kShownGroup, &nearDistance);
        if (near >= 0 && 2 * (near + 1) > int(group.stamps.size()))
            return false;
    }
    const int keep = std::min(Room(nLane), want + 1);
    if (keep < 1 || (distance > 1 && keep < std::min(kMinPictures, want + 1)))
        return false;
    try {
        pPass->group = group;
    } catch (const std::bad_alloc&) {
        return false;
    }
    pPass->nWant = want;
    pPass->nKeep = keep;
    return true;
}

// Pictures of the shown size that fit beside the shown one, those ahead of
// the steps and the other lane's pass.
int CStepPrefetch::Room(int nLane) const {
    const size_t bytes = KeptPictureBytes(m_Where.nWidth, m_Where.nHeight);
    const SLane& other = m_Lanes[1 - nLane];
    const size_t taken = m_Cache.BytesWhere([&](const SKeptPicture& p) { return !IsPassed(p); }) +
                         (other.bPassing ? size_t(other.pass.nKeep) * bytes : 0);
    return bytes > 0 && m_Cache.MaxBytes() > taken ? int((m_Cache.MaxBytes() - taken) / bytes) : 0;
}

// Passes under way keep more once the steps have freed room, the group
// shown's first.
void CStepPrefetch::Widen() {
    const size_t bytes = KeptPictureBytes(m_Where.nWidth, m_Where.nHeight);
    for (SLane& lane : m_Lanes) {
        const int more = lane.bPassing ? std::min(Room(int(&lane - m_Lanes)), lane.pass.nWant + 1) -
                                             lane.pass.nKeep
                                       : 0;
        if (more <= 0)
            continue;
        MakeRoom(size_t(lane.pass.nKeep + more) * bytes);
        lane.pass.nKeep += more;
        lane.nKeep = lane.pass.nKeep;
    }
}

// Gives up the pictures the steps have gone past, those used longest ago
// first, until nBytes more fit.
void CStepPrefetch::MakeRoom(size_t nBytes) {
    while (m_Cache.BytesHeld() + nBytes > m_Cache.MaxBytes() &&
           m_Cache.DropLeastUsedWhere([&](const SKeptPicture& p) { return IsPassed(p); })) {
    }
}

void CStepPrefetch::Run(int nLane) {
    SLane& lane = m_Lanes[nLane];
    lane.decoder.SetStop(&m_bStop);
    lane.decoder.SetWindow(&lane.nKeep);
    std::unique_lock<std::mutex> held(m_Lock);
    for (;;) {
        m_Wake.wait(held, [&] { return m_bQuit || (m_bFollowing && NextPass(nLane, &lane.pass)); });
        if (m_bQuit)
            break;
        MakeRoom(size_t(lane.pass.nKeep) * KeptPictureBytes(m_Where.nWidth, m_Where.nHeight));
        lane.nKeep = lane.pass.nKeep;
        lane.passCache.SetMaxBytes(m_Cache.MaxBytes());
        lane.bPassing = true;
        held.unlock();
        lane.decoder.Decode(lane.pFile, lane.pass.group, lane.pass.nWant, true, lane.passCache);
        held.lock();
        if (m_bStop) {
            lane.passCache.Clear();
        } else {
            MakeRoom(lane.passCache.BytesHeld());
            lane.passCache.MoveInto(m_Cache);
            if (!m_Cache.Holds(lane.pass.group.nStart, lane.pass.nWant)) {
                lane.nFailedGroup = lane.pass.group.nStart;
                lane.nFailedIndex = lane.pass.nWant;
            }
            std::swap(m_Learned, lane.pass.group);
            m_bLearned = true;
        }
        lane.bPassing = false;
        m_Done.notify_all();
        // The other lane may start now; its frames go back while nothing is
        // decoded ahead.
        m_Wake.notify_all();
        if (!m_bFollowing || !NextPass(nLane, &lane.pass)) {
            held.unlock();
            lane.decoder.Release();
            held.lock();
        }
    }
    held.unlock();
    lane.decoder.Release();
}
