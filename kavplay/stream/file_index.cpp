// The file index: where the video begins, the first and last time stamps, and
// seeking by share of the file. Recordings have no header and no index, so
// all of it comes from searching for tags in small blocks.
#include "base/alloc.h"
#include "base/stamp_math.h"
#include "stream/chunk_format.h"
#include "stream/file_player.h"
#include "stream/stream_demux.h"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kForwardBuf = 4096;
constexpr int kForwardCarry = kVideoHeaderSize - 1;
constexpr int kForwardMaxBlocks = 2000;
constexpr int kBackwardBlock = 512;
constexpr int kBackwardBuf = 540;
constexpr int kBackwardMaxBlocks = 8000;

// Owns one search buffer for the length of a search.
class CSearchBuffer {
public:
    explicit CSearchBuffer(size_t nBytes) : m_p(AllocBuffer(nBytes)) {}
    CSearchBuffer(const CSearchBuffer&) = delete;
    CSearchBuffer& operator=(const CSearchBuffer&) = delete;
    ~CSearchBuffer() { FreeBuffer(m_p); }
    uint8_t* Get() const { return m_p; }

private:
    uint8_t* m_p;
};

} // namespace

void CFilePlayer::SeekTo(long nOffset) {
    std::fseek(m_pFile, nOffset, SEEK_SET);
}

int CFilePlayer::OpenRecording(const char* pszPath) {
    if (!pszPath || m_pFile)
        return 0;
    // Opened without waiting, so that a pipe with no writer cannot hold the
    // caller; only what has a size and can be sought in is a recording.
    const int fd = open(pszPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) ||
        fcntl(fd, F_SETFL, 0) != 0 || !(m_pFile = fdopen(fd, "rb"))) {
        close(fd);
        return 0;
    }
    if (std::fseek(m_pFile, 0, SEEK_END) != 0)
        return 0;
    const long size = std::ftell(m_pFile);
    // Offsets are signed 32-bit: a file of 2 GiB or more would get wrong
    // positions, lengths and end-of-file tests, so it is refused.
    if (size < 0 || size > INT_MAX)
        return 0;
    m_nFileSize = int(size);
    SeekTo(0);
    if (!FindFirstChunk(&m_llFirstTime, &m_nFirstChunkPos))
        return 0;
    // A recording whose end holds no video chunk the backward search can
    // reach reports a length of 0 rather than a negative one.
    m_llLastTime = m_llFirstTime;
    FindLastChunk(&m_llLastTime);
    m_llCurTime = m_llFirstTime;
    SeekTo(m_nFirstChunkPos);
    return 1;
}

int CFilePlayer::FindFirstChunk(int64_t* pTime, int* pOffset) {
    const long start = std::ftell(m_pFile);
    CSearchBuffer buffer(kForwardBuf);
    uint8_t* buf = buffer.Get();
    int carried = 0;
    for (int blocks = 0; buf && blocks <= kForwardMaxBlocks; ++blocks) {
        if (std::feof(m_pFile))
            break;
        const int want = kForwardBuf - carried;
        const int got = int(std::fread(buf + carried, 1, size_t(want), m_pFile));
        if (got < want)
            break; // the last, short block of a file is never searched
        int kinds = TAG_VIDEO0;
        // Only tags whose whole header lies in the buffer; the others are
        // carried into the next block.
        const int i = FindChunkTag(buf, 0, kForwardBuf - (kVideoHeaderSize - 8), &kinds);
        if (i >= 0) {
            *pTime = ReadLE64(buf + i + kVideoTimeOffset);
            const long offset = std::ftell(m_pFile) - got - carried + i;
            *pOffset = int(offset);
            SeekTo(offset);
            return 1;
        }
        std::memmove(buf, buf + kForwardBuf - kForwardCarry, kForwardCarry);
        carried = kForwardCarry;
    }
    SeekTo(start);
    return 0;
}

int CFilePlayer::FindLastChunk(int64_t* pTime) {
    const long start = std::ftell(m_pFile);
    std::fseek(m_pFile, 0, SEEK_END);
    SearchBackward(Search::LastChunk, pTime);
    SeekTo(start);
    return 1;
}

int CFilePlayer::FindPrevKeyMarker(int64_t* pTime) {
    return SearchBackward(Search::KeyMarker, pTime);
}

// Reads 512-byte blocks going backward from the file position; each window is
// a block followed by the first bytes of the block after it, so a record cut
// by a block boundary is still seen whole. The first match of a window counts.
// The block at the start of the file may be shorter: a record at offset 0
// (the first key frame's marker) is found too.
int CFilePlayer::SearchBackward(Search kind, int64_t* pTime) {
    // A reader that reached the end leaves the indicator set: it must not
    // stop the search.
    std::clearerr(m_pFile);
    const long start = std::ftell(m_pFile);
    const int keep = kind == Search::LastChunk ? kVideoHeaderSize - 1 : kKeyMarkerSize - 1;
    CSearchBuffer buffer(kBackwardBuf);
    uint8_t* buf = buffer.Get();
    uint8_t carry[kKeyMarkerSize];
    int carried = 0;
    long end = start; // where the next block to search ends
    for (int blocks = 0; buf && end > 0 && blocks <= kBackwardMaxBlocks; ++blocks) {
        const long from = end > kBackwardBlock ? end - kBackwardBlock : 0;
        if (std::fseek(m_pFile, from, SEEK_SET) != 0)
            break;
        const int block = int(std::fread(buf, 1, size_t(end - from), m_pFile));
        if (block != int(end - from))
            break;
        std::memcpy(buf + block, carry, size_t(carried));
        const int window = block + carried;
        int i;
        int timeOffset;
        if (kind == Search::LastChunk) {
            int kinds = TAG_VIDEO0 | TAG_VIDEO1;
            i = FindChunkTag(buf, 0, window - (kVideoHeaderSize - 8), &kinds);
            timeOffset = kVideoTimeOffset;
        } else {
            i = FindKeyMarker(buf, 0, window, 1);
            timeOffset = kMarkerTimeOffset;
        }
        if (i >= 0) {
            *pTime = ReadLE64(buf + i + timeOffset);
            SeekTo(from + i);
            return 1;
        }
        carried = window < keep ? window : keep;
        std::memcpy(carry, buf, size_t(carried));
        end = from;
    }
    SeekTo(start);
    return 0;
}

int CFilePlayer::SetPlayPos(float fPercent) {
    if (!(fPercent >= 0.0f && fPercent <= 100.0f))
        return 0;
    m_bSeeking = 1;
    CAutoLock lock(&m_csLock);
    const int step = (m_nFileSize - m_nFirstChunkPos) / 100;
    const int target = m_nFirstChunkPos + int(double(step) * double(fPercent));
    // 64-bit, so that the window around a read position near 2 GiB does not overflow.
    const int64_t readPos = m_nReadPos;
    if (!(readPos - 1024 < target && target < readPos + 1024)) {
        if (m_pDemux)
            m_pDemux->ResetChunkBuf();
        ClearBuffers();
        m_PrevFrames.Clear();
        SeekTo(target);
        m_nReadPos = target;
        int64_t time = 0;
        int offset = 0;
        if (FindFirstChunk(&time, &offset))
            m_llCurTime = time;
    }
    m_bSeeking = 0;
    m_hWakeEvent.Set();
    return 1;
}

int CFilePlayer::GetFileTime() const {
    return SecondsBetween(m_llLastTime, m_llFirstTime);
}

int CFilePlayer::GetPlayedTime() const {
    return SecondsBetween(m_llCurTime.load(), m_llFirstTime);
}
