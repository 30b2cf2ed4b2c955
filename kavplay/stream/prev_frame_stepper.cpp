#include "stream/prev_frame_stepper.h"

#include "engine/play_engine.h"
#include "stream/key_marker_before.h"
#include "stream/play_position.h"
#include "stream/recording_file.h"
#include "stream/step_placement.h"

#include <algorithm>
#include <new>

namespace {

// How far back the group before the one on screen is looked for.
constexpr long kGroupReach = 64L << 20;

} // namespace

void CPrevFrameStepper::Clear() {
    m_Prefetch.Cancel();
    m_nBeforeOf = -1;
    m_nBeforeStart = -1;
    m_Cache.Clear();
    m_Decoder.Release();
    m_Groups.clear();
    m_Groups.shrink_to_fit();
    m_nGroup = -1;
    m_nIndex = -1;
    m_nShownCount = 0;
}

void CPrevFrameStepper::StopAhead() {
    // From a callback while a step shows its picture, the step holds the
    // lock and waits for that callback's thread: the decodes ahead go on.
    std::unique_lock<std::mutex> held(m_Prefetch.Lock(), std::try_to_lock);
    if (held)
        m_Prefetch.Halt(held);
}

bool CPrevFrameStepper::OnKeptPicture(CPlayEngine& engine) {
    if (m_nGroup < 0)
        return false;
    uint32_t count;
    int64_t time;
    return engine.GetShownPicture(&count, &time) && count == m_nShownCount;
}

int CPrevFrameStepper::Load(CRecordingFile& recording, long nStart, SGroupLayout* pLayout) {
    for (const SGroupLayout& group : m_Groups) {
        if (group.nStart == nStart) {
            *pLayout = group;
            return 1;
        }
    }
    if (!m_Decoder.Scan(recording.File(), nStart, pLayout))
        return 0;
    Keep(*pLayout);
    return 1;
}

void CPrevFrameStepper::Keep(const SGroupLayout& layout) {
    try {
        for (SGroupLayout& group : m_Groups) {
            if (group.nStart == layout.nStart) {
                group = layout;
                return;
            }
        }
        if (m_Groups.size() >= kMaxGroups)
            m_Groups.erase(m_Groups.begin());
        m_Groups.push_back(layout);
    } catch (const std::bad_alloc&) {
        // Only the layout is not kept: it is scanned again when needed.
    }
}

// The group that holds the picture stamped llShown, found going back from
// llReadPos: the first group whose key picture is not later. The
// place is -1 when only a decode of the group can tell it.
int CPrevFrameStepper::Locate(CRecordingFile& recording, int64_t llReadPos, int64_t llShown,
                              SGroupLayout* pGroup, int* pIndex) {
    if (const SGroupLayout* kept = GroupHolding(m_Groups, llShown)) {
        *pGroup = *kept;
        *pIndex = PlaceOf(*kept, llShown);
        return 1;
    }
    recording.SeekTo(std::min(llReadPos, recording.Size()));
    bool placed = false;
    for (int walk = 0; walk < kMaxMarkerWalk && !placed; ++walk) {
        int64_t markerTime;
        // The backward search never looks at the file's first, partial
        // block: the first group is then read from the first video chunk.
        const bool found = recording.FindPrevKeyMarker(&markerTime) != 0;
        const long start = found ? recording.Tell() : long(recording.FirstChunkPos());
        if (Load(recording, start, pGroup) &&
            PlaceStamp(*pGroup, llShown).eSide != EStampSide::Before)
            placed = true;
        else if (!found)
            return 0;
        recording.SeekTo(start);
    }
    if (!placed)
        return 0;
    // Groups that the search passed over (two markers within one of its
    // blocks) lie between this one and the picture.
    SGroupLayout next;
    while (PlaceStamp(*pGroup, llShown).eSide == EStampSide::After &&
           pGroup->nEnd < recording.Size() && Load(recording, pGroup->nEnd, &next) &&
           PlaceStamp(next, llShown).eSide != EStampSide::Before)
        *pGroup = next;
    *pIndex = PlaceStamp(*pGroup, llShown).nIndex;
    return 1;
}

int CPrevFrameStepper::PreviousGroup(CRecordingFile& recording, const SGroupLayout& group,
                                     SGroupLayout* pPrev) {
    // The last marker before the group, found in a few large reads however
    // long the group before is.
    const long before = FindKeyMarkerBefore(recording.File(), group.nStart, kGroupReach);
    const long start = before >= 0 ? before : long(recording.FirstChunkPos());
    if (!Load(recording, start, pPrev))
        return 0;
    SGroupLayout next;
    while (EndsShortOf(*pPrev, group) && Load(recording, pPrev->nEnd, &next))
        *pPrev = next;
    return 1;
}

int CPrevFrameStepper::Show(const SStepTarget& t, SGroupLayout& group, int nIndex, bool bBackward,
                            std::unique_lock<std::mutex>& held) {
    if (m_Prefetch.WaitFor(held, group.nStart, nIndex))
        TakeLearned();
    const SKeptPicture* picture = m_Cache.Find(group.nStart, nIndex);
    if (!picture) {
        // Decoded here, with no pass ahead beside it.
        m_Prefetch.Halt(held);
        if (m_Decoder.Decode(t.recording.File(), group, nIndex, bBackward, m_Cache)) {
            Keep(group);
            picture = m_Cache.Find(group.nStart, nIndex);
        }
    }
    const bool shown = picture && t.engine.ShowKeptPicture(*picture, &m_nShownCount);
    if (shown) {
        m_nGroup = group.nStart;
        m_nIndex = nIndex;
        t.position.SetCurTime(picture->llTime);
    }
    // Going forward, the pictures after this one are wanted, which the
    // decodes ahead of steps back would give up to make room.
    if (shown && bBackward)
        FollowSteps(t, group, nIndex, *picture);
    else
        m_Prefetch.Halt(held);
    t.recording.SeekTo(group.nStart);
    t.position.SetReadPos(int(group.nStart));
    return shown ? 1 : 0;
}

void CPrevFrameStepper::TakeLearned() {
    SGroupLayout learned;
    while (m_Prefetch.TakeLearned(&learned))
        Keep(learned);
}

// Has the pictures that the steps back from the one shown want decoded
// ahead: those below it in its group, then the group before.
void CPrevFrameStepper::FollowSteps(const SStepTarget& t, const SGroupLayout& group, int nIndex,
                                    const SKeptPicture& shown) {
    SStepAhead where;
    try {
        where.group = group;
    } catch (const std::bad_alloc&) {
        return;
    }
    where.nIndex = nIndex;
    where.nWidth = shown.nWidth;
    where.nHeight = shown.nHeight;
    if (StepBack(group, 0, t.recording.FirstChunkPos()).eGroup == EStepGroup::Previous) {
        SGroupLayout prev;
        if (m_nBeforeOf != group.nStart && PreviousGroup(t.recording, group, &prev)) {
            m_nBeforeOf = group.nStart;
            m_nBeforeStart = prev.nStart;
        }
        where.bHasBefore =
            m_nBeforeOf == group.nStart && Load(t.recording, m_nBeforeStart, &where.before);
    }
    m_Prefetch.Follow(t.recording.Path(), where);
}

int CPrevFrameStepper::Back(const SStepTarget& t) {
    CRecordingFile& recording = t.recording;
    uint32_t count;
    int64_t shown;
    if (!t.engine.GetShownPicture(&count, &shown) || count == 0)
        return 0;
    std::unique_lock<std::mutex> held(m_Prefetch.Lock());
    TakeLearned();
    SGroupLayout group;
    int index = -1;
    const bool kept = m_nGroup >= 0 && count == m_nShownCount && Load(recording, m_nGroup, &group);
    if (kept) {
        index = m_nIndex;
    } else {
        // The picture on screen is not one a step showed: what was decoded
        // ahead was for another.
        m_Prefetch.Halt(held);
        const long pos = recording.Tell();
        if (!Locate(recording, t.position.ReadPos(), shown, &group, &index)) {
            recording.SeekTo(pos);
            return 0;
        }
        if (index < 0) {
            index = m_Decoder.DecodeTo(recording.File(), group, shown, m_Cache);
            Keep(group);
            if (index < 0) {
                recording.SeekTo(pos);
                return 0;
            }
        }
    }
    const SStepPlace step = StepBack(group, index, recording.FirstChunkPos());
    SGroupLayout prev;
    if (step.eGroup == EStepGroup::Same) {
        prev = group;
    } else if (step.eGroup == EStepGroup::None || !PreviousGroup(recording, group, &prev)) {
        // The first picture: reading goes on from the start of its group.
        recording.SeekTo(group.nStart);
        t.position.SetReadPos(int(group.nStart));
        return 0;
    }
    const int place = step.eGroup == EStepGroup::Same ? step.nIndex : LastPlace(prev);
    return Show(t, prev, place, true, held);
}

int CPrevFrameStepper::ShowRecoveryPoint(const SStepTarget& t, long nStart) {
    std::unique_lock<std::mutex> held(m_Prefetch.Lock());
    SGroupLayout group;
    if (!m_Decoder.StartsAtRecoveryPoint(t.recording.File(), nStart) ||
        !Load(t.recording, nStart, &group))
        return 0;
    return Show(t, group, 0, false, held);
}

int CPrevFrameStepper::Forward(const SStepTarget& t) {
    std::unique_lock<std::mutex> held(m_Prefetch.Lock());
    TakeLearned();
    SGroupLayout group;
    if (!Load(t.recording, m_nGroup, &group))
        return 1;
    const SStepPlace step = StepForward(group, m_nIndex, t.recording.Size());
    if (step.eGroup == EStepGroup::None)
        return 1;
    if (step.eGroup == EStepGroup::Next) {
        SGroupLayout next;
        if (!Load(t.recording, group.nEnd, &next))
            return 1;
        group = next;
    }
    Show(t, group, step.nIndex, false, held);
    return 1;
}
