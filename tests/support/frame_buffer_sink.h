#pragma once

#include "engine/chunk_sink.h"
#include "engine/frame_buffer.h"

#include <cstdint>

// Takes what the chunk scanner hands over as the engine does, without one:
// video chunks into a frame buffer of its own, sound chunks counted.
class CFrameBufferSink : public IChunkSink {
public:
    static constexpr int kAreaSize = 4194304;

    CFrameBufferSink() { m_Frames.Alloc(kAreaSize); }

    int WaitingFrames() const override { return m_Frames.GetFrameCount(); }
    int PutVideo(const uint8_t* pChunk, int nSize, int64_t llTime) override {
        return m_Frames.PutFrame(pChunk, nSize, pChunk, uint32_t(llTime),
                                 uint32_t(uint64_t(llTime) >> 32));
    }
    int PutAudio(const uint8_t* /*pChunk*/, int /*nSize*/) override {
        ++m_nAudioChunks;
        return 1;
    }

    CFrameBuffer& Frames() { return m_Frames; }
    int AudioChunks() const { return m_nAudioChunks; }

private:
    CFrameBuffer m_Frames;
    int m_nAudioChunks = 0;
};
