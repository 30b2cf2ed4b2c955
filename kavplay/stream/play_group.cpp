#include "stream/play_group.h"

#include "engine/group_rules.h"
#include "stream/file_player.h"

#include <algorithm>
#include <new>

CPlayGroup::CPlayGroup(const IMonotonicClock& clock)
    : m_pClock(std::make_shared<CGroupClock>(clock)) {}

CPlayGroup::~CPlayGroup() {
    m_pClock->Pause(true);
    while (!m_Members.empty())
        Leave(*m_Members.back());
}

// Members name their group by its address: a group outlives its membership.
CPlayGroup* CPlayGroup::Of(CFilePlayer& player) {
    return reinterpret_cast<CPlayGroup*>(player.GroupPace().Group());
}

int CPlayGroup::Join(CFilePlayer& player) {
    if (player.OnOwnThread())
        return 0;
    try {
        m_Members.reserve(m_Members.size() + 1);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (m_Members.empty())
        m_pClock->Seek(player.ShownStamp());
    m_Members.push_back(&player);
    player.GroupPace().Follow(m_pClock, reinterpret_cast<uintptr_t>(this));
    // Its own pause and rate have no say while it follows the group's time.
    player.Pause(0);
    player.SetPlayRate(0);
    player.SeekToStamp(m_pClock->Now());
    return 1;
}

void CPlayGroup::Leave(CFilePlayer& player) {
    const auto it = std::find(m_Members.begin(), m_Members.end(), &player);
    if (it == m_Members.end())
        return;
    m_Members.erase(it);
    player.StayWhereShown();
    player.SetPlayRate(m_pClock->Rate());
}

void CPlayGroup::Pause(bool bPause) {
    m_pClock->Pause(bPause);
    WakeAll();
}

bool CPlayGroup::SetRate(int nRate) {
    if (!m_pClock->SetRate(nRate))
        return false;
    WakeAll();
    return true;
}

bool CPlayGroup::Step(bool bBackward) {
    m_pClock->Pause(true);
    const int64_t now = m_pClock->Now();
    int64_t target = CGroupPace::kNone;
    for (CFilePlayer* member : m_Members) {
        SMemberStamps stamps = member->GroupStamps();
        // The frame after the one taken may not be read yet (what was in line
        // is shown): the file has it.
        const bool ahead = stamps.llAhead != CGroupPace::kNone && stamps.llAhead > now;
        if (!bBackward && !ahead && stamps.llTaken != CGroupPace::kNone)
            stamps.llAhead = member->StampAfter(stamps.llTaken);
        target = NearestStep(target, StepCandidate(stamps, now, bBackward), bBackward);
    }
    if (target == CGroupPace::kNone) {
        WakeAll();
        return false;
    }
    m_pClock->Seek(target);
    // Forward, each member shows the frames it holds as they fall due; back,
    // those past the new time decode to it again from a key frame.
    if (bBackward)
        for (CFilePlayer* member : m_Members) {
            const int64_t taken = member->GroupPace().LastTaken();
            if (taken == CGroupPace::kNone || taken > target)
                member->SeekToStamp(target);
        }
    WakeAll();
    return true;
}

void CPlayGroup::Seek(int64_t llStamp) {
    m_pClock->Seek(llStamp);
    for (CFilePlayer* member : m_Members)
        member->SeekToStamp(llStamp);
    WakeAll();
}

bool CPlayGroup::Range(int64_t* pFirst, int64_t* pLast) const {
    if (m_Members.empty())
        return false;
    int64_t first = 0, last = 0;
    bool any = false;
    for (CFilePlayer* member : m_Members) {
        const SMemberStamps stamps = member->GroupStamps();
        first = any ? std::min(first, stamps.llFirst) : stamps.llFirst;
        last = any ? std::max(last, stamps.llLast) : stamps.llLast;
        any = true;
    }
    *pFirst = first;
    *pLast = last;
    return true;
}

int CPlayGroup::StateOf(CFilePlayer& player) const {
    return MemberState(player.GroupStamps(), m_pClock->Now());
}

bool CPlayGroup::OnMembersThread() const {
    return std::any_of(m_Members.begin(), m_Members.end(),
                       [](const CFilePlayer* member) { return member->OnOwnThread(); });
}

void CPlayGroup::WakeAll() {
    for (CFilePlayer* member : m_Members)
        member->GroupPace().Wake();
}

CGroupTable& CGroupTable::Groups() {
    // Never destroyed, as the table of handles.
    static CGroupTable* table = new CGroupTable;
    return *table;
}
