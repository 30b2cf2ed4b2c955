#include "stream/file_end_watch.h"

#include <sys/stat.h>

bool CFileEndWatch::Ended(std::FILE* pFile, int64_t llReadPos) {
    if (!pFile)
        return true;
    if (llReadPos < m_llSize && m_Clock.NowUs() - m_llLooked < kLookUs)
        return false;
    struct stat st = {};
    if (fstat(fileno(pFile), &st) != 0)
        return true;
    return EndedAtSize(int64_t(st.st_size), llReadPos);
}

bool CFileEndWatch::EndedAtSize(int64_t llSize, int64_t llReadPos) {
    const int64_t now = m_Clock.NowUs();
    m_llLooked = now;
    if (llSize != m_llSize) {
        m_llSize = llSize;
        m_llSince = now;
    }
    return llReadPos >= llSize && now - m_llSince >= kStillUs;
}
