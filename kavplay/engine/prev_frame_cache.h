#pragma once

#include "video/uyvy_convert.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Decoded pictures kept for stepping back and forth frame by frame, so that
// a step to a picture already decoded costs a copy instead of a decode. Used
// on the caller's thread only, under the player's lock; it holds no lock.

// One kept picture: its place in the recording and its pixels as the
// decoder gave them, planar 4:2:0, so that keeping it costs a copy and only
// the picture shown is converted.
struct SKeptPicture {
    long nGroup = -1;           // file offset where the picture's key-frame group starts
    int nIndex = -1;            // place in that group, in presentation order
    int64_t llTime = 0;         // time stamp, microseconds
    int nWidth = 0;             // pixels
    int nHeight = 0;            // decoded rows
    uint8_t* pPlanes = nullptr; // luma, then both chroma planes, each row tight

    // The planes: luma rows of nWidth rounded up to even bytes, chroma rows
    // of half that.
    SPlanarPicture Planes() const;
};

// Bytes that a kept picture of nWidth x nHeight takes.
size_t KeptPictureBytes(int nWidth, int nHeight);

class CPrevFrameCache {
public:
    // What one handle keeps at most.
    static constexpr size_t kMaxBytes = size_t(96) << 20;

    explicit CPrevFrameCache(size_t nMaxBytes = kMaxBytes) : m_nMaxBytes(nMaxBytes) {}
    CPrevFrameCache(const CPrevFrameCache&) = delete;
    CPrevFrameCache& operator=(const CPrevFrameCache&) = delete;
    virtual ~CPrevFrameCache();

    // The picture kept for that place, now the one used last; null when none
    // is kept. Valid until the next Store or Clear.
    const SKeptPicture* Find(long nGroup, int nIndex);
    // Whether a picture is kept for that place (its use is not noted).
    bool Holds(long nGroup, int nIndex) const;
    // Keeps a copy of a picture (replacing one kept for the same place),
    // dropping the pictures used least recently until it fits: 1, or 0 when
    // it is larger than the whole cache or memory runs out; it is then not kept.
    int Store(long nGroup, int nIndex, int64_t llTime, const SPlanarPicture& picture);
    // How many pictures of nWidth x nHeight fit at once (at least 1).
    int Capacity(int nWidth, int nHeight) const;
    // Hands every picture over to another cache, as if stored there in the
    // order they were used here, and keeps none.
    void MoveInto(CPrevFrameCache& to);
    // Drops every picture and frees their memory.
    void Clear();

    // Bytes of the pictures for which keep(picture) is true.
    template <class Pred> size_t BytesWhere(Pred keep) const {
        size_t bytes = 0;
        for (const SEntry& e : m_Entries)
            if (keep(e.picture))
                bytes += e.nBytes;
        return bytes;
    }
    // Drops the picture used longest ago among those for which
    // drop(picture) is true: false when there is none.
    template <class Pred> bool DropLeastUsedWhere(Pred drop) {
        size_t oldest = m_Entries.size();
        for (size_t i = 0; i < m_Entries.size(); ++i)
            if (drop(m_Entries[i].picture) &&
                (oldest == m_Entries.size() || m_Entries[i].nLastUse < m_Entries[oldest].nLastUse))
                oldest = i;
        if (oldest == m_Entries.size())
            return false;
        Drop(oldest);
        return true;
    }
    // Changes the cap: pictures used least recently go until they fit it.
    void SetMaxBytes(size_t nMaxBytes);

    size_t MaxBytes() const { return m_nMaxBytes; }
    size_t BytesHeld() const { return m_nBytesHeld; }
    int PicturesHeld() const { return int(m_Entries.size()); }

private:
    struct SEntry {
        SKeptPicture picture;
        size_t nBytes;
        uint64_t nLastUse;
    };

    void Drop(size_t nEntry);
    uint8_t* MakeRoom(long nGroup, int nIndex, size_t nBytes);

    size_t m_nMaxBytes;
    size_t m_nBytesHeld = 0;
    uint64_t m_nUses = 0;
    std::vector<SEntry> m_Entries;
};
