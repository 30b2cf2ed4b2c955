#pragma once

#include <cstdint>

// The sound output as the pictures' clock sees it. Times are microseconds on
// the output's own clock, which runs at the device's rate (see
// kavsound_clock.h).
class ISoundDevice {
public:
    virtual ~ISoundDevice() = default;

    // Any thread. The output clock now and where the sound queued now ends:
    // true, or false (outputs untouched) while no output runs.
    virtual bool Clock(int64_t* pNowUs, int64_t* pEndUs) const = 0;
    // How long one whole chunk plays; 0 for a chunk the output would refuse.
    virtual int64_t ChunkUs(const uint8_t* pChunk, int nSize) const = 0;
    // Reader thread. Queues a chunk behind what is queued: 1, or 0 when refused.
    virtual int Queue(const uint8_t* pChunk, int nSize) = 0;
    // Reader thread. Queues a chunk to start at llAtUs (silence before it,
    // or the queued sound from there on dropped): 1, or 0 when refused.
    virtual int QueueAt(const uint8_t* pChunk, int nSize, int64_t llAtUs) = 0;
};
