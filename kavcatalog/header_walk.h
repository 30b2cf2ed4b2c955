#pragma once

#include "glance_guess.h"
#include "stream/chunk_walker.h"

#include <cstdint>
#include <vector>

// What a header walk meets, as calls.
class CHeaderSink {
public:
    virtual ~CHeaderSink() = default;
    // A whole chunk of nSize bytes at llOffset. pBytes holds its first
    // nAvail bytes (at least its header); the rest was not read.
    virtual void OnChunk(const uint8_t* pBytes, int nAvail, int nSize, int64_t llOffset) = 0;
    // A key-frame marker (28 bytes at pMarker) at llOffset.
    virtual void OnKeyMarker(const uint8_t* pMarker, int64_t llOffset) = 0;
};

// Walks a recording by the playback scanner's rules, reading a window of
// bytes at a time; a chunk whose body runs past the window is stepped over on
// disk. After a large one (kGlanceAfter bytes or more) the next read takes
// only a glance at what follows (the next header and the small chunks after
// it), so a recording of large pictures costs little more than reading its
// headers; after smaller ones whole windows are read on, in the file's order,
// which costs less than a read per chunk. Damage between chunks is searched
// through as the scanner does.
//
// A cold file's walk is a chain of reads, each placed by the header the one
// before found. The kernel's read-ahead is off for the walk's file (it would
// read the bodies stepped over); instead the walk asks the kernel to read
// what it will likely want next while it waits: the windows after whole
// ones, and the glances that CGlanceGuess expects. Reads start and end on
// multiples of the alignment, the page size by default.
class CHeaderWalk {
public:
    static constexpr int kWindow = 256 * 1024;
    static constexpr int kGlance = 1024;
    static constexpr int kGlanceAfter = 64 * 1024;
    static constexpr int kPage = 4096;
    // Whole windows read ahead of the one read (more, in larger reads,
    // measured slower on cold files).
    static constexpr int kReadAheadWindows = 2;

    // Reads the open file nFd, which stays the caller's, nWindow bytes at a
    // time at most (at least 64; one page more or less for the alignment); a
    // glance takes at most half of it.
    explicit CHeaderWalk(int nFd, int nWindow = kWindow, int nAlign = kPage);

    // Walks from llFrom (where an item begins) to llEnd. Answers the offset
    // after the last whole item, where a later walk of a grown file goes on,
    // or -1 on a read error.
    int64_t Walk(int64_t llFrom, int64_t llEnd, CHeaderSink& sink);
    // Reads up to nSize bytes at llOffset; answers the bytes read.
    int ReadAt(int64_t llOffset, uint8_t* pBuffer, int nSize) const;

private:
    // Reads a glance or a whole window of the bytes from llFrom on; the
    // walker then looks on from llFrom.
    bool Fill(int64_t llFrom, int64_t llEnd, bool bGlance, CChunkWalker& walker);
    // The walk glances at llGlance next: reads ahead where the glances after
    // it are expected.
    void GuessGlances(int64_t llGlance, int64_t llEnd);
    int64_t AlignDown(int64_t llOffset) const { return llOffset / m_nAlign * m_nAlign; }
    int64_t AlignUp(int64_t llOffset) const { return AlignDown(llOffset + m_nAlign - 1); }
    // Asks the kernel to read [llFrom, llTo) while the walk goes on.
    void ReadAhead(int64_t llFrom, int64_t llTo, int64_t llEnd) const;

    int m_nFd;
    int m_nWindowSize;
    int m_nGlance;
    int m_nGlanceAfter;
    int m_nAlign;
    CGlanceGuess m_Guess;
    std::vector<uint8_t> m_Window;
    int m_nLen = 0;
    int m_nAsked = 0;      // bytes the last fill asked for: fewer came only at the end
    int64_t m_llStart = 0; // file offset of m_Window[0]
    bool m_bGlancing = false;
    int64_t m_llReadAheadTo = 0; // the end of the window read ahead last
};
