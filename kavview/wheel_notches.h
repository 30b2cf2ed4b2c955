#pragma once

// Turns a mouse wheel's angle deltas (eighths of a degree, which smooth
// wheels hand out in small parts) into whole notches of 15 degrees.
class CWheelNotches {
public:
    // The whole notches that the delta completes, signed as the delta.
    int Take(int nAngleDelta) {
        m_nRest += nAngleDelta;
        const int nNotches = m_nRest / kNotch;
        m_nRest -= nNotches * kNotch;
        return nNotches;
    }

private:
    static constexpr int kNotch = 120;
    int m_nRest = 0;
};
