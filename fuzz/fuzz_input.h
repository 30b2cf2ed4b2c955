#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Helpers shared by the fuzz targets.
namespace kavfuzz {

// Block sizes (1 to nMax) drawn from a small generator seeded by the input,
// so that one input always splits the same way.
class CBlockSizes {
public:
    CBlockSizes(uint32_t nSeed, int nMax) : m_nState(nSeed | 1), m_nMax(nMax) {}
    int Next() {
        m_nState = m_nState * 1664525u + 1013904223u;
        // Mostly small blocks, sometimes the largest, so that chunks are cut
        // at every place and the assembly buffer also fills up.
        const uint32_t r = m_nState >> 8;
        return r % 8 == 0 ? m_nMax : int(r % uint32_t(m_nMax)) + 1;
    }
    uint32_t Bits() {
        m_nState = m_nState * 1664525u + 1013904223u;
        return m_nState >> 16;
    }

private:
    uint32_t m_nState;
    int m_nMax;
};

inline uint32_t ReadPrefix32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A file whose contents are replaced for every input: a memfd, reachable by
// path through /proc/self/fd so that code which opens files by name reads it.
class CInputFile {
public:
    CInputFile();
    ~CInputFile();
    // Replaces the contents; false when the write fails.
    bool Write(const uint8_t* pData, size_t nSize);
    const std::string& Path() const { return m_strPath; }

private:
    int m_fd;
    std::string m_strPath;
};

} // namespace kavfuzz
