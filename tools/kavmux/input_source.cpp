#include "input_source.h"

#include "stream/chunk_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Enough for the largest chunk the player takes behind some leading bytes.
constexpr size_t kHeadSize = 1 << 20;

// Whether the chunk at `at` is followed by another record, or by the end.
bool RecordFollows(const uint8_t* p, int n, int at, bool bHeadIsAll) {
    if (at == n)
        return bHeadIsAll;
    if (n - at >= 8 && FindChunkTag(p, at, at + 8, nullptr) == at)
        return true;
    return n - at >= kKeyMarkerSize && FindKeyMarker(p, at, at + kKeyMarkerSize, 0) == at;
}

} // namespace

CInputSource::~CInputSource() {
    if (m_pFile && !m_bStdin)
        std::fclose(m_pFile);
}

bool CInputSource::Open(const std::string& path, std::string* pError) {
    m_bStdin = path == "-";
    m_pFile = m_bStdin ? stdin : std::fopen(path.c_str(), "rb");
    if (!m_pFile) {
        *pError = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    m_bStreamed = m_bStdin || fstat(fileno(m_pFile), &st) != 0 || !S_ISREG(st.st_mode);
    m_Head.resize(kHeadSize);
    const size_t got = std::fread(m_Head.data(), 1, kHeadSize, m_pFile);
    if (got < kHeadSize && std::ferror(m_pFile)) {
        *pError = "cannot read " + (m_bStdin ? std::string("standard input") : path) + ": " +
                  std::strerror(errno);
        return false;
    }
    m_Head.resize(got);
    m_bHeadIsAll = got < kHeadSize;
    return true;
}

// A video chunk whose sizes are in bounds and that is followed by another
// record (or the end of the input) marks a recording; FFmpeg's formats do
// not carry that by chance.
bool CInputSource::IsRecording() const {
    const uint8_t* p = m_Head.data();
    const int n = int(m_Head.size());
    for (int from = 0;;) {
        int kinds = TAG_VIDEO0 | TAG_VIDEO1;
        const int idx = FindChunkTag(p, from, n, &kinds);
        if (idx < 0)
            return false;
        int size = 0;
        const ChunkVerdict verdict = JudgeChunk(p + idx, n - idx, &size);
        if (verdict == ChunkVerdict::Whole && RecordFollows(p, n, idx + size, m_bHeadIsAll))
            return true;
        if (verdict == ChunkVerdict::Partial && !m_bHeadIsAll)
            return true;
        from = idx + 1;
    }
}

size_t CInputSource::Read(uint8_t* pBuffer, size_t nSize) {
    size_t done = 0;
    if (m_nHeadUsed < m_Head.size()) {
        done = std::min(nSize, m_Head.size() - m_nHeadUsed);
        std::memcpy(pBuffer, m_Head.data() + m_nHeadUsed, done);
        m_nHeadUsed += done;
    }
    if (done < nSize && !m_bHeadIsAll) {
        done += std::fread(pBuffer + done, 1, nSize - done, m_pFile);
        m_bFailed = std::ferror(m_pFile) != 0;
    }
    return done;
}
