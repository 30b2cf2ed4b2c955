#include "recording_copy.h"

#include "base/stamp_math.h"
#include "parameter_sets.h"
#include "stamp_line.h"
#include "stream/chunk_format.h"

#include <deque>
#include <memory>
#include <set>
#include <vector>

namespace {

// Frames held back to turn presentation times into decode times: more than
// the most pictures H.264 may reorder.
constexpr size_t kReorderWindow = 17;
constexpr int kAlawRate = 8000; // one byte a sample

class CRecordingCopier : public CChunkVisitor {
public:
    CRecordingCopier(const SMuxOptions& options, CRecordingOutput& output)
        : m_Options(options), m_Output(output) {}

    bool OnChunk(const uint8_t* pChunk, int nSize, int64_t llPos) override;
    bool OnKeyMarker(const uint8_t*, int64_t) override {
        m_bNextKey = true;
        return true;
    }
    // Writes the frames still held back; false on a write error.
    bool Finish();
    int64_t Frames() const { return m_nFrames; }
    // Whether the walk stopped at the end that --to gives.
    bool CutOff() const { return m_bCutOff; }
    const std::string& Error() const { return m_Error; }

private:
    struct SFrame {
        std::vector<uint8_t> unit;
        bool bKey;
    };

    bool Video(const uint8_t* pChunk, int nSize);
    bool Audio(const uint8_t* pChunk, int nSize);
    bool WriteOldest();
    bool Fail(const std::string& error) {
        if (m_Error.empty())
            m_Error = error;
        return false;
    }

    const SMuxOptions& m_Options;
    CRecordingOutput& m_Output;
    bool m_bSeenFrame = false;
    int64_t m_llInputFirst = 0; // the input's first frame time
    bool m_bCutOff = false;
    std::unique_ptr<CStampLine> m_pStamps; // from the first frame copied on
    int64_t m_llFirst = 0;                 // the time of the first frame copied
    int64_t m_llLatest = 0;                // the latest frame's time, from m_llFirst
    bool m_bNextKey = false;
    // Frames in file order with the multiset of their times: the oldest
    // frame takes the smallest time, which makes recorded presentation times
    // (B-frames out of order) rise as decode times do.
    std::deque<SFrame> m_Held;
    std::multiset<int64_t> m_Times;
    CParameterSets m_Sets;
    std::vector<uint8_t> m_Unit;
    int64_t m_nFrames = 0;
    bool m_bAudioStarted = false;
    int64_t m_llAudioStart = 0;
    int64_t m_nAudioBytes = 0;
    std::string m_Error;
};

bool CRecordingCopier::OnChunk(const uint8_t* pChunk, int nSize, int64_t) {
    return IsVideoTag(pChunk) ? Video(pChunk, nSize) : Audio(pChunk, nSize);
}

bool CRecordingCopier::Video(const uint8_t* pChunk, int nSize) {
    const int64_t time = VideoChunkTime(pChunk);
    const bool key = m_bNextKey;
    m_bNextKey = false;
    if (!m_bSeenFrame) {
        m_bSeenFrame = true;
        m_llInputFirst = time;
    }
    // Where the frame lies in the input, from its first frame on.
    const int64_t at = StampDiff(time, m_llInputFirst);
    if (m_Options.bCutEnd && at > m_Options.llCutEnd) {
        m_bCutOff = true;
        return false;
    }
    // The copy starts at a key frame (what comes before it cannot be
    // decoded), the first one from --from on.
    if (!m_pStamps) {
        if (!key || at < m_Options.llCutStart)
            return true;
        int64_t start = m_Options.llStartTime;
        const char* why = "--start-time";
        if (!m_Options.bStartTime) {
            // A recorder's stamps are its wall time already.
            start = time > 0 ? time : WallClockNow();
            why = time > 0 ? "the input's stamp of the first frame copied" : "the time of the run";
        }
        m_pStamps = std::make_unique<CStampLine>(start, m_Options.llTimeOffset);
        if (m_Options.bTell)
            ReportStart(m_pStamps->At(0), why);
        m_llFirst = time;
    }
    m_llLatest = StampDiff(time, m_llFirst);
    m_Held.push_back({{pChunk + kVideoHeaderSize, pChunk + nSize}, key});
    m_Times.insert(m_llLatest);
    return m_Held.size() < kReorderWindow || WriteOldest();
}

bool CRecordingCopier::WriteOldest() {
    SFrame& frame = m_Held.front();
    const int64_t stamp = m_pStamps->At(*m_Times.begin());
    m_Times.erase(m_Times.begin());
    m_Sets.Complete(frame.unit.data(), frame.unit.size(), frame.bKey, m_Unit);
    const bool ok = m_Output.PutVideo(m_Unit, stamp, frame.bKey, m_Options.nStream);
    m_Held.pop_front();
    ++m_nFrames;
    return ok || Fail(m_Output.Error());
}

// A sound chunk stands where its first sample falls on the frames' time line:
// the sound begins with the frame before its first chunk and runs on at
// 8000 samples a second.
bool CRecordingCopier::Audio(const uint8_t* pChunk, int nSize) {
    if (m_Options.bNoAudio || !m_pStamps)
        return true;
    if (!m_bAudioStarted) {
        m_bAudioStarted = true;
        m_llAudioStart = m_llLatest;
    }
    const int body = nSize - kAudioHeaderSize;
    const int64_t time = StampAdd(m_llAudioStart, m_nAudioBytes * 1000000 / kAlawRate);
    m_nAudioBytes += body;
    return m_Output.PutAudio(pChunk + kAudioHeaderSize, body, m_pStamps->At(time)) ||
           Fail(m_Output.Error());
}

bool CRecordingCopier::Finish() {
    while (!m_Held.empty())
        if (!WriteOldest())
            return false;
    m_Output.EndVideo();
    m_Output.EndAudio();
    return true;
}

} // namespace

bool CopyRecording(CByteSource& input, const SMuxOptions& options, CRecordingOutput& output,
                   std::string* pError) {
    CRecordingCopier copier(options, output);
    const WalkResult result = WalkChunks(input, copier);
    if (result == WalkResult::ReadError) {
        *pError = "cannot read " + (options.input == "-" ? "standard input" : options.input);
        return false;
    }
    if ((result == WalkResult::Stopped && !copier.CutOff()) || !copier.Finish()) {
        *pError = copier.Error();
        return false;
    }
    if (copier.Frames() == 0) {
        *pError = "the recording " + options.input + " holds no key frame to start from" +
                  (options.llCutStart > 0 ? " from --from on" : "");
        return false;
    }
    return true;
}
