#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Where the walker takes its bytes from: a file read from its start, or
// standard input with bytes already looked at in front.
class CByteSource {
public:
    virtual ~CByteSource() = default;
    // Up to nSize bytes into pBuffer; fewer only at the end or on an error.
    virtual size_t Read(uint8_t* pBuffer, size_t nSize) = 0;
    virtual bool Failed() const = 0;
};

class CFileSource : public CByteSource {
public:
    explicit CFileSource(std::FILE* pFile) : m_pFile(pFile) {}
    size_t Read(uint8_t* pBuffer, size_t nSize) override {
        return std::fread(pBuffer, 1, nSize, m_pFile);
    }
    bool Failed() const override { return std::ferror(m_pFile) != 0; }

private:
    std::FILE* m_pFile;
};

// What a pass of the playback scanner over a whole recording meets, in file
// order. Every byte is reported once: in a chunk, a key-frame marker, a false
// tag, as unclaimed, or as the cut-off last chunk.
class CChunkVisitor {
public:
    virtual ~CChunkVisitor() = default;
    // A whole video or audio chunk, header included, at file offset llPos.
    // False stops the walk.
    virtual bool OnChunk(const uint8_t* pChunk, int nSize, int64_t llPos) = 0;
    // A key-frame marker between chunks (28 bytes). False stops the walk.
    virtual bool OnKeyMarker(const uint8_t* /*pMarker*/, int64_t /*llPos*/) { return true; }
    // A tag whose sizes are out of bounds: the scanner skips nSkipped bytes.
    virtual void OnFalseTag(const uint8_t* /*pTag*/, int /*nSkipped*/, int64_t /*llPos*/) {}
    // Bytes between chunks that are neither a chunk nor a marker.
    virtual void OnUnclaimed(int64_t /*nBytes*/) {}
    // The last chunk is cut off by the end of the bytes after nBytes.
    virtual void OnTruncated(int64_t /*nBytes*/) {}
};

enum class WalkResult { Done, Stopped, ReadError };

// Walks every chunk of the source from where it stands to its end, reading in
// bounded blocks. Holds one buffer of the largest chunk plus one block.
WalkResult WalkChunks(CByteSource& source, CChunkVisitor& visitor);
