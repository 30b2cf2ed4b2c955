#include "engine/sound_sync.h"

#include "base/stamp_math.h"

#include <algorithm>

CSoundSync::CSoundSync(ISoundDevice& device, const IMonotonicClock& wall)
    : m_Device(device), m_Wall(wall), m_llLast(wall.NowUs()) {}

int64_t CSoundSync::NowUs() const {
    std::lock_guard<std::mutex> lock(m_csSync);
    int64_t now, end;
    return NowLocked(&now, &end);
}

// Reads the source; on a change of source the base moves so that the clock
// goes on from where it stood.
int64_t CSoundSync::NowLocked(int64_t* pDeviceNow, int64_t* pDeviceEnd) const {
    const bool onDevice = m_Device.Clock(pDeviceNow, pDeviceEnd);
    const int64_t source = onDevice ? *pDeviceNow : m_Wall.NowUs();
    if (onDevice != m_bOnDevice) {
        m_bOnDevice = onDevice;
        m_llBase = m_llLast - source;
    }
    m_llLast = std::max(m_llLast, m_llBase + source);
    return m_llLast;
}

void CSoundSync::NoteVideo(int64_t llTime) {
    std::lock_guard<std::mutex> lock(m_csSync);
    m_Timeline.NoteVideo(llTime);
}

void CSoundSync::NoteShown(int64_t llStamp, int64_t llDueUs, bool bAtPace) {
    std::lock_guard<std::mutex> lock(m_csSync);
    m_bAnchored = bAtPace;
    m_llAnchorStamp = llStamp;
    m_llAnchorDue = llDueUs;
}

void CSoundSync::Restart() {
    std::lock_guard<std::mutex> lock(m_csSync);
    m_Timeline.Restart();
    m_bAnchored = false;
}

int CSoundSync::Put(const uint8_t* pChunk, int nSize) {
    const int64_t length = m_Device.ChunkUs(pChunk, nSize);
    std::lock_guard<std::mutex> lock(m_csSync);
    CSoundTimeline::SChunkTime time;
    if (length <= 0 || !m_Timeline.Next(length, &time))
        return m_Device.Queue(pChunk, nSize);
    int64_t now, end;
    NowLocked(&now, &end);
    if (!m_bOnDevice || !m_bAnchored)
        return m_Device.Queue(pChunk, nSize);
    const int64_t place =
        StampDiff(StampAdd(m_llAnchorDue, StampDiff(time.llStamp, m_llAnchorStamp)), m_llBase);
    // A place already played means the pictures stood still (paused, or no
    // frame came): the chunk follows what is queued.
    if (place >= now && (time.bAnew || end - place > kSlackUs || place - end > kSlackUs))
        return m_Device.QueueAt(pChunk, nSize, place);
    return m_Device.Queue(pChunk, nSize);
}
