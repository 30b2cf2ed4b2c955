/* kavsound: decodes G.711 audio chunks and plays them on the default audio
 * output (SDL2), one output device per open handle.
 *
 * Chunks are handed in whole, as they appear in a recording: an 8-byte header,
 * then the body.
 *
 *   offset 0  1 byte   '0' (0x30) to '@' (0x40)
 *   offset 1  3 bytes  "3wb"
 *   offset 4  2 bytes  coding, unsigned 16-bit little-endian:
 *                      KV_SOUND_ALAW (0) or KV_SOUND_MULAW (1); other values
 *                      are refused
 *   offset 6  2 bytes  body length n, unsigned 16-bit little-endian
 *   offset 8  n bytes  G.711 code bytes (ITU-T G.711), one per sample,
 *                      8000 samples per second, mono
 *
 * A body may have any length; kavmux writes 160-byte bodies (20 ms). Decoded
 * sound waits in a queue of at most KV_SOUND_MAX_DELAY_MS: when chunks arrive
 * faster than they play, the oldest queued sound is dropped, so the output
 * never lags the input by much more than that.
 *
 * Handles are small numbers from a table of the library's (never addresses);
 * 0 means none and is accepted by every call, which then does nothing. A
 * closed handle is not given out again soon, so a late call with it does
 * nothing either. Every call may be made from any thread at any time, also
 * while another thread closes the same handle. Nothing is printed. */
#ifndef KAVSOUND_H
#define KAVSOUND_H

#include <stdint.h>

#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define KV_SOUND_CALL __stdcall
#else
#define KV_SOUND_CALL
#endif

#define KV_SOUND_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* One open decoder with its output device; 0 means none. */
typedef uint32_t KV_SOUND_HANDLE;

#define KV_SOUND_ALAW 0
#define KV_SOUND_MULAW 1

/* Upper bound of the queued sound, in milliseconds. */
#define KV_SOUND_MAX_DELAY_MS 500

/* Opens the default audio output and starts it (silent until chunks arrive).
 * Returns the handle, or 0 when there is no audio output (no sound server or
 * card, an unknown SDL_AUDIODRIVER), when 64 handles are open already, or when
 * memory runs out. */
KV_SOUND_API KV_SOUND_HANDLE KV_SOUND_CALL KV_OpenKavsound(void);

/* Checks one whole chunk of nLen bytes (tag, coding, and body length + 8 ==
 * nLen), decodes it and queues it behind what is queued. Returns 1 when
 * queued, 0 for an unknown handle or a chunk that does not check, which then
 * changes nothing. */
KV_SOUND_API int KV_SOUND_CALL KV_InputAudioBuffer(KV_SOUND_HANDLE hSound,
                                                   const unsigned char* pData, int nLen);

/* Drops all queued sound at once; the output is silent until the next chunk.
 * Returns 1, or 0 for an unknown handle. */
KV_SOUND_API int KV_SOUND_CALL KV_KavsoundClear(KV_SOUND_HANDLE hSound);

/* The level of what the output played last: the peak magnitude of the
 * samples it took in its latest period (about 32 ms), 0 (silence) to 100
 * (full scale). 0 for an unknown handle. */
KV_SOUND_API int KV_SOUND_CALL KV_KavsoundGetVolume(KV_SOUND_HANDLE hSound);

/* Stops the output and frees the handle; sound still queued is dropped.
 * Returns 1, or 0 for an unknown handle. */
KV_SOUND_API int KV_SOUND_CALL KV_CloseKavsound(KV_SOUND_HANDLE hSound);

#ifdef __cplusplus
}
#endif

#endif
