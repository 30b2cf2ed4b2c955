#include "engine/sound_output.h"

#include "kavsound_clock.h"

CSoundOutput::~CSoundOutput() {
    CloseHandle();
}

int CSoundOutput::Open() {
    if (m_hAudio)
        return 0;
    const KV_SOUND_HANDLE h = KV_OpenKavsound();
    if (!h)
        return 0;
    m_hAudio = h;
    return 1;
}

int CSoundOutput::Close() {
    if (!m_hAudio)
        return 0;
    CloseHandle();
    return 1;
}

void CSoundOutput::CloseHandle() {
    // Taken out first: the reader and render threads go on handing chunks to
    // whatever m_hAudio holds, and the sound library ignores a closed handle.
    const KV_SOUND_HANDLE h = m_hAudio.exchange(0);
    if (h)
        KV_CloseKavsound(h);
}

int CSoundOutput::GetVolume() const {
    return KV_KavsoundGetVolume(m_hAudio);
}

int CSoundOutput::Clear() {
    m_Sync.Restart();
    return KV_KavsoundClear(m_hAudio);
}

bool CSoundOutput::Clock(int64_t* pNowUs, int64_t* pEndUs) const {
    return KV_KavsoundGetClock(m_hAudio, pNowUs, pEndUs) != 0;
}

int64_t CSoundOutput::ChunkUs(const uint8_t* pChunk, int nSize) const {
    return KV_KavsoundChunkUs(pChunk, nSize);
}

int CSoundOutput::Queue(const uint8_t* pChunk, int nSize) {
    return KV_InputAudioBuffer(m_hAudio, pChunk, nSize);
}

int CSoundOutput::QueueAt(const uint8_t* pChunk, int nSize, int64_t llAtUs) {
    return KV_InputAudioBufferAt(m_hAudio, pChunk, nSize, llAtUs);
}
