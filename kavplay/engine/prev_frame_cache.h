#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Decoded pictures kept for stepping back and forth frame by frame, so that
// a step to a picture already decoded costs a copy instead of a decode. Used
// on the caller's thread only, under the player's lock; it holds no lock.

// One kept picture: its place in the recording and its UYVY pixels.
struct SKeptPicture {
    long nGroup = -1;         // file offset where the picture's key-frame group starts
    int nIndex = -1;          // place in that group, in presentation order
    int64_t llTime = 0;       // time stamp, microseconds
    int nWidth = 0;           // pixels
    int nHeight = 0;          // decoded rows
    uint8_t* pUyvy = nullptr; // nWidth x nHeight UYVY, row pitch 2 x nWidth
};

class CPrevFrameCache {
public:
    // What one handle keeps at most.
    static constexpr size_t kMaxBytes = size_t(64) << 20;

    explicit CPrevFrameCache(size_t nMaxBytes = kMaxBytes) : m_nMaxBytes(nMaxBytes) {}
    CPrevFrameCache(const CPrevFrameCache&) = delete;
    CPrevFrameCache& operator=(const CPrevFrameCache&) = delete;
    virtual ~CPrevFrameCache();

    // The picture kept for that place, now the one used last; null when none
    // is kept. Valid until the next Store or Clear.
    const SKeptPicture* Find(long nGroup, int nIndex);
    // Keeps a copy of a picture (replacing one kept for the same place),
    // dropping the pictures used least recently until it fits: 1, or 0 when
    // it is larger than the whole cache or memory runs out; it is then not kept.
    int Store(long nGroup, int nIndex, int64_t llTime, const uint8_t* pUyvy, int nWidth,
              int nHeight);
    // How many pictures of nBytes each fit at once (at least 1).
    int Capacity(size_t nPictureBytes) const;
    // Drops every picture and frees their memory.
    void Clear();

    size_t BytesHeld() const { return m_nBytesHeld; }
    int PicturesHeld() const { return int(m_Entries.size()); }

private:
    struct SEntry {
        SKeptPicture picture;
        size_t nBytes;
        uint64_t nLastUse;
    };

    void Drop(size_t nEntry);

    size_t m_nMaxBytes;
    size_t m_nBytesHeld = 0;
    uint64_t m_nUses = 0;
    std::vector<SEntry> m_Entries;
};
