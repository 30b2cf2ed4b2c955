#include "presentation_times.h"

#include <algorithm>

void CPresentationTimes::Put(int64_t llStamp, int64_t llOrder, bool bIdr) {
    if (bIdr || m_llGroup < 0)
        ++m_llGroup;
    // Its slot counts the pictures of its group shown before it: those before
    // it in file order, less the ones shown after it; each held picture of
    // the group shown after it moves one slot on. Pictures further back than
    // H.264 reorders are all shown before it.
    SPicture picture{llStamp, llOrder, m_llPut, m_llGroup, m_llPut};
    for (SPicture& held : m_Held) {
        if (held.llGroup == m_llGroup && held.llOrder > llOrder) {
            ++held.llSlot;
            --picture.llSlot;
        }
    }
    m_Held.push_back(picture);
    ++m_llPut;
    if (m_bDecided)
        PlaceSlots();
}

void CPresentationTimes::End() {
    m_bEnded = true;
    if (!m_bDecided && !m_Held.empty())
        Decide();
    PlaceSlots();
}

bool CPresentationTimes::Settled(const SPicture& picture) const {
    return m_bEnded || picture.llGroup < m_llGroup || m_llPut - 1 - picture.llIndex >= kMaxReorder;
}

// Presentation stamps step back where a picture shown earlier comes later in
// the file, and follow the order counts; decode stamps rise in file order.
void CPresentationTimes::Decide() {
    bool backward = false, followsOrder = true;
    for (size_t i = 0; i < m_Held.size(); ++i) {
        for (size_t j = i + 1; j < m_Held.size() && j <= i + kMaxReorder; ++j) {
            const SPicture& a = m_Held[i];
            const SPicture& b = m_Held[j];
            if (a.llGroup != b.llGroup)
                break;
            if (b.llStamp < a.llStamp)
                backward = true;
            if ((b.llStamp < a.llStamp) != (b.llOrder < a.llOrder))
                followsOrder = false;
        }
    }
    m_bPresentation = backward && followsOrder;
    m_bDecided = true;
    PlaceSlots();
    // The delay that lets every picture seen so far be decoded before it is shown.
    for (const SPicture& p : m_Held)
        if (Placed(p.llIndex) && Placed(p.llSlot))
            m_llDelay = std::max(m_llDelay, Slot(p.llIndex) - Slot(p.llSlot));
}

// Slots are placed on the time line in order: with decode stamps, slot k is
// the k-th picture's stamp in file order; with presentation stamps, it is the
// stamp of the picture shown k-th, known once that picture is settled.
void CPresentationTimes::PlaceSlots() {
    while (true) {
        const int64_t next = m_llSlotBase + int64_t(m_Slots.size());
        const SPicture* source = nullptr;
        for (const SPicture& p : m_Held) {
            if (m_bPresentation ? p.llSlot == next && Settled(p) : p.llIndex == next) {
                source = &p;
                break;
            }
        }
        // A stream that reorders more than H.264 allows: its slots follow the
        // file, and the times given out stay in order regardless.
        if (!source && m_bPresentation && m_Held.size() > size_t(kMaxHeld)) {
            for (const SPicture& p : m_Held)
                if (p.llIndex == next)
                    source = &p;
        }
        if (!source)
            return;
        m_Slots.push_back(m_Timeline.Place(source->llStamp));
    }
}

bool CPresentationTimes::Take(SPictureTimes* pTimes) {
    if (m_Held.empty())
        return false;
    if (!m_bDecided) {
        if (m_Held.size() <= size_t(kLookahead))
            return false;
        Decide();
    }
    const SPicture p = m_Held.front();
    const bool overfull = m_Held.size() > size_t(kMaxHeld);
    if (!Placed(p.llIndex) || (!overfull && (!Settled(p) || !Placed(p.llSlot))))
        return false;
    // A picture whose slot is gone or not placed (a damaged order) is shown at
    // its place in file order.
    const int64_t slot = Placed(p.llSlot) ? p.llSlot : p.llIndex;
    pTimes->llPts = Slot(slot);
    pTimes->llStep = Placed(slot - 1) ? Slot(slot) - Slot(slot - 1) : 0;
    pTimes->llFileTime = Slot(p.llIndex);
    pTimes->llFileStep = Placed(p.llIndex - 1) ? Slot(p.llIndex) - Slot(p.llIndex - 1) : 0;
    int64_t dts = Slot(p.llIndex) - m_llDelay;
    // Slots are at least 1 ms apart, so that decode times rise; a picture
    // decoded further ahead than the first pictures showed is shown late.
    if (m_bTaken && dts <= m_llLastDts)
        dts = m_llLastDts + 1;
    pTimes->llDts = dts;
    pTimes->llPts = std::max(pTimes->llPts, dts);
    m_llLastDts = dts;
    m_bTaken = true;
    m_Held.pop_front();
    // Slots that no held picture can still refer to.
    int64_t keep = m_Held.empty() ? p.llIndex : m_Held.front().llIndex;
    for (const SPicture& h : m_Held)
        keep = std::min(keep, h.llSlot);
    while (!m_Slots.empty() && m_llSlotBase < keep - 1) {
        m_Slots.pop_front();
        ++m_llSlotBase;
    }
    return true;
}
