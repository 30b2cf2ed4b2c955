#include "joined_source.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CJoinedSource::~CJoinedSource() {
    for (const SPiece& piece : m_Pieces)
        close(piece.nFd);
}

bool CJoinedSource::Open(const std::vector<SSourceRange>& ranges, std::string* pFailedPath) {
    for (const SSourceRange& range : ranges) {
        const int nFd = open(range.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        struct stat st;
        if (nFd < 0 || fstat(nFd, &st) != 0) {
            const int err = errno;
            if (nFd >= 0)
                close(nFd);
            *pFailedPath = range.path;
            errno = err;
            return false;
        }
        const int64_t llEnd =
            range.llEnd < 0 ? int64_t(st.st_size) : std::min<int64_t>(range.llEnd, st.st_size);
        const int64_t llBegin = std::min(std::max<int64_t>(0, range.llBegin), llEnd);
        m_Pieces.push_back({nFd, llBegin, m_llSize, llEnd - llBegin});
        m_llSize += llEnd - llBegin;
    }
    return true;
}

size_t CJoinedSource::Read(uint8_t* pBuffer, size_t nSize) {
    size_t nDone = 0;
    auto it = std::upper_bound(
        m_Pieces.begin(), m_Pieces.end(), m_llPos,
        [](int64_t llPos, const SPiece& p) { return llPos < p.llStart + p.llSize; });
    while (nDone < nSize && it != m_Pieces.end()) {
        const int64_t llInPiece = m_llPos - it->llStart;
        const size_t nWant =
            size_t(std::min<int64_t>(int64_t(nSize - nDone), it->llSize - llInPiece));
        const ssize_t n = pread(it->nFd, pBuffer + nDone, nWant, off_t(it->llBegin + llInPiece));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_bFailed = true;
            break;
        }
        // A file cut short since it was opened ends its piece: the next
        // piece follows what could be read of it.
        if (n == 0) {
            m_llPos = it->llStart + it->llSize;
            ++it;
            continue;
        }
        nDone += size_t(n);
        m_llPos += n;
        if (m_llPos >= it->llStart + it->llSize)
            ++it;
    }
    return nDone;
}

bool CJoinedSource::Seek(int64_t llOffset) {
    if (llOffset < 0 || llOffset > m_llSize)
        return false;
    m_llPos = llOffset;
    return true;
}
