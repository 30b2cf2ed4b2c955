#pragma once

#include "engine/sound_device.h"
#include "engine/sound_timeline.h"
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
// Each chunk of sound takes its time from the frames around it (see
// CSoundTimeline). Its place on the output is where its picture is due, by the
// due time of the latest picture shown at pace; a chunk that follows on is
// queued behind the one before while that place lies within kSlackUs of the
// queue's end.
class CSoundSync final : public IMonotonicClock {
public:
    // Sound is moved only when it is further than this from its picture.
    static constexpr int64_t kSlackUs = 20000;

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
    CSoundTimeline m_Timeline;
    // The latest picture shown at pace and when it was due.
    bool m_bAnchored = false;
    int64_t m_llAnchorStamp = 0;
    int64_t m_llAnchorDue = 0;
};
