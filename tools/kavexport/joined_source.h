#pragma once

#include "stream/byte_source.h"

#include <cstdint>
#include <string>
#include <vector>

// A byte range of a recording: from llBegin up to llEnd (-1: its end).
struct SSourceRange {
    std::string path;
    int64_t llBegin = 0;
    int64_t llEnd = -1;
};

// Byte ranges of recordings read one after another as one recording. Each
// range should begin and end where chunks do, so that no chunk is made of
// the bytes of two files.
class CJoinedSource : public CByteSource {
public:
    CJoinedSource() = default;
    ~CJoinedSource() override;
    CJoinedSource(const CJoinedSource&) = delete;
    CJoinedSource& operator=(const CJoinedSource&) = delete;

    // Opens every file and fixes the ranges' ends; false with the errno of
    // the file that cannot be opened (*pFailedPath names it).
    bool Open(const std::vector<SSourceRange>& ranges, std::string* pFailedPath);
    // The bytes of all ranges.
    int64_t Size() const { return m_llSize; }

    size_t Read(uint8_t* pBuffer, size_t nSize) override;
    bool Failed() const override { return m_bFailed; }
    bool Seek(int64_t llOffset) override;

private:
    struct SPiece {
        int nFd;
        int64_t llBegin; // in the file
        int64_t llStart; // in the joined bytes
        int64_t llSize;
    };
    std::vector<SPiece> m_Pieces;
    int64_t m_llSize = 0;
    int64_t m_llPos = 0;
    bool m_bFailed = false;
};
