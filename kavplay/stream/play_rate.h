#pragma once

#include <atomic>
#include <mutex>

// How a paused player got to the picture on screen: by no step, by steps
// forward, or by a step back (after which a step forward goes on from where
// the step back left reading).
enum class EStepMode { None, Forward, Backward };

// The play rate (-4 to 4: 1/8 to 8 times; 0 normal) and the step mode that
// a pause ends. Any thread may call it: the controls change both from the
// caller's threads (a pause is taken without the player's lock, a step under
// it) while the reader reads the rate. The lock of its own is held for no
// more than the change, so that no call waits on it for another thread.
class CPlayRate {
public:
    static constexpr int kMinRate = -4;
    static constexpr int kMaxRate = 4;

    // False, and nothing changes, for a rate out of range. A rate from 0 up
    // also sets the extra frames.
    bool Set(int nRate);
    int Get() const { return m_nRate.load(); }
    // Extra pictures this handle's render thread shows per paced tick: the
    // last rate from 0 up (0 to 4), which slow rates leave as it was. The
    // render thread reads it through the reference on every tick.
    const std::atomic<int>& ExtraFrames() const { return m_nExtraFrames; }
    // How many times faster than normal.
    double Factor() const;

    EStepMode StepMode() const;
    void SetStepMode(EStepMode eMode);
    // A pause after steps: step mode ends and the rate goes back to normal.
    // True when it did.
    bool EndStepMode();

private:
    // Stores a rate in range; m_csRate held.
    void Store(int nRate);

    mutable std::mutex m_csRate;
    // Also read without the lock, by every pass of the reader.
    std::atomic<int> m_nRate{0};
    std::atomic<int> m_nExtraFrames{0};
    EStepMode m_eStepMode = EStepMode::None;
};
