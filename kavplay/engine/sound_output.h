#pragma once

#include "engine/sound_device.h"
#include "engine/sound_sync.h"
#include "kavsound.h"

#include <atomic>
#include <cstdint>

// The sound library's handle of one playback and the calls made on it. The
// caller's thread opens and closes it while the reader and render threads
// hand it chunks and clear it; the sound library ignores a closed or zero
// handle, so those calls need no lock. Its clock is the one the pictures are
// paced by (see CSoundSync).
class CSoundOutput final : public ISoundDevice {
public:
    CSoundOutput() : m_Sync(*this) {}
    CSoundOutput(const CSoundOutput&) = delete;
    CSoundOutput& operator=(const CSoundOutput&) = delete;
    ~CSoundOutput() override;

    // Caller's thread. Opens the sound: 1, or 0 when it is open already or
    // the sound library gives no handle.
    int Open();
    // Caller's thread. Closes an open sound: 1, or 0 when none was open.
    int Close();
    // Caller's thread. Closes whatever handle is held and marks the sound
    // closed; safe when none is.
    void CloseHandle();
    // Any thread. The sound is open.
    bool IsOpen() const { return m_hAudio.load() != 0; }
    // The sound library's volume of the handle (its answer for none).
    int GetVolume() const;
    // Any thread. Drops the sound queued and not yet played: the library's result.
    int Clear();
    // Reader thread. Hands over one whole audio chunk, header included, at
    // its place: the library's result (0 when refused, or with no sound open).
    int Put(const uint8_t* pChunk, int nSize) { return m_Sync.Put(pChunk, nSize); }

    // The clock pictures and sound share, and what places the sound on it.
    CSoundSync& Sync() { return m_Sync; }
    const IMonotonicClock& PacingClock() const { return m_Sync; }

    bool Clock(int64_t* pNowUs, int64_t* pEndUs) const override;
    int64_t ChunkUs(const uint8_t* pChunk, int nSize) const override;
    int Queue(const uint8_t* pChunk, int nSize) override;
    int QueueAt(const uint8_t* pChunk, int nSize, int64_t llAtUs) override;

private:
    std::atomic<KV_SOUND_HANDLE> m_hAudio{0};
    CSoundSync m_Sync;
};
