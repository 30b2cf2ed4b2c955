#pragma once

#include <cstdint>

// Guesses where a header walk's coming glances fall, so that they can be
// read ahead while the walk waits for the one it needs. Each glance lies
// where the chunk before it ends; a recording of large pictures of about one
// size (a constant-rate encoder, the pictures between two key frames) puts
// them one period apart, so the guess is the last period repeated. The
// guess is trusted only while it keeps coming true: each glance that fell
// where it was guessed lets one more be read ahead (up to kMostAhead), and
// one that did not stops the reading ahead until the period repeats again.
// A glance counts as guessed when it lies within the pages the guess covers.
class CGlanceGuess {
public:
    static constexpr int kMostAhead = 4;

    // nPage: the unit reads are made in; nGlance: the bytes a glance reads.
    CGlanceGuess(int nPage, int nGlance) : m_nPage(nPage), m_nGlance(nGlance) {}

    // The walk glances at llOffset next. Writes to pAhead (room for
    // kMostAhead) the offsets of the glances worth reading ahead that no
    // earlier call gave, and answers how many.
    int Next(int64_t llOffset, int64_t* pAhead);
    // The walk left its run of glances (it reads a whole window, or looks
    // elsewhere): what follows is not guessed from what went before.
    void Break();

private:
    // Whether a glance at llOffset reads only pages that one at llGuess read.
    bool Covers(int64_t llGuess, int64_t llOffset) const;

    int m_nPage;
    int m_nGlance;
    int64_t m_llLast = -1;
    int64_t m_llPeriod = 0;
    int m_nDepth = 0;         // glances read ahead, beyond the one the walk needs
    int64_t m_llAheadTo = -1; // the last glance handed out to be read ahead
};
