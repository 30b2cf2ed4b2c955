#pragma once

#include "kavsound.h"
#include "stream/chunk_format.h"
#include "stream/stream_demux.h"

#include <cstdint>

// What one reader pass may feed. A pass tops the frame buffer up to the mark
// of waiting frames, reading as many blocks as that takes, so that the reader
// keeps up whatever the bitrate; the blocks of one pass are bounded by the
// assembly buffer, so that one pass never holds the lock for long. At slow
// rates a pass feeds one frame, and only when none waits; every single step
// feeds exactly one: the pictures then come at the reader's pace, whatever
// the frames' sizes.
//
// The sound of the frames read ahead goes to the sound queue at once, so the
// frames waiting are also bounded by time: their sound must fit the queue
// (KV_SOUND_MAX_DELAY_MS) with room for the frame being read, a device period
// and the sound placed up to 20 ms off its frame, or it would be dropped (the
// pictures keep the output's clock, so no drift between the two adds up).
struct CReaderBudget {
    // Blocks of a pass are read only while fewer frames than this wait.
    static constexpr int kWaitingMark = 10;
    static constexpr int64_t kSoundLeadUs = (KV_SOUND_MAX_DELAY_MS - 250) * 1000;
    static constexpr int kMaxBlocks = kMaxVideoChunk / kReadBlockSize + 1;

    const int nWaiting;   // frames the frame buffer may hold after the pass
    const int nFrames;    // video frames the pass may put, CStreamDemux::kNoAllowance: any
    const int nMaxBlocks; // blocks it may read

    // A pass at this rate with frames llIntervalUs apart.
    static CReaderBudget ForRate(int nPlayRate, int64_t llIntervalUs) {
        if (nPlayRate < 0)
            return {1, 1, kMaxBlocks};
        return {WaitingFor(llIntervalUs), CStreamDemux::kNoAllowance, kMaxBlocks};
    }
    // The frames that may wait: the mark, fewer where their sound would not
    // fit the sound queue, at least two.
    static int WaitingFor(int64_t llIntervalUs) {
        if (llIntervalUs <= 0 || llIntervalUs * kWaitingMark <= kSoundLeadUs)
            return kWaitingMark;
        const int64_t n = kSoundLeadUs / llIntervalUs;
        return n < 2 ? 2 : int(n);
    }
    static CReaderBudget OneFrame() { return {kWaitingMark, 1, kMaxBlocks}; }
    // Until the first picture is shown one frame is put a pass and at most
    // two wait (the second is there for its time when the first is shown):
    // the sound that the first picture clears is then only what came with
    // them, and the sound read ahead with the frames after them is kept.
    static CReaderBudget BeforeFirstPicture() { return {2, 1, kMaxBlocks}; }
};
