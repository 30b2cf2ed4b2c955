#pragma once

#include "base/little_endian.h"

#include <cstdint>
#include <cstring>

// Byte layout of the three record kinds of a recording (all little-endian):
// video chunk  "?0dcH264" | u32 length | u16 extra | 2 unread | i64 time | body
// audio chunk  "?3wb" | u16 coding | u16 body length | body
// key marker   00 00 00 01 "88dcH264" "00dc" | 4 unread | i64 time
// where '?' is any byte from '0' to '@'. The player passes audio chunks on
// whole; only the sound library reads their coding.

constexpr int TAG_VIDEO0 = 1;
constexpr int TAG_VIDEO1 = 2;
constexpr int TAG_AUDIO = 4;

constexpr int kVideoHeaderSize = 24;
constexpr int kAudioHeaderSize = 8;
constexpr int kKeyMarkerSize = 28;
constexpr int kVideoTimeOffset = 16;
constexpr int kMarkerTimeOffset = 20;
constexpr int kMaxVideoChunk = 512000;
constexpr int kMaxAudioChunk = 102400;

// Playback reads a recording in blocks of this size and puts whole chunks
// together in a buffer of kMaxVideoChunk bytes.
constexpr int kReadBlockSize = 10240;
// Video chunks up to this size are put together wherever the read blocks
// fall; a larger one is lost when the block that completes it no longer fits.
constexpr int kMaxSafeVideoChunk = kMaxVideoChunk - kReadBlockSize;

// The first byte of every tag: '0' to '@'.
inline bool IsTagLead(uint8_t c) {
    return c >= '0' && c <= '@';
}

// What the tag at p (found by FindChunkTag) is.
inline bool IsVideoTag(const uint8_t* p) {
    return p[3] == 'c';
}
// The video stream of a video tag: 0 or 1.
inline int VideoStreamOf(const uint8_t* p) {
    return p[1] - '0';
}
inline bool IsStream0Video(const uint8_t* p) {
    return IsVideoTag(p) && VideoStreamOf(p) == 0;
}
// The kind flag of the tag at p.
inline int KindOfTag(const uint8_t* p) {
    return !IsVideoTag(p) ? TAG_AUDIO : VideoStreamOf(p) == 0 ? TAG_VIDEO0 : TAG_VIDEO1;
}
inline int64_t VideoChunkTime(const uint8_t* p) {
    return ReadLE64(p + kVideoTimeOffset);
}
inline int64_t KeyMarkerTime(const uint8_t* p) {
    return ReadLE64(p + kMarkerTimeOffset);
}
// A key marker (28 bytes at p) of video stream 0.
inline bool IsStream0KeyMarker(const uint8_t* p) {
    return std::memcmp(p + 12, "00dc", 4) == 0;
}

// Whole size of the video chunk whose header starts at p, as a signed 32-bit
// sum (so a huge length comes out negative).
inline int VideoChunkSize(const uint8_t* p) {
    return int(uint32_t(ReadLE32(p + 8)) + ReadLE16(p + 12) + uint32_t(kVideoHeaderSize));
}

inline int AudioChunkSize(const uint8_t* p) {
    return ReadLE16(p + 6) + kAudioHeaderSize;
}

// The sound coding (KV_SOUND_ALAW or KV_SOUND_MULAW) that the audio chunk at p asks for.
inline int AudioCoding(const uint8_t* p) {
    return ReadLE16(p + 4);
}

// What the chunk scanner makes of a tag that FindChunkTag found.
enum class ChunkVerdict {
    Whole,   // the whole chunk lies in the bytes at hand; *pSize is its size
    Partial, // its header or body goes on past the bytes at hand
    False,   // its sizes are out of bounds: a false match, skip *pSize bytes
};

// Judges the tag at p, with `avail` bytes (at least 8) readable from p on.
// Video chunks may be at most 512000 bytes and audio chunks 102400; a video
// chunk whose sizes add up to less than its header (the 32-bit sum wrapped)
// is a false match too.
ChunkVerdict JudgeChunk(const uint8_t* p, int avail, int* pSize);

// Offset of the first video or audio tag at or after `from` whose 8 bytes lie
// before `end`, or -1. With pKinds null any tag counts; otherwise only tags
// whose kind flag is set in *pKinds, and *pKinds becomes that one flag.
int FindChunkTag(const uint8_t* pBytes, int from, int end, int* pKinds);

// Offset of the first key-frame marker at or after `from` whose 28 bytes lie
// before `end`, or -1. With needStream0 nonzero its bytes 12..15 must be "00dc".
int FindKeyMarker(const uint8_t* pBytes, int from, int end, int needStream0);
