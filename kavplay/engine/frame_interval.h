#pragma once

#include <cstdint>

// Where a frame stands in presentation order, as its stream says.
struct SPictureOrder {
    bool bKnown = false;   // the frame's slice header and parameter sets were read
    int64_t llCount = 0;   // picture order count; compares from one IDR picture to the next
    bool bIdr = false;     // an IDR picture: none before it is shown after it
    int nReorderDepth = 0; // the most pictures decoded before a picture and shown after it
};

// The interval the render thread paces a frame by, in microseconds.
//
// A stream that shows its pictures in decode order gives each frame its own
// interval, next - cur, as recorded. A stream whose pictures are reordered
// is paced by the stamps of its shown pictures: the k-th picture shown takes
// the k-th smallest stamp of the frames decoded so far. That holds for stamps
// of either order, decode order (rising in the file) and presentation order
// (going back and forth as the order counts do). A picture's turn comes once
// its order count is the smallest waiting and follows the one shown before
// it, or once more pictures wait than the stream reorders, or at an IDR
// picture. Each shown picture is due at the time its stamp lies after the
// first one's (a gap or a step back counted as a stall); where its stamp is
// not known yet when its tick is paced, the tick goes by the spacing of the
// stamps about to be shown and the next tick makes up the difference.
class CFrameInterval {
public:
    // A gap longer than this, and a stamp that goes back, are waited as
    // kStallUs.
    static constexpr int64_t kMaxGapMs = 1500;
    static constexpr int64_t kStallUs = 1000000;
    // Pictures waiting for their turn: a picture buffer holds at most 16.
    static constexpr int kMaxWaiting = 17;
    // Pictures whose time is known ahead of the ticks; when more come (a
    // fast rate shows several a tick) the ticks skip the oldest.
    static constexpr int kMaxAhead = 32;

    CFrameInterval() = default;
    virtual ~CFrameInterval() = default;

    // Forgets the frames before (a seek): their stamps say nothing of the
    // pace after it.
    void Reset();
    // Notes each frame taken, in file order.
    void Add(int64_t llTime, const SPictureOrder& order);
    // A paced tick that waited llWaitedUs showed its picture.
    void Ticked(int64_t llWaitedUs);
    // The interval after the frame stamped cur when the next one is stamped
    // next.
    int64_t Interval(int64_t llCur, int64_t llNext) const;

private:
    static bool TooLong(int64_t llUs) { return llUs / 1000 > kMaxGapMs; }
    static int64_t Waited(int64_t llStep) {
        return llStep < 0 || TooLong(llStep) ? kStallUs : llStep;
    }
    int64_t InOrderInterval(int64_t llCur, int64_t llNext) const;
    int64_t FirstStepGuess(int64_t llCur, int64_t llNext) const;
    bool TurnHasCome() const;
    void ShowNext();
    void AddSlot(int64_t llStamp);

    // The last two stamps taken, for a frame with no next one yet.
    int64_t m_llLast = 0;
    int64_t m_llBefore = 0;
    int m_nTaken = 0;

    // What reordered pictures need; all of it goes when the stream shows
    // its pictures as decoded.
    struct SShowOrder {
        int nDepth = 0; // of the last frame; 0: shown in decode order
        // Pictures decoded, not shown yet: their stamps and order counts,
        // each kept apart, since the k-th shown takes the k-th smallest stamp.
        int64_t aWaitingStamps[kMaxWaiting] = {};
        int64_t aWaitingCounts[kMaxWaiting] = {};
        int nWaiting = 0;
        bool bShown = false; // a picture of this run of order counts was shown
        int64_t llShownCount = 0;
        int64_t llCountStep = 2; // between pictures shown one after the other
        bool bSlot = false;      // a stamp was given to a shown picture
        int64_t llSlot = 0;      // the stamp given last
        // Times after the first picture, in microseconds waited: when the
        // pictures after the ones shown are due (a ring, the next at
        // nFirstDue), the one given last, and what the ticks waited.
        int64_t aDue[kMaxAhead] = {};
        int nFirstDue = 0;
        int nDue = 0;
        int64_t llLastDue = 0;
        int64_t llWaited = 0;
        int nOwed = 0; // ticks paced before their picture's time was known
    };
    SShowOrder m_Order;
};
