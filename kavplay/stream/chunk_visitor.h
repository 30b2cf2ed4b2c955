#pragma once

#include "stream/chunk_reader.h"

#include <cstdint>

// What a whole pass of the chunk reader meets, for code that takes it as
// calls. Every byte is reported once: in a chunk, a key-frame marker, a false
// tag, as unclaimed, or as the cut-off last chunk.
class CChunkVisitor {
public:
    virtual ~CChunkVisitor() = default;
    // A whole video or audio chunk, header included, at offset llPos.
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

// Reads the source from where it stands to its end and reports what it holds.
WalkResult WalkChunks(CByteSource& source, CChunkVisitor& visitor);
