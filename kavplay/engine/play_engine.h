#pragma once

#include "engine/frame_buffer.h"

#include <cstdint>

// The presentation half of one playback: holds the compressed frames that the
// reader puts in and takes the audio chunks it finds.
class CPlayEngine {
public:
    static constexpr int kFrameBufferSize = 4194304;

    CPlayEngine() = default;
    CPlayEngine(const CPlayEngine&) = delete;
    CPlayEngine& operator=(const CPlayEngine&) = delete;
    virtual ~CPlayEngine() = default;

    // Gives the frame buffer its area: 1, or 0 when it cannot be had.
    int AllocBuffers();
    // Takes one whole audio chunk, header included, in file order.
    int InputAudio(const uint8_t* pData, int nLen);

    CFrameBuffer m_FrameBuffer;
};
