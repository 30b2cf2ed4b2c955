#pragma once

#include <cstdint>
#include <mutex>

// The presentation clock: the stamp of the frame taken last and the stamp
// expected next. The render thread moves it on; the reader paces on it and
// reads the played time from it. The two stamps change together, so a reader
// never sees half of one update.
class CFrameClock {
public:
    // A next stamp carried on when the interval before the update had gone
    // negative.
    static constexpr int64_t kFallbackIntervalUs = 150000;

    CFrameClock() = default;
    CFrameClock(const CFrameClock&) = delete;
    CFrameClock& operator=(const CFrameClock&) = delete;
    virtual ~CFrameClock() = default;

    // Any thread. Copies the pair of one update: 1, or 0 with both 0 until
    // the first update (stamps themselves may be 0).
    int GetFrameTimes(int64_t* pCur, int64_t* pNext) const;
    // Render thread. Moves the clock to the frame stamped t; the next stamp
    // is tn, or, when tn is 0 (no later frame known), t plus the interval the
    // clock held before (kFallbackIntervalUs when that was negative).
    void Update(int64_t t, int64_t tn);

private:
    mutable std::mutex m_csClock;
    bool m_bClockSet = false;
    int64_t m_llFrameTime = 0;
    int64_t m_llNextTime = 0;
};
