/* kavsound's counters of what went wrong between the decoder's queue and the
 * output device: a diagnostic seam beside the five calls of kavsound.h, read
 * by tests and benchmarks. Nothing of the player calls it. */
#ifndef KAVSOUND_COUNTERS_H
#define KAVSOUND_COUNTERS_H

#include "kavsound.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KV_SOUND_COUNTERS {
    /* Samples thrown away because the queue held KV_SOUND_MAX_DELAY_MS
     * already when they came (the oldest queued ones go first). Samples
     * dropped by KV_KavsoundClear or by closing are not counted. */
    uint64_t ullDroppedSamples;
    /* Device periods that found the queue short while sound was flowing: the
     * queue had been fed since it was opened or last cleared, and ran dry
     * before the period was full. One count per short period. */
    uint64_t ullUnderruns;
    /* Samples the device has taken from the queue. */
    uint64_t ullPlayedSamples;
    /* Samples the devices have played, silence while dry included: what an
     * output has written when it writes to a file (SDL's disk driver). */
    uint64_t ullDeviceSamples;
} KV_SOUND_COUNTERS;

/* Copies the counters, summed over every output the process has opened since
 * the library was loaded (0 then), into *pCounters: 1, or 0 for a null
 * pointer. Handles are not named: a player keeps its own to itself, and a
 * reader compares two readings around what it watches. Any thread, any time. */
KV_SOUND_API int KV_SOUND_CALL KV_KavsoundGetCounters(KV_SOUND_COUNTERS* pCounters);

#ifdef __cplusplus
}
#endif

#endif
