#include "stream/recording_file.h"

#include "base/stamp_math.h"

#include "base/alloc.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A backward window: a block and the start of the block after it.
constexpr int kBackwardBuf = CRecordingFile::kBackwardBlock + kKeyMarkerSize;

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

const char* RefusalText(ERecordingRefusal eRefusal) {
    switch (eRefusal) {
    case ERecordingRefusal::None:
        return "is a recording";
    case ERecordingRefusal::AlreadyOpen:
        return "cannot be opened: a recording is open already";
    case ERecordingRefusal::CannotOpen:
        return "cannot be read";
    case ERecordingRefusal::Folder:
        return "is a folder, not a recording";
    case ERecordingRefusal::NotRegularFile:
        return "is not a regular file";
    case ERecordingRefusal::TooShort:
        return "is too short to hold a first video chunk";
    case ERecordingRefusal::NoMemory:
        return "cannot be searched: out of memory";
    case ERecordingRefusal::NoVideo:
        return "holds no stream-0 video chunk where the first one is looked for";
    }
    return "";
}

CRecordingFile::~CRecordingFile() {
    if (m_pFile)
        std::fclose(m_pFile);
}

ERecordingRefusal CRecordingFile::Open(const char* pszPath) {
    if (m_pFile)
        return ERecordingRefusal::AlreadyOpen;
    const ERecordingRefusal refusal = Index(pszPath);
    if (refusal != ERecordingRefusal::None && m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    if (refusal == ERecordingRefusal::None)
        m_Path = pszPath;
    return refusal;
}

void CRecordingFile::Swap(CRecordingFile& other) {
    std::swap(m_pFile, other.m_pFile);
    std::swap(m_Path, other.m_Path);
    std::swap(m_nOpenErrno, other.m_nOpenErrno);
    std::swap(m_llSize, other.m_llSize);
    std::swap(m_llFirstChunkPos, other.m_llFirstChunkPos);
    std::swap(m_llFirstTime, other.m_llFirstTime);
    std::swap(m_llLastTime, other.m_llLastTime);
}

ERecordingRefusal CRecordingFile::CannotOpen() {
    m_nOpenErrno = errno;
    return ERecordingRefusal::CannotOpen;
}

ERecordingRefusal CRecordingFile::Index(const char* pszPath) {
    if (!pszPath) {
        errno = EFAULT;
        return CannotOpen();
    }
    // Opened without waiting, so that a pipe with no writer cannot hold the
    // caller; only what has a size and can be sought in is a recording.
    const int fd = open(pszPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return CannotOpen();
    struct stat st;
    ERecordingRefusal refusal = ERecordingRefusal::None;
    if (fstat(fd, &st) != 0)
        refusal = CannotOpen();
    else if (S_ISDIR(st.st_mode))
        refusal = ERecordingRefusal::Folder;
    else if (!(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)))
        refusal = ERecordingRefusal::NotRegularFile;
    else if (fcntl(fd, F_SETFL, 0) != 0 || !(m_pFile = fdopen(fd, "rb")))
        refusal = CannotOpen();
    if (refusal != ERecordingRefusal::None) {
        close(fd);
        return refusal;
    }
    if (fseeko(m_pFile, 0, SEEK_END) != 0)
        return CannotOpen();
    m_llSize = Tell();
    if (m_llSize < 0)
        return CannotOpen();
    // The search never reads a file's last, short block.
    if (m_llSize < kMinFileSize)
        return ERecordingRefusal::TooShort;
    SeekTo(0);
    const int found = SearchForward(&m_llFirstTime, &m_llFirstChunkPos);
    if (found <= 0)
        return found < 0 ? ERecordingRefusal::NoMemory : ERecordingRefusal::NoVideo;
    // A recording whose end holds no video chunk the backward search can
    // reach reports a length of 0 rather than a negative one.
    m_llLastTime = m_llFirstTime;
    FindLastChunk(&m_llLastTime);
    SeekTo(m_llFirstChunkPos);
    return ERecordingRefusal::None;
}

int CRecordingFile::LengthSeconds() const {
    return SecondsBetween(m_llLastTime, m_llFirstTime);
}

void CRecordingFile::SeekTo(int64_t llOffset) {
    fseeko(m_pFile, off_t(llOffset), SEEK_SET);
}

int64_t CRecordingFile::Tell() const {
    return int64_t(ftello(m_pFile));
}

int CRecordingFile::Read(uint8_t* pBuffer, int nSize) {
    std::clearerr(m_pFile);
    return int(std::fread(pBuffer, 1, size_t(nSize), m_pFile));
}

int64_t CRecordingFile::ShareTarget(float fPercent) const {
    const int64_t step = (m_llSize - m_llFirstChunkPos) / 100;
    return m_llFirstChunkPos + int64_t(double(step) * double(fPercent));
}

int CRecordingFile::FindFirstChunk(int64_t* pTime, int64_t* pOffset) {
    return SearchForward(pTime, pOffset) > 0 ? 1 : 0;
}

int CRecordingFile::SearchForward(int64_t* pTime, int64_t* pOffset) {
    const int64_t start = Tell();
    CSearchBuffer buffer(kForwardBlock);
    uint8_t* buf = buffer.Get();
    if (!buf) {
        SeekTo(start);
        return -1;
    }
    int carried = 0;
    for (int blocks = 0; blocks <= kForwardMaxBlocks; ++blocks) {
        if (std::feof(m_pFile))
            break;
        const int want = kForwardBlock - carried;
        const int got = int(std::fread(buf + carried, 1, size_t(want), m_pFile));
        if (got < want)
            break; // the last, short block of a file is never searched
        int kinds = TAG_VIDEO0;
        // Only tags whose whole header lies in the buffer; the others are
        // carried into the next block.
        const int i = FindChunkTag(buf, 0, kForwardBlock - (kVideoHeaderSize - 8), &kinds);
        if (i >= 0) {
            *pTime = VideoChunkTime(buf + i);
            const int64_t offset = Tell() - got - carried + i;
            *pOffset = offset;
            SeekTo(offset);
            return 1;
        }
        std::memmove(buf, buf + kForwardBlock - kForwardCarry, kForwardCarry);
        carried = kForwardCarry;
    }
    SeekTo(start);
    return 0;
}

int CRecordingFile::FindLastChunk(int64_t* pTime) {
    const int64_t start = Tell();
    fseeko(m_pFile, 0, SEEK_END);
    SearchBackward(Search::LastChunk, pTime);
    SeekTo(start);
    return 1;
}

int CRecordingFile::FindPrevKeyMarker(int64_t* pTime) {
    return SearchBackward(Search::KeyMarker, pTime);
}

// Reads 512-byte blocks going backward from the file position; each window is
// a block followed by the first bytes of the block after it, so a record cut
// by a block boundary is still seen whole. The first match of a window counts.
// The block at the start of the file may be shorter: a record at offset 0
// (the first key frame's marker) is found too.
int CRecordingFile::SearchBackward(Search kind, int64_t* pTime) {
    // A reader that reached the end leaves the indicator set: it must not
    // stop the search.
    std::clearerr(m_pFile);
    const int64_t start = Tell();
    const int keep = kind == Search::LastChunk ? kVideoHeaderSize - 1 : kKeyMarkerSize - 1;
    CSearchBuffer buffer(kBackwardBuf);
    uint8_t* buf = buffer.Get();
    uint8_t carry[kKeyMarkerSize];
    int carried = 0;
    int64_t end = start; // where the next block to search ends
    for (int blocks = 0; buf && end > 0 && blocks <= kBackwardMaxBlocks; ++blocks) {
        const int64_t from = end > kBackwardBlock ? end - kBackwardBlock : 0;
        if (fseeko(m_pFile, off_t(from), SEEK_SET) != 0)
            break;
        const int block = int(std::fread(buf, 1, size_t(end - from), m_pFile));
        if (block != int(end - from))
            break;
        std::memcpy(buf + block, carry, size_t(carried));
        const int window = block + carried;
        int i;
        if (kind == Search::LastChunk) {
            int kinds = TAG_VIDEO0 | TAG_VIDEO1;
            i = FindChunkTag(buf, 0, window - (kVideoHeaderSize - 8), &kinds);
        } else {
            i = FindKeyMarker(buf, 0, window, 1);
        }
        if (i >= 0) {
            *pTime = kind == Search::LastChunk ? VideoChunkTime(buf + i) : KeyMarkerTime(buf + i);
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
