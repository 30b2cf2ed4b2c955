#include "header_walk.h"

#include "stream/chunk_format.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

CHeaderWalk::CHeaderWalk(int nFd, int nWindow, int nAlign)
    : m_nFd(nFd), m_nWindowSize(std::max(64, nWindow)),
      m_nGlance(std::min(kGlance, m_nWindowSize / 2)),
      m_nGlanceAfter(std::min(kGlanceAfter, m_nWindowSize / 4)),
      m_nAlign(std::clamp(nAlign, 1, m_nWindowSize / 4)), m_Guess(m_nAlign, m_nGlance),
      m_Window(size_t(m_nWindowSize + 2 * m_nAlign)) {
    // The kernel's read-ahead would read the bodies the walk steps over.
    posix_fadvise(m_nFd, 0, 0, POSIX_FADV_RANDOM);
}

int CHeaderWalk::ReadAt(int64_t llOffset, uint8_t* pBuffer, int nSize) const {
    int nDone = 0;
    while (nDone < nSize) {
        const ssize_t n =
            pread(m_nFd, pBuffer + nDone, size_t(nSize - nDone), off_t(llOffset + nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += int(n);
    }
    return nDone;
}

void CHeaderWalk::ReadAhead(int64_t llFrom, int64_t llTo, int64_t llEnd) const {
    llTo = std::min(llTo, llEnd);
    if (llFrom < llTo)
        posix_fadvise(m_nFd, off_t(llFrom), off_t(llTo - llFrom), POSIX_FADV_WILLNEED);
}

bool CHeaderWalk::Fill(int64_t llFrom, int64_t llEnd, bool bGlance, CChunkWalker& walker) {
    m_llStart = AlignDown(llFrom);
    const int64_t llTo =
        std::min(llEnd, bGlance ? AlignUp(llFrom + m_nGlance) : m_llStart + m_nWindowSize);
    if (!bGlance)
        m_Guess.Break();
    if (!bGlance && !m_bGlancing) {
        // Whole windows follow one another: the next ones are read while
        // this one is walked.
        const int64_t llAheadTo = llTo + kReadAheadWindows * int64_t(m_nWindowSize);
        ReadAhead(std::max(llTo, m_llReadAheadTo), llAheadTo, llEnd);
        m_llReadAheadTo = std::max(m_llReadAheadTo, llAheadTo);
    }
    m_bGlancing = bGlance;
    const int nWant = int(std::max<int64_t>(0, llTo - m_llStart));
    m_nAsked = nWant;
    errno = 0;
    m_nLen = ReadAt(m_llStart, m_Window.data(), nWant);
    // A file cut shorter than llFrom holds nothing more to look at.
    walker.Restart(int(std::min<int64_t>(llFrom - m_llStart, m_nLen)));
    return !(m_nLen < nWant && errno != 0);
}

void CHeaderWalk::GuessGlances(int64_t llGlance, int64_t llEnd) {
    int64_t ahead[CGlanceGuess::kMostAhead];
    const int n = m_Guess.Next(llGlance, ahead);
    for (int i = 0; i < n; ++i)
        ReadAhead(AlignDown(ahead[i]), AlignUp(ahead[i] + m_nGlance), llEnd);
}

int64_t CHeaderWalk::Walk(int64_t llFrom, int64_t llEnd, CHeaderSink& sink) {
    CChunkWalker walker(MarkerSearch::Any);
    int64_t llResume = llFrom;
    m_llReadAheadTo = 0;
    // The first window is read alone: what comes after it depends on what
    // it holds.
    m_bGlancing = true;
    if (!Fill(llFrom, llEnd, false, walker))
        return -1;
    for (;;) {
        // A file that shrank while it is walked ends where its bytes end.
        const bool bFinal = m_llStart + m_nLen >= llEnd || m_nLen < m_nAsked;
        const SWalkItem item = walker.Next(m_Window.data(), m_nLen, bFinal);
        const uint8_t* p = m_Window.data() + item.nOffset;
        if (item.kind == WalkKind::Chunk) {
            sink.OnChunk(p, item.nSize, item.nSize, m_llStart + item.nOffset);
        } else if (item.kind == WalkKind::KeyMarker) {
            sink.OnKeyMarker(p, m_llStart + item.nOffset);
        } else if (item.kind == WalkKind::NeedBytes) {
            const int nAvail = m_nLen - item.nOffset;
            int nSize = 0;
            // A chunk whose header is at hand and whose body runs past the
            // window: its size is known, so the body is stepped over.
            const bool bTag = nAvail >= 8 && FindChunkTag(p, 0, 8, nullptr) == 0;
            const bool bSized = bTag && JudgeChunk(p, nAvail, &nSize) == ChunkVerdict::Partial &&
                                nAvail >= (IsVideoTag(p) ? kVideoHeaderSize : kAudioHeaderSize);
            const int64_t llItem = m_llStart + item.nOffset;
            if (bSized && llItem + nSize <= llEnd) {
                sink.OnChunk(p, nAvail, nSize, llItem);
                llResume = llItem + nSize;
                const bool bGlance = nSize >= m_nGlanceAfter;
                if (bGlance)
                    GuessGlances(llResume, llEnd);
                if (!Fill(llResume, llEnd, bGlance, walker))
                    return -1;
                continue;
            }
            // A sized chunk cut off by the end is the last item until the
            // file grows; reading it again from its start would find it again.
            if (bFinal || bSized)
                return llResume;
            // A header cut by a glance's end takes another glance; bytes
            // that begin no chunk are searched through whole windows.
            if (!Fill(llItem, llEnd, m_bGlancing && (nAvail < 8 || bTag), walker))
                return -1;
            continue;
        }
        llResume = m_llStart + walker.Position();
    }
}
