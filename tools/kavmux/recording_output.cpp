#include "recording_output.h"

#include "recording_writer.h"
#include "stream/chunk_format.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace {

// The player refuses recordings of 2 GiB or more.
constexpr int64_t kMaxFileSize = INT_MAX;
// Records of one kind held back while waiting for the other kind; past this
// the streams are too far apart in the input and are written as they come.
constexpr size_t kMaxQueued = 1000;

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
    m_llWritten += int64_t(record.bytes.size());
    if (m_llWritten > kMaxFileSize)
        return Fail("the recording would reach 2 GiB, which the player refuses; use a shorter "
                    "input or a smaller --size");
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
    SRecord record{llTime, {}};
    if (bKey)
        recwriter::AppendKeyMarker(record.bytes, llTime, nStream == 0);
    recwriter::AppendVideo(record.bytes, unit.data(), uint32_t(unit.size()), llTime, nStream);
    m_Video.push_back(std::move(record));
    m_llLastVideoTime = llTime;
    return Drain();
}

bool CRecordingOutput::PutAudio(const uint8_t* pBody, int nSize, int64_t llTime) {
    SRecord record{llTime, {}};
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
