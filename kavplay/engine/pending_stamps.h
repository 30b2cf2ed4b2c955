#pragma once

#include <cstdint>

// The stamps of the frames decoded whose pictures have not come out of the
// decoder yet. A decoder that reorders pictures gives them out in the order
// of their stamps (where the stamps are presentation times), so the picture
// that comes out next is the one of the earliest stamp held: what a member
// of a group waits for before it decodes on. A fixed room, so that nothing is
// allocated per frame; a stream that holds more than a decoder's pictures
// back loses its earliest stamps first.
class CPendingStamps {
public:
    static constexpr int kRoom = 32;

    // A frame stamped llStamp was decoded.
    void Add(int64_t llStamp);
    // A picture stamped llStamp came out: its stamp goes, and with it every
    // earlier one, whose pictures will not come out after it.
    void Out(int64_t llStamp);
    // The earliest stamp held: false when none is.
    bool Earliest(int64_t* pllStamp) const;
    // The stamp after the earliest one, if any: false when fewer than two
    // are held.
    bool SecondEarliest(int64_t* pllStamp) const;
    void Clear() { m_nCount = 0; }

private:
    // Sorted, earliest first.
    int64_t m_aStamps[kRoom] = {};
    int m_nCount = 0;
};
