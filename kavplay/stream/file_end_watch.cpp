#include "stream/file_end_watch.h"

#include "platform/clock.h"

#include <sys/stat.h>

bool CFileEndWatch::Ended(std::FILE* pFile, int nReadPos) {
    if (!pFile)
        return true;
    struct stat st = {};
    if (fstat(fileno(pFile), &st) != 0)
        return true;
    const int64_t now = MonotonicMicros();
    const int64_t size = int64_t(st.st_size);
    if (size != m_llSize) {
        m_llSize = size;
        m_llSince = now;
    }
    return nReadPos >= size && now - m_llSince >= kStillUs;
}
