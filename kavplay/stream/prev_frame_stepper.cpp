#include "stream/prev_frame_stepper.h"

#include "engine/play_engine.h"
#include "stream/file_player.h"

#include <algorithm>
#include <new>

void CPrevFrameStepper::Clear() {
    m_Cache.Clear();
    m_Decoder.Release();
    m_Groups.clear();
    m_Groups.shrink_to_fit();
    m_nGroup = -1;
    m_nIndex = -1;
    m_nShownCount = 0;
}

bool CPrevFrameStepper::OnKeptPicture(CPlayEngine& engine) {
    if (m_nGroup < 0)
        return false;
    uint32_t count;
    int64_t time;
    return engine.GetShownPicture(&count, &time) && count == m_nShownCount;
}

int CPrevFrameStepper::Load(CFilePlayer& player, long nStart, SGroupLayout* pLayout) {
    for (const SGroupLayout& group : m_Groups) {
        if (group.nStart == nStart) {
            *pLayout = group;
            return 1;
        }
    }
    if (!m_Decoder.Scan(player.m_pFile, nStart, pLayout))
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
// the read position: the first group whose key picture is not later. The
// place is -1 when only a decode of the group can tell it.
int CPrevFrameStepper::Locate(CFilePlayer& player, int64_t llShown, SGroupLayout* pGroup,
                              int* pIndex) {
    for (const SGroupLayout& group : m_Groups) {
        if (llShown >= group.stamps.front() && llShown <= group.stamps.back()) {
            *pGroup = group;
            *pIndex = PlaceOf(group, llShown);
            return 1;
        }
    }
    std::FILE* file = player.m_pFile;
    std::fseek(file, std::min<long>(player.m_nReadPos, player.m_nFileSize), SEEK_SET);
    bool placed = false;
    for (int walk = 0; walk < kMaxMarkerWalk && !placed; ++walk) {
        int64_t markerTime;
        // The backward search never looks at the file's first, partial
        // block: the first group is then read from the first video chunk.
        const bool found = player.FindPrevKeyMarker(&markerTime) != 0;
        const long start = found ? std::ftell(file) : long(player.m_nFirstChunkPos);
        if (Load(player, start, pGroup) && pGroup->stamps.front() <= llShown)
            placed = true;
        else if (!found)
            return 0;
        std::fseek(file, start, SEEK_SET);
    }
    if (!placed)
        return 0;
    // Groups that the search passed over (two markers within one of its
    // blocks) lie between this one and the picture.
    SGroupLayout next;
    while (llShown > pGroup->stamps.back() && pGroup->nEnd < player.m_nFileSize &&
           Load(player, pGroup->nEnd, &next) && next.stamps.front() <= llShown)
        *pGroup = next;
    *pIndex = PlaceOf(*pGroup, llShown);
    return 1;
}

int CPrevFrameStepper::PreviousGroup(CFilePlayer& player, const SGroupLayout& group,
                                     SGroupLayout* pPrev) {
    if (group.nStart <= player.m_nFirstChunkPos)
        return 0;
    std::FILE* file = player.m_pFile;
    std::fseek(file, group.nStart, SEEK_SET);
    int64_t markerTime;
    const long start =
        player.FindPrevKeyMarker(&markerTime) ? std::ftell(file) : long(player.m_nFirstChunkPos);
    if (!Load(player, start, pPrev))
        return 0;
    SGroupLayout next;
    while (pPrev->nEnd < group.nStart && pPrev->nEnd > pPrev->nStart &&
           Load(player, pPrev->nEnd, &next))
        *pPrev = next;
    return 1;
}

int CPrevFrameStepper::Show(CFilePlayer& player, SGroupLayout& group, int nIndex, bool bBackward) {
    const SKeptPicture* picture = m_Cache.Find(group.nStart, nIndex);
    if (!picture && m_Decoder.Decode(player.m_pFile, group, nIndex, bBackward, m_Cache)) {
        Keep(group);
        picture = m_Cache.Find(group.nStart, nIndex);
    }
    std::fseek(player.m_pFile, group.nStart, SEEK_SET);
    player.m_nReadPos = int(group.nStart);
    CPlayEngine& engine = *player.m_pEngine;
    if (!picture || !engine.ShowKeptPicture(*picture, &m_nShownCount))
        return 0;
    m_nGroup = group.nStart;
    m_nIndex = nIndex;
    player.m_llCurTime = picture->llTime;
    return 1;
}

int CPrevFrameStepper::Back(CFilePlayer& player) {
    CPlayEngine& engine = *player.m_pEngine;
    uint32_t count;
    int64_t shown;
    if (!engine.GetShownPicture(&count, &shown) || count == 0)
        return 0;
    SGroupLayout group;
    int index = -1;
    const bool kept = m_nGroup >= 0 && count == m_nShownCount && Load(player, m_nGroup, &group);
    if (kept) {
        index = m_nIndex;
    } else {
        const long pos = std::ftell(player.m_pFile);
        if (!Locate(player, shown, &group, &index)) {
            std::fseek(player.m_pFile, pos, SEEK_SET);
            return 0;
        }
        if (index < 0) {
            index = m_Decoder.DecodeTo(player.m_pFile, group, shown, m_Cache);
            Keep(group);
            if (index < 0) {
                std::fseek(player.m_pFile, pos, SEEK_SET);
                return 0;
            }
        }
    }
    if (index > 0)
        return Show(player, group, index - 1, true);
    SGroupLayout prev;
    if (!PreviousGroup(player, group, &prev)) {
        // The first picture: reading goes on from the start of its group.
        std::fseek(player.m_pFile, group.nStart, SEEK_SET);
        player.m_nReadPos = int(group.nStart);
        return 0;
    }
    return Show(player, prev, int(prev.stamps.size()) - 1, true);
}

int CPrevFrameStepper::Forward(CFilePlayer& player) {
    SGroupLayout group;
    if (!Load(player, m_nGroup, &group))
        return 1;
    int index = m_nIndex + 1;
    if (size_t(index) >= group.stamps.size()) {
        SGroupLayout next;
        if (group.nEnd >= player.m_nFileSize || !Load(player, group.nEnd, &next))
            return 1;
        group = next;
        index = 0;
    }
    Show(player, group, index, false);
    return 1;
}
