#pragma once

#include "stamp_timeline.h"

#include <cstddef>
#include <cstdint>
#include <deque>

// Presentation and decode times for the pictures of a stream whose pictures
// may be stored out of the order in which they are shown (B-frames). The
// pictures come in file order, which is decode order, each with its chunk
// stamp and its picture order count (CPictureOrder). A recording holds one
// of two kinds of stamps, told apart by the first pictures:
// - decode times, rising in file order: the pictures' decode times are their
//   stamps, and the picture shown k-th from an IDR picture is shown at the
//   k-th decode time from it;
// - presentation times, stepping back and forth as the pictures' order
//   counts do: they are shown at their stamps, and the k-th picture decoded
//   from an IDR picture is decoded at the k-th presentation time from it.
// Either way the times lie on the export's time line (CStampTimeline): the
// stamps in rising order are its slots, pictures are shown at slots, and the
// decode times are the slots moved earlier by the stream's reorder delay (the
// most that a picture is decoded ahead of its slot), so that every picture
// is decoded before it is shown and decode times rise. A stream without
// B-frames is shown at its decode times, as they are.
//
// A picture's times are settled once every picture that H.264 may show
// before it has come; the first ones wait until the reorder delay is known.

struct SPictureTimes {
    int64_t llPts = 0;      // microseconds on the export's time line
    int64_t llDts = 0;      // never after llPts; rising from picture to picture
    int64_t llStep = 0;     // from the slot before the picture's slot; 0 for the first
    int64_t llFileTime = 0; // the slot of its place in file order, where sound that follows it goes
    int64_t llFileStep = 0; // from the slot before that one
};

class CPresentationTimes {
public:
    // The most pictures H.264 shows out of decode order (max_num_reorder_frames).
    static constexpr int kMaxReorder = 16;
    // Pictures held before the first is given out: enough to see the reorder delay.
    static constexpr int kLookahead = 2 * kMaxReorder + 1;
    // The most pictures held: a picture shown within kMaxReorder of its place
    // in file order is settled, and its slot placed, before so many follow it;
    // a stream that reorders further has its times given out regardless.
    static constexpr int kMaxHeld = 3 * kMaxReorder + 2;

    // Stamps are placed on `timeline` as it stands (the range's start).
    explicit CPresentationTimes(const CStampTimeline& timeline) : m_Timeline(timeline) {}

    // The next picture in file order, with its chunk stamp and its picture
    // order count; bIdr begins a new group of counts.
    void Put(int64_t llStamp, int64_t llOrder, bool bIdr);
    // No picture follows: every picture held is settled.
    void End();
    // The times of the oldest picture not taken yet; false while they depend
    // on pictures still to come, or when none is held.
    bool Take(SPictureTimes* pTimes);

    // Whether the stamps were found to be presentation times.
    bool PresentationStamps() const { return m_bPresentation; }
    // The reorder delay, microseconds; 0 for a stream without B-frames.
    int64_t Delay() const { return m_llDelay; }

private:
    struct SPicture {
        int64_t llStamp;
        int64_t llOrder;
        int64_t llIndex; // in file order, from the first picture put
        int64_t llGroup;
        int64_t llSlot; // index of the slot it is shown at
    };

    void Decide();
    void PlaceSlots();
    bool Settled(const SPicture& picture) const;
    bool Placed(int64_t llSlot) const {
        return llSlot >= m_llSlotBase && llSlot < m_llSlotBase + int64_t(m_Slots.size());
    }
    int64_t Slot(int64_t llSlot) const { return m_Slots[size_t(llSlot - m_llSlotBase)]; }

    CStampTimeline m_Timeline;
    std::deque<SPicture> m_Held; // put and not taken, in file order
    std::deque<int64_t> m_Slots; // the times of the slots placed, from m_llSlotBase on
    int64_t m_llSlotBase = 0;
    int64_t m_llPut = 0;
    int64_t m_llGroup = -1;
    bool m_bEnded = false;
    bool m_bDecided = false;
    bool m_bPresentation = false;
    int64_t m_llDelay = 0;
    int64_t m_llLastDts = 0;
    bool m_bTaken = false;
};
