#include "engine/play_engine.h"

int CPlayEngine::AllocBuffers() {
    return m_FrameBuffer.Alloc(kFrameBufferSize);
}

int CPlayEngine::InputAudio(const uint8_t* /*pData*/, int /*nLen*/) {
    return 1;
}
