#include "header_walk.h"

#include "stream/chunk_format.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

CHeaderWalk::CHeaderWalk(int nFd, int nWindow)
    : m_nFd(nFd), m_nWindowSize(std::max(64, nWindow)),
      m_nGlance(std::min(kGlance, m_nWindowSize / 2)),
      m_nGlanceAfter(std::min(kGlanceAfter, m_nWindowSize / 4)) {}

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

bool CHeaderWalk::Fill(int64_t llStart, int64_t llEnd, int nMost) {
    m_Window.resize(size_t(m_nWindowSize));
    // Glances between large chunks want no read-ahead, which would read the
    // bodies they step over; whole windows want it.
    const bool bGlancing = nMost < m_nWindowSize;
    if (bGlancing != m_bGlancing) {
        m_bGlancing = bGlancing;
        posix_fadvise(m_nFd, 0, 0, bGlancing ? POSIX_FADV_RANDOM : POSIX_FADV_NORMAL);
    }
    m_llStart = llStart;
    const int nWant = int(std::min<int64_t>(nMost, std::max<int64_t>(0, llEnd - llStart)));
    m_nAsked = nWant;
    errno = 0;
    m_nLen = ReadAt(llStart, m_Window.data(), nWant);
    return !(m_nLen < nWant && errno != 0);
}

int64_t CHeaderWalk::Walk(int64_t llFrom, int64_t llEnd, CHeaderSink& sink) {
    CChunkWalker walker(MarkerSearch::Any);
    int64_t llResume = llFrom;
    if (!Fill(llFrom, llEnd, m_nWindowSize))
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
                if (!Fill(llResume, llEnd, nSize >= m_nGlanceAfter ? m_nGlance : m_nWindowSize))
                    return -1;
                walker.Restart(0);
                continue;
            }
            // A sized chunk cut off by the end is the last item until the
            // file grows; reading it again from its start would find it again.
            if (bFinal || bSized)
                return llResume;
            if (!Fill(llItem, llEnd, m_nWindowSize))
                return -1;
            walker.Restart(0);
            continue;
        }
        llResume = m_llStart + walker.Position();
    }
}
