#pragma once

#include <chrono>

// How often a tool rewrites its progress line: a few times a second, so that
// a fast run does not spend itself on the terminal. The caller passes the
// time, so that the rule is tested without waiting.
class CProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kEvery{250};

    // Whether a line is due at `now`: the first one, then one each kEvery;
    // bLast (the final figures) is always due.
    bool Due(Clock::time_point now, bool bLast = false) {
        if (!bLast && m_bShown && now - m_Last < kEvery)
            return false;
        m_bShown = true;
        m_Last = now;
        return true;
    }

private:
    bool m_bShown = false;
    Clock::time_point m_Last{};
};
