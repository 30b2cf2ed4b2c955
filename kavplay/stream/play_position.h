#pragma once

#include <atomic>
#include <cstdint>

// Where the player's reading goes on and the time of what it shows. The
// reader thread and the steps write them; the caller's thread reads them at
// any time.
class CPlayPosition {
public:
    int64_t ReadPos() const { return m_llReadPos.load(); }
    void SetReadPos(int64_t llPos) { m_llReadPos = llPos; }
    int64_t CurTime() const { return m_llCurTime.load(); }
    void SetCurTime(int64_t llTime) { m_llCurTime = llTime; }

private:
    std::atomic<int64_t> m_llReadPos{0};
    std::atomic<int64_t> m_llCurTime{0};
};
