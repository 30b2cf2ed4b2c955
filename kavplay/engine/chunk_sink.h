#pragma once

#include <cstdint>

// Where the chunk scanner hands the whole chunks it finds during playback.
// The scanner knows nothing else of what plays them, so that it can be
// driven, and tested, with any sink.
class IChunkSink {
public:
    virtual ~IChunkSink() = default;

    // Video frames stored and not yet taken; may be a step old.
    virtual int WaitingFrames() const = 0;
    // Stores one whole video chunk (header included) stamped llTime: 1, or 0
    // when it cannot be stored (then it is lost).
    virtual int PutVideo(const uint8_t* pChunk, int nSize, int64_t llTime) = 0;
    // Hands over one whole audio chunk (header included): 1, or 0 when it
    // was refused.
    virtual int PutAudio(const uint8_t* pChunk, int nSize) = 0;
};
