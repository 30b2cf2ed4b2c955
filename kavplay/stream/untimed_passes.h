#pragma once

// Reader passes in a row that found no frame time yet (nothing shown, or the
// engine not started). After kBackOffAfter of them at normal rate the reader
// sleeps a little each pass, so that it does not spin; past kStartOverAfter
// the count starts again.
class CUntimedPasses {
public:
    static constexpr int kBackOffAfter = 6;
    static constexpr int kStartOverAfter = 10;

    // Counts a pass; a pass with a frame time ends the run.
    void Count(bool bTimed) { m_nPasses = bTimed ? 0 : m_nPasses + 1; }
    bool ShouldBackOff() const { return m_nPasses > kBackOffAfter; }
    // After a back-off: a long run starts again from zero.
    void BackedOff() {
        if (m_nPasses > kStartOverAfter)
            m_nPasses = 0;
    }

private:
    int m_nPasses = 0;
};
