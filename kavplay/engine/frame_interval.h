#pragma once

#include <cstdint>

// The interval the render thread paces a frame by, in microseconds.
//
// Stamps that rise in file order (every frame a picture in turn, or a stream
// with B-frames stamped in decoding order) give each frame its own interval,
// next - cur, as recorded. A stream whose stamps are the presentation times of
// reordered pictures goes back and forth in file order; its next - cur says
// nothing of the pace, so it is paced by the spacing of its pictures: the
// smallest step between the stamps of the recent frames.
class CFrameInterval {
public:
    static constexpr int kWindow = 16;
    // A gap longer than this, and a stamp that goes back in a stream that is
    // not reordered, are waited as kStallUs.
    static constexpr int64_t kMaxGapMs = 1500;
    static constexpr int64_t kStallUs = 1000000;

    CFrameInterval() = default;
    virtual ~CFrameInterval() = default;

    void Reset() {
        m_nCount = 0;
        m_nNext = 0;
    }
    // Notes the stamp of each frame taken, in file order.
    void Add(int64_t llTime);
    // The interval after the frame stamped cur when the next one is stamped next.
    int64_t Interval(int64_t llCur, int64_t llNext) const;

private:
    static bool TooLong(int64_t llUs) { return llUs / 1000 > kMaxGapMs; }
    bool Reordered() const;
    int64_t SmallestStep() const;

    int64_t m_aStamps[kWindow] = {}; // a ring, oldest at m_nNext once full
    int m_nCount = 0;
    int m_nNext = 0;
};
