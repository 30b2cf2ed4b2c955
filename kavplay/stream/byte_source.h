#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

// Where a chunk reader takes its bytes from: a file, or a stream such as
// standard input that cannot be positioned.
class CByteSource {
public:
    virtual ~CByteSource() = default;
    // Up to nSize bytes into pBuffer; fewer only at the end or on an error.
    virtual size_t Read(uint8_t* pBuffer, size_t nSize) = 0;
    virtual bool Failed() const = 0;
    // Goes on reading at an offset from the start; false where that cannot be done.
    virtual bool Seek(int64_t /*llOffset*/) { return false; }
};

// A file, which stays the caller's, read from where it stands.
class CFileSource : public CByteSource {
public:
    explicit CFileSource(std::FILE* pFile) : m_pFile(pFile) {}
    size_t Read(uint8_t* pBuffer, size_t nSize) override {
        return std::fread(pBuffer, 1, nSize, m_pFile);
    }
    bool Failed() const override { return std::ferror(m_pFile) != 0; }
    bool Seek(int64_t llOffset) override {
        std::clearerr(m_pFile);
        return fseeko(m_pFile, off_t(llOffset), SEEK_SET) == 0;
    }

private:
    std::FILE* m_pFile;
};
