#include "recording_output.h"

#include "base/stamp_math.h"
#include "recording_writer.h"
#include "stream/chunk_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Records of one kind held back while waiting for the other kind; past this
// the streams are too far apart in the input and are written as they come.
constexpr size_t kMaxQueued = 1000;

// The video record of a frame: a key-frame marker (key frames only), then its
// chunk, every stamp llTime.
std::vector<uint8_t> VideoRecord(const std::vector<uint8_t>& unit, int64_t llTime, bool bKey,
                                 int nStream) {
    std::vector<uint8_t> record;
    if (bKey)
        recwriter::AppendKeyMarker(record, llTime, nStream == 0);
    recwriter::AppendVideo(record, unit.data(), uint32_t(unit.size()), llTime, nStream);
    return record;
}

// Where the player's tag search finds a tag or key marker in a video record
// other than the record's own, among the bytes of its stamps: the lowest
// stamp byte that the one covering the highest bytes covers, or -1 when
// there is none. The scanner walks a marker's bytes, so a stamp holding
// "?3wb" would read as a sound chunk that swallows the frame; a stamp in a
// chunk's header would mislead the backward searches.
int ForeignTagByte(const std::vector<uint8_t>& record, bool bKey) {
    const int chunkAt = bKey ? kKeyMarkerSize : 0;
    const int headerEnd = chunkAt + kVideoHeaderSize;
    const int size = int(record.size());
    const int stamps[2] = {chunkAt + kVideoTimeOffset, bKey ? kMarkerTimeOffset : -1};
    int highest = -1;
    auto note = [&](int at, int length) {
        for (const int stamp : stamps)
            if (stamp >= 0 && at < stamp + 8 && at + length > stamp)
                highest = std::max(highest, std::max(0, at - stamp));
    };
    const int tagEnd = std::min(size, headerEnd + 7);
    for (int i = FindChunkTag(record.data(), 0, tagEnd, nullptr); i >= 0;
         i = FindChunkTag(record.data(), i + 1, tagEnd, nullptr))
        if (i != chunkAt)
            note(i, 8);
    const int markerEnd = std::min(size, headerEnd + kKeyMarkerSize - 1);
    for (int i = FindKeyMarker(record.data(), 0, markerEnd, 0); i >= 0;
         i = FindKeyMarker(record.data(), i + 1, markerEnd, 0))
        if (!(bKey && i == 0))
            note(i, kKeyMarkerSize);
    return highest;
}

constexpr const char* kStampLimitError =
    "the time stamps would pass the largest one a recording holds; give an earlier "
    "--start-time or a smaller --time-offset";

} // namespace

CRecordingOutput::~CRecordingOutput() {
    if (m_pFile && !ToStdout())
        std::fclose(m_pFile);
}

bool CRecordingOutput::Fail(const std::string& error) {
    if (m_Error.empty())
        m_Error = error;
    return false;
}

bool CRecordingOutput::Open() {
    if (ToStdout()) {
        m_pFile = stdout;
        return true;
    }
    const int fd = m_Temp.Create();
    if (fd < 0)
        return Fail(m_Temp.Error());
    m_pFile = fdopen(fd, "wb");
    if (!m_pFile) {
        close(fd);
        return Fail("cannot write " + m_Temp.Path() + ": " + std::strerror(errno));
    }
    return true;
}

bool CRecordingOutput::Write(const SRecord& record) {
    if (!recwriter::WriteAll(m_pFile, record.bytes))
        return Fail("cannot write " +
                    (ToStdout() ? std::string("standard output") : m_Temp.Path()) + ": " +
                    std::strerror(errno));
    return true;
}

bool CRecordingOutput::Drain() {
    while (!m_Video.empty() || !m_Audio.empty()) {
        const bool waitAudio = m_Audio.empty() && !m_bAudioEnded && m_Video.size() < kMaxQueued;
        const bool waitVideo = m_Video.empty() && !m_bVideoEnded && m_Audio.size() < kMaxQueued;
        if (waitAudio || waitVideo)
            return true;
        const bool audioFirst = m_Video.empty() || (!m_Audio.empty() && m_Audio.front().llTime <
                                                                            m_Video.front().llTime);
        std::deque<SRecord>& queue = audioFirst ? m_Audio : m_Video;
        if (!Write(queue.front()))
            return false;
        queue.pop_front();
    }
    return true;
}

bool CRecordingOutput::PutVideo(const std::vector<uint8_t>& unit, int64_t llTime, bool bKey,
                                int nStream) {
    constexpr size_t kMaxFrame = kMaxVideoChunk - kVideoHeaderSize;
    if (unit.size() > kMaxFrame)
        return Fail("a frame at " + std::to_string(llTime) + " us is " +
                    std::to_string(unit.size()) + " bytes, more than the player takes (" +
                    std::to_string(kMaxFrame) + "); make it smaller with --size");
    llTime = StampAdd(llTime, m_llShift);
    // Stamps rise from frame to frame; past the largest stamp there is no
    // later one, and the recording is refused rather than stamped backward.
    if (m_bAnyVideo && llTime <= m_llLastVideoTime) {
        if (m_llLastVideoTime == kStampMax)
            return Fail(kStampLimitError);
        llTime = m_llLastVideoTime + 1;
    }
    SRecord record{llTime, VideoRecord(unit, llTime, bKey, nStream)};
    // A stamp whose bytes form a tag moves forward to the nearest one that
    // forms none (every stamp in between holds the same tag): by a few
    // microseconds for a tag in its low bytes, by up to a second for the one
    // that today's wall times can form in their middle bytes, and further
    // only for stamps centuries away.
    // Everything from its time on, frames and sound alike (also sound that
    // came first and waits), moves on by as much, so that the frames keep
    // their spacing and the sound stays in step.
    for (int byte = ForeignTagByte(record.bytes, bKey); byte >= 0;
         byte = ForeignTagByte(record.bytes, bKey)) {
        const uint64_t place = uint64_t(1) << (8 * byte);
        const int64_t step = int64_t(place - uint64_t(record.llTime) % place);
        if (record.llTime > kStampMax - step)
            return Fail(kStampLimitError);
        const int64_t nudged = record.llTime + step;
        record = {nudged, VideoRecord(unit, nudged, bKey, nStream)};
    }
    const int64_t moved = record.llTime - llTime;
    if (moved > 0) {
        m_llShift = StampAdd(m_llShift, moved);
        for (SRecord& sound : m_Audio)
            if (sound.llTime >= llTime)
                sound.llTime = StampAdd(sound.llTime, moved);
    }
    m_bAnyVideo = true;
    m_llLastVideoTime = record.llTime;
    m_Video.push_back(std::move(record));
    return Drain();
}

bool CRecordingOutput::PutAudio(const uint8_t* pBody, int nSize, int64_t llTime) {
    SRecord record{StampAdd(llTime, m_llShift), {}};
    recwriter::AppendAudio(record.bytes, pBody, uint16_t(nSize));
    m_Audio.push_back(std::move(record));
    return Drain();
}

void CRecordingOutput::EndVideo() {
    m_bVideoEnded = true;
}
void CRecordingOutput::EndAudio() {
    m_bAudioEnded = true;
}

bool CRecordingOutput::Commit() {
    m_bVideoEnded = m_bAudioEnded = true;
    if (!Drain())
        return false;
    std::FILE* file = m_pFile;
    m_pFile = nullptr;
    if (ToStdout()) {
        if (std::fflush(file) != 0)
            return Fail(std::string("cannot write standard output: ") + std::strerror(errno));
        return true;
    }
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) {
        const int err = errno;
        std::fclose(file);
        return Fail("cannot write " + m_Temp.Path() + ": " + std::strerror(err));
    }
    if (std::fclose(file) != 0)
        return Fail("cannot write " + m_Temp.Path() + ": " + std::strerror(errno));
    return m_Temp.Commit(m_bReplace) || Fail(m_Temp.Error());
}
