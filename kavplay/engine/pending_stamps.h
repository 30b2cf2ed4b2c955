#pragma once

#include <cstdint>

// The stamps of the frames decoded whose pictures have not come out of the
// decoder yet. Pictures come out in presentation order, and the k-th one
// out takes the k-th smallest stamp of the frames decoded, whichever order
// the recorder stamped them in: so the picture that comes out next falls due
// at the earliest stamp held, which is what a member of a group waits for
// before it decodes on. Where the stamps are presentation times (they go
// back in file order in a reordered stream) each picture carries its own,
// and one that comes out takes the stamps before it along (pictures that
// never come out: damaged, or cut off by a seek); where they rise in file
// order through reordered pictures, a picture carries its frame's stamp and
// takes the earliest. A fixed room, so that nothing is allocated per frame; a
// stream that holds more than a decoder's pictures back loses its earliest
// stamps first.
class CPendingStamps {
public:
    static constexpr int kRoom = 32;

    // A frame stamped llStamp was decoded; bReordered: its stream shows
    // pictures in another order than it decodes them.
    void Add(int64_t llStamp, bool bReordered);
    // A picture that carries llStamp came out: the stamp it fell due by
    // goes (*pllDue, llStamp when none is held).
    void Out(int64_t llStamp, int64_t* pllDue);
    // The stamp that a picture carrying llStamp would fall due by.
    int64_t DueOf(int64_t llStamp) const;
    // The earliest stamp held: false when none is.
    bool Earliest(int64_t* pllStamp) const;
    // The stamp after the earliest one, if any: false when fewer than two
    // are held.
    bool SecondEarliest(int64_t* pllStamp) const;
    // The pictures held are gone (the decoder starts afresh, maybe further
    // back); what the stamps' order is stays known.
    void Clear() {
        m_nCount = 0;
        m_bAdded = false;
    }

private:
    bool TakesEarliest() const { return m_bReordered && !m_bGoneBack; }
    void DropFirst(int n);

    // Sorted, earliest first.
    int64_t m_aStamps[kRoom] = {};
    int m_nCount = 0;
    // What the stamps added so far tell of their order.
    bool m_bAdded = false;
    int64_t m_llLastAdded = 0;
    bool m_bGoneBack = false;
    bool m_bReordered = false;
};
