#pragma once

#include "engine/sound_device.h"
#include "platform/clock.h"

#include <cstdint>
#include <mutex>

// One clock for pictures and sound. While an output runs, the render thread
// paces its pictures by the output's clock: a device runs a few tenths of a
// percent fast or slow against the wall clock, and pictures that followed
// the wall clock would leave the sound's queue to fill up (sound dropped) or
// run dry over a long recording. Pacing the pictures by the sound, as players
// commonly do, keeps both at the device's rate for any length and needs no
// resampling; pictures run that fraction of a percent off the wall clock
// instead, which nobody sees. Without an output the clock is the wall clock;
// it changes over without a jump and never goes back.
//
// Chunks of sound carry no stamp: each takes its time from the frames around
// it. A chunk follows the one before it, unless the video found before it in
// the file lies further on (the sound had a gap) or far behind (the stamps
// went back): it then starts at that frame's stamp, and once the next frame is
// found, at the latest start that lets the chunks found between the two end
// before it (recorders write sound before the frames that come after its
// time), so that sound after a gap is placed within a chunk of its time
// whatever the frame rate. Its place on the output is
// where its picture is due, by the due time of the latest picture shown; a
// chunk that follows on is queued behind the one before while that place lies
// within kSlackUs of the queue's end.
class CSoundSync final : public IMonotonicClock {
public:
    // Sound is moved only when it is further than this from its picture.
    static constexpr int64_t kSlackUs = 20000;
    // Sound further ahead of the video than this starts at the video's stamp.
    static constexpr int64_t kMaxAheadUs = 1500000;

    explicit CSoundSync(ISoundDevice& device, const IMonotonicClock& wall = RealMonotonicClock());
    CSoundSync(const CSoundSync&) = delete;
    CSoundSync& operator=(const CSoundSync&) = delete;

    // Any thread. The pacing clock: the output's while one runs, else the wall's.
    int64_t NowUs() const override;
    // Reader thread. A video chunk stamped llTime was found in the file.
    void NoteVideo(int64_t llTime);
    // Render thread. The picture stamped llStamp was due at llDueUs on this
    // clock; bAtPace: pictures are shown at their stamps' pace (no fast rate).
    void NoteShown(int64_t llStamp, int64_t llDueUs, bool bAtPace);
    // Any thread. The queued sound was dropped, or the pictures jumped: times
    // are found anew.
    void Restart();
    // Reader thread. Hands a chunk to the device at its place: the device's answer.
    int Put(const uint8_t* pChunk, int nSize);

private:
    int64_t NowLocked(int64_t* pDeviceNow, int64_t* pDeviceEnd) const;

    ISoundDevice& m_Device;
    const IMonotonicClock& m_Wall;
    mutable std::mutex m_csSync;
    // The clock: base + the source's time; the source is the device while it runs.
    mutable bool m_bOnDevice = false;
    mutable int64_t m_llBase = 0;
    mutable int64_t m_llLast;
    // The sound's time line: where the next chunk follows on, the latest video.
    bool m_bStamped = false;
    int64_t m_llNextStamp = 0;
    // The chunks since the time line started anew, until the next video:
    // their start and length; then whether the next chunk is placed anew.
    bool m_bRunOpen = false;
    int64_t m_llRunStamp = 0;
    int64_t m_llRunLength = 0;
    bool m_bPlaceNext = false;
    bool m_bVideo = false;
    int64_t m_llVideo = 0;
    // The latest picture shown at pace and when it was due.
    bool m_bAnchored = false;
    int64_t m_llAnchorStamp = 0;
    int64_t m_llAnchorDue = 0;
};
