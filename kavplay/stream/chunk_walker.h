#pragma once

#include <cstdint>

// One walk over a recording's chunks, fed the bytes at hand a buffer at a
// time. The walker finds the next item in them by the playback scanner's
// rules (FindChunkTag, then JudgeChunk) and remembers where to look next;
// its owner keeps the bytes, refills them, and moves the kept ones to the
// front (Restart) as its own buffer requires.
//
// Between chunks the walk passes over everything that is not a tag. Where
// no tag is left it keeps a tail that may begin a tag (or a marker) cut by
// the end of the bytes at hand, by its KeptTail: the playback scanner's last
// 9 bytes, or the last 34 (a marker, and a tag that may begin within it) for
// the reader and the group scan. The 9 are counted from the end even when the
// last chunk ended 8 bytes before it, so that the first kept byte may lie one
// before Position; the 34 never reach back past Position.

// Which key-frame markers between chunks the walk reports.
enum class MarkerSearch {
    None,    // markers are bytes between chunks
    Any,     // every marker
    Stream0, // only those of video stream 0 (bytes 12..15 "00dc")
};

// What the walk keeps where no tag is left in the bytes at hand.
enum class KeptTail {
    LastNine,     // the playback scanner's rule: the last 9 bytes searched
    FromPosition, // the last 34, never before Position: a tag or marker cut off
};

enum class WalkKind {
    Chunk,     // a whole video or audio chunk, header included
    KeyMarker, // a key-frame marker between chunks (28 bytes)
    FalseTag,  // a tag whose sizes are out of bounds: the walk skips nSize bytes
    NeedBytes, // nothing more here: keep the bytes from nOffset on and add more
};

struct SWalkItem {
    WalkKind kind;
    int nOffset; // where the item starts; for NeedBytes the first byte to keep
    int nSize;   // bytes the walk steps over; 0 for NeedBytes
};

class CChunkWalker {
public:
    explicit CChunkWalker(MarkerSearch markers = MarkerSearch::None,
                          KeptTail tail = KeptTail::FromPosition)
        : m_Markers(markers), m_Tail(tail) {}

    void SetMarkers(MarkerSearch markers) { m_Markers = markers; }

    // The next item in pBytes[0, nLen), looking from Position() on. With
    // bFinal no bytes follow: NeedBytes then means the walk is over, and the
    // bytes from nOffset to nLen are a chunk cut off by the end (none when
    // nOffset is nLen).
    SWalkItem Next(const uint8_t* pBytes, int nLen, bool bFinal);

    // Where the next look starts: past the last item, or at the first byte
    // kept (nLen after a final NeedBytes).
    int Position() const { return m_nPos; }
    // Looks on from nPos, such as 0 once the kept bytes were moved to the
    // front of the buffer.
    void Restart(int nPos) { m_nPos = nPos; }

private:
    int Tail(int nLen, bool bFinal) const;

    MarkerSearch m_Markers;
    KeptTail m_Tail;
    int m_nPos = 0;
};
