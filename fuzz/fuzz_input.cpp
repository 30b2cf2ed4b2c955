#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace kavfuzz {

CInputFile::CInputFile() : m_fd(memfd_create("kavfuzz", 0)) {
    if (m_fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    m_strPath = "/proc/self/fd/" + std::to_string(m_fd);
}

CInputFile::~CInputFile() {
    close(m_fd);
}

bool CInputFile::Write(const uint8_t* pData, size_t nSize) {
    if (ftruncate(m_fd, 0) != 0)
        return false;
    size_t nDone = 0;
    while (nDone < nSize) {
        const ssize_t n = pwrite(m_fd, pData + nDone, nSize - nDone, off_t(nDone));
        if (n <= 0)
            return false;
        nDone += size_t(n);
    }
    return true;
}

} // namespace kavfuzz
