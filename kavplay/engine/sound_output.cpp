#include "engine/sound_output.h"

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

int CSoundOutput::Clear() const {
    return KV_KavsoundClear(m_hAudio);
}

int CSoundOutput::Put(const uint8_t* pChunk, int nSize) const {
    return KV_InputAudioBuffer(m_hAudio, pChunk, nSize);
}
