/* kavsound's output clock and placed input: a seam beside the five calls of
 * kavsound.h for a player that keeps its pictures on the sound's clock and
 * puts each chunk where its time says.
 *
 * The output clock counts microseconds of sound the output device has played
 * since the handle was opened, at the device's own rate, silence it played
 * while the queue was dry included: a device whose crystal runs 0.3% fast
 * counts 1.003 s a second. It moves on smoothly between the device's periods
 * and never goes back. A sample queued to end at E on this clock has been
 * played when the clock reads E. */
#ifndef KAVSOUND_CLOCK_H
#define KAVSOUND_CLOCK_H

#include "kavsound.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Environment variable read when an output opens: a number e from -0.05 to
 * 0.05 makes its device take sound from the queue at (1 + e) times the rate
 * (an output that runs fast or slow against the wall clock, for tests);
 * missing, malformed or out of range: 0. */
#define KV_SOUND_RATE_ERROR_ENV "KAVSOUND_RATE_ERROR"

/* The output clock now and the clock's time at which the sound queued now
 * ends, both in microseconds: 1, or 0 (outputs untouched) for an unknown
 * handle or while the device is not running (before its first period, or
 * when it has taken none for four periods). Any thread. */
KV_SOUND_API int KV_SOUND_CALL KV_KavsoundGetClock(KV_SOUND_HANDLE hSound, int64_t* pllNowUs,
                                                   int64_t* pllEndUs);

/* How long one whole chunk plays, in microseconds; 0 for a chunk that
 * KV_InputAudioBuffer would refuse. Needs no handle. */
KV_SOUND_API int64_t KV_SOUND_CALL KV_KavsoundChunkUs(const unsigned char* pData, int nLen);

/* Queues a chunk as KV_InputAudioBuffer does, but to start at llAtUs on the
 * output clock: silence fills the queue up to there, or the queued sound
 * from there on is dropped (all of it when llAtUs has been played already).
 * Returns 1 when queued, 0 for an unknown handle or a chunk that does not
 * check, which then changes nothing. */
KV_SOUND_API int KV_SOUND_CALL KV_InputAudioBufferAt(KV_SOUND_HANDLE hSound,
                                                     const unsigned char* pData, int nLen,
                                                     int64_t llAtUs);

#ifdef __cplusplus
}
#endif

#endif
