#pragma once

#include <cstdint>
#include <vector>

// Tells the stamps of pictures written in decode order but stamped with their
// presentation times (a stream with B-frames) from stamps that really go
// back: the former come out rising from a reorder buffer of the stream's
// depth, as a decoder gives the pictures out; a stamp at or before one the
// buffer has already given out does not, and starts the buffer anew.
class CStampReorder {
public:
    // Whether a stamp that is before the one taken last is put in order by a
    // buffer of nDepth pictures (the sequence parameter set's reorder depth).
    // Every stamp is taken, in file order.
    bool Take(int64_t llStamp, int nDepth);

private:
    std::vector<int64_t> m_Pending; // a min-heap of the stamps not given out
    int64_t m_llGivenOut = 0;       // the last stamp given out
    bool m_bGivenOut = false;
};
