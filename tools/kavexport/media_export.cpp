#include "media_export.h"

#include "av_error.h"
#include "av_owned.h"
#include "clock_time.h"
#include "h264_sps.h"
#include "h264_units.h"
#include "kavsound.h"
#include "parameter_sets.h"
#include "picture_order.h"
#include "presentation_times.h"
#include "sound_track.h"
#include "stamp_timeline.h"
#include "stream/chunk_format.h"
#include "stream/chunk_reader.h"
#include "temp_output.h"
#include "write_behind.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// How far past the range's start the first audio chunk is looked for, which
// decides whether the export has sound and in which coding.
constexpr int64_t kSoundProbeBytes = 8 << 20;
// Chunks between two progress calls.
constexpr int kProgressEvery = 256;
constexpr AVRational kMicroseconds = {1, 1000000};

struct SContainer {
    const char* pszEnding;
    const char* pszFormat;
};
constexpr SContainer kContainers[] = {{".mp4", "mp4"}, {".mkv", "matroska"}, {".mov", "mov"}};

// ISO 8601 in UTC of a stamp taken as microseconds since 1970, or "" when it
// makes no date a container can hold.
std::string CreationTime(int64_t llStamp) {
    constexpr int64_t kYear10000 = 253402300800LL;
    const int64_t seconds = llStamp / 1000000;
    if (llStamp < 0 || seconds >= kYear10000)
        return "";
    const time_t t = time_t(seconds);
    struct tm utc {};
    if (!gmtime_r(&t, &utc))
        return "";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  (long long)(llStamp % 1000000));
    return text;
}

// The output's bytes go to its temporary file through a buffer large enough
// that writes are few, and are written on a thread of their own.
constexpr int kWriteBuffer = int(CWriteBehind::kBufferSize);

int WriteOut(void* pOut, uint8_t* pData, int nSize) {
    const int err = static_cast<CWriteBehind*>(pOut)->Put(pData, size_t(nSize));
    return err ? AVERROR(err) : nSize;
}

// A seek or a size comes after the bytes queued before it are written.
int64_t SeekOut(void* pOut, int64_t llOffset, int nWhence) {
    auto* out = static_cast<CWriteBehind*>(pOut);
    if (const int err = out->Flush())
        return AVERROR(err);
    if (nWhence == AVSEEK_SIZE) {
        struct stat st;
        return fstat(out->Fd(), &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(out->Fd(), off_t(llOffset), nWhence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A whole chunk of the recording, valid until the reader moves on.
struct SChunk {
    const uint8_t* p = nullptr;
    int nSize = 0;
    int64_t llOffset = 0;
};

// A chunk read but not written yet: a frame waits for its times, and the
// sound that follows it in the file waits with it.
struct SHeldChunk {
    AvPacketPtr pPacket; // a frame; null for sound
    std::vector<uint8_t> sound;
};

// Where the range starts: a key frame, and the time line as it stood before it.
struct SStart {
    int64_t llOffset = 0;
    int64_t llTime = 0;
    int64_t llStamp = 0;
    CStampTimeline timeline;
};

class CMediaExport {
public:
    CMediaExport(const SExportRequest& request, const ExportProgress& progress,
                 SExportReport* pReport)
        : m_Request(request), m_Progress(progress), m_Report(*pReport), m_Temp(request.strOutput) {}
    CMediaExport(const CMediaExport&) = delete;
    CMediaExport& operator=(const CMediaExport&) = delete;
    ~CMediaExport();

    bool Run();

private:
    bool Fail(const std::string& error);
    bool Progress();
    bool NextChunk(SChunk* pChunk);
    bool PassEnded();
    bool FindStart();
    int ProbeSound();
    bool PictureSize(int* pWidth, int* pHeight);
    bool OpenOutput(const char* pszContainer, int nCoding);
    bool Copy();
    bool HoldFrame(const uint8_t* pBody, int nSize, bool bKey);
    bool HoldSound(const uint8_t* pBody, int nSize);
    bool WriteHeld();
    bool WriteFrame(AVPacket* pPacket, const SPictureTimes& times);
    bool Close();

    const SExportRequest& m_Request;
    const ExportProgress& m_Progress;
    SExportReport& m_Report;
    int64_t m_llFileSize = 0;
    CJoinedSource m_Source;
    std::unique_ptr<CChunkReader> m_pReader;
    int m_nChunks = 0;
    CParameterSets m_Sets;
    SStart m_Start;
    AvOutputPtr m_pFormat;
    AVStream* m_pVideo = nullptr;
    AvPacketPtr m_pPacket;
    AvBufferPoolPtr m_pFramePool; // room for one length-prefixed frame each
    CPictureOrder m_Order;
    CPresentationTimes m_Times{CStampTimeline()};
    std::deque<SHeldChunk> m_Held;
    // Taken out of m_Held, for reuse.
    std::vector<AvPacketPtr> m_SparePackets;
    std::vector<std::vector<uint8_t>> m_SpareSound;
    int64_t m_llFileTime = 0; // of the frame written last, from the range's start
    int64_t m_llFileStep = 0;
    CSoundTrack m_Sound;
    bool m_bSound = false;
    bool m_bStamped = false; // the report holds the stamps of a frame
    CTempOutput m_Temp;
    int m_nOut = -1; // the temporary file's descriptor, -1 when closed
    CWriteBehind m_Out;
};

CMediaExport::~CMediaExport() {
    // The muxer goes first, while the writer behind its I/O still stands.
    m_pFormat.reset();
    m_Out.Stop();
    if (m_nOut >= 0)
        close(m_nOut);
}

bool CMediaExport::Fail(const std::string& error) {
    if (m_Report.strError.empty())
        m_Report.strError = error;
    return false;
}

bool CMediaExport::Progress() {
    if (++m_nChunks % kProgressEvery != 0 || !m_Progress)
        return true;
    const double share =
        m_llFileSize > 0 ? double(m_pReader->Position()) / double(m_llFileSize) : 0;
    if (m_Progress(share > 1 ? 1 : share))
        return true;
    m_Report.bCancelled = true;
    return Fail("the export was cancelled");
}

// The next chunk of a pass over the recording; false at the end, on a read
// error and when the export is cancelled (PassEnded tells which).
bool CMediaExport::NextChunk(SChunk* pChunk) {
    return m_pReader->Next(&pChunk->p, &pChunk->nSize, &pChunk->llOffset) && Progress();
}

bool CMediaExport::PassEnded() {
    if (m_Report.bCancelled)
        return false;
    if (m_pReader->Failed())
        return Fail("cannot read " + m_Request.strInput + ": " + std::strerror(errno));
    return true;
}

bool CMediaExport::FindStart() {
    CStampTimeline timeline;
    bool found = false;
    int64_t lastTime = -1;
    SChunk c;
    while (NextChunk(&c)) {
        const uint8_t* chunk = c.p;
        if (!IsStream0Video(chunk))
            continue;
        const uint8_t* body = chunk + kVideoHeaderSize;
        const int length = c.nSize - kVideoHeaderSize;
        if (!IsAnnexBUnit(body, size_t(length)))
            continue;
        const CStampTimeline before = timeline;
        const int64_t stamp = VideoChunkTime(chunk);
        const int64_t time = timeline.Place(stamp);
        lastTime = time;
        if (found && time > m_Request.llFrom)
            break;
        if (!IsIdrUnit(body, size_t(length)))
            continue;
        m_Sets.Take(body, size_t(length));
        m_Start = {c.llOffset, time, stamp, before};
        found = true;
        if (time >= m_Request.llFrom)
            break;
    }
    if (!PassEnded())
        return false;
    if (!found)
        return Fail(m_Request.strInput + " holds no H.264 key frame to start from");
    if (lastTime < m_Request.llFrom)
        return Fail("the start lies beyond the recording's end, " + FormatClockTime(lastTime));
    if (m_Request.llTo >= 0 && m_Start.llTime > m_Request.llTo)
        return Fail("the range holds no frame: its first key frame is at " +
                    FormatClockTime(m_Start.llTime));
    return true;
}

int CMediaExport::ProbeSound() {
    const uint8_t* chunk;
    int size;
    int64_t offset;
    if (!m_pReader->Seek(m_Start.llOffset))
        return -1;
    while (m_pReader->Next(&chunk, &size, &offset) &&
           offset - m_Start.llOffset < kSoundProbeBytes) {
        if (IsVideoTag(chunk))
            continue;
        const int coding = AudioCoding(chunk);
        if (coding == KV_SOUND_ALAW || coding == KV_SOUND_MULAW)
            return coding;
    }
    return -1;
}

// The picture's size, from the sequence parameter set in force at the start frame.
bool CMediaExport::PictureSize(int* pWidth, int* pHeight) {
    const std::vector<uint8_t> sets = m_Sets.AnnexB();
    SH264Sps sps;
    if (!FindH264Sps(sets.data(), sets.size(), &sps))
        return false;
    *pWidth = sps.nWidth;
    *pHeight = sps.nHeight;
    return true;
}

bool CMediaExport::OpenOutput(const char* pszContainer, int nCoding) {
    int width = 0, height = 0;
    const std::vector<uint8_t> sets = m_Sets.AvcC();
    if (sets.empty() || !PictureSize(&width, &height))
        return Fail(m_Request.strInput + ": the picture's parameter sets are missing or damaged");
    m_pPacket.reset(av_packet_alloc());
    m_pFramePool.reset(av_buffer_pool_init(
        LengthPrefixedBound(kMaxVideoChunk) + AV_INPUT_BUFFER_PADDING_SIZE, nullptr));
    AVFormatContext* format = nullptr;
    const int made = avformat_alloc_output_context2(&format, nullptr, pszContainer, nullptr);
    m_pFormat.reset(format);
    if (!m_pFramePool || made < 0 || !m_pPacket ||
        !(m_pVideo = avformat_new_stream(m_pFormat.get(), nullptr)))
        return Fail("out of memory");
    AVCodecParameters* par = m_pVideo->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = width;
    par->height = height;
    // The sets as an avcC record, and every frame length-prefixed: the form
    // that MP4, QuickTime and Matroska hold, so that the writers take both
    // as they are.
    par->extradata = static_cast<uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        return Fail("out of memory");
    std::memcpy(par->extradata, sets.data(), sets.size());
    par->extradata_size = int(sets.size());
    m_pVideo->time_base =
        std::strcmp(pszContainer, "matroska") == 0 ? AVRational{1, 1000} : AVRational{1, 90000};
    if (nCoding >= 0) {
        if (!m_Sound.Open(m_pFormat.get(), nCoding, std::strcmp(pszContainer, "mp4") == 0))
            return Fail(m_Sound.Error());
        m_bSound = true;
    }
    const std::string created = CreationTime(m_Start.llStamp);
    if (!created.empty())
        av_dict_set(&m_pFormat->metadata, "creation_time", created.c_str(), 0);

    m_nOut = m_Temp.Create();
    if (m_nOut < 0)
        return Fail(m_Temp.Error());
    if (!m_Out.Start(m_nOut))
        return Fail("out of memory");
    // With this flag the context's owner frees the I/O context too.
    m_pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Nobody reads the file while it is written: the buffer goes out when it
    // is full, not after every packet.
    m_pFormat->flush_packets = 0;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kWriteBuffer));
    m_pFormat->pb =
        buffer ? avio_alloc_context(buffer, kWriteBuffer, 1, &m_Out, nullptr, WriteOut, SeekOut)
               : nullptr;
    if (!m_pFormat->pb) {
        av_free(buffer);
        return Fail("out of memory");
    }
    // Matroska's CRC of every cluster would cost more than all the rest of
    // the copy; the frames themselves carry no check either way.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "write_crc32", "0", 0);
    const int err = avformat_write_header(m_pFormat.get(), &options);
    av_dict_free(&options);
    if (err < 0)
        return Fail("cannot write the header of " + m_Request.strOutput + ": " + AvError(err));
    return true;
}

bool CMediaExport::HoldFrame(const uint8_t* pBody, int nSize, bool bKey) {
    SHeldChunk held;
    if (!m_SparePackets.empty()) {
        held.pPacket = std::move(m_SparePackets.back());
        m_SparePackets.pop_back();
    } else {
        held.pPacket.reset(av_packet_alloc());
        if (!held.pPacket)
            return Fail("out of memory");
    }
    AVPacket* packet = held.pPacket.get();
    m_Held.push_back(std::move(held));
    packet->buf = av_buffer_pool_get(m_pFramePool.get());
    if (!packet->buf)
        return Fail("out of memory");
    packet->data = packet->buf->data;
    packet->size = int(ToLengthPrefixed(pBody, size_t(nSize), packet->data));
    packet->stream_index = m_pVideo->index;
    packet->flags = bKey ? AV_PKT_FLAG_KEY : 0;
    return true;
}

// Sound with no frame waiting before it goes out at once.
bool CMediaExport::HoldSound(const uint8_t* pBody, int nSize) {
    if (m_Held.empty())
        return m_Sound.Put(pBody, nSize, m_llFileTime, m_llFileStep) || Fail(m_Sound.Error());
    SHeldChunk held;
    if (!m_SpareSound.empty()) {
        held.sound = std::move(m_SpareSound.back());
        m_SpareSound.pop_back();
    }
    held.sound.assign(pBody, pBody + nSize);
    m_Held.push_back(std::move(held));
    return true;
}

// Writes the held chunks from the oldest on, as far as the frames' times are settled.
bool CMediaExport::WriteHeld() {
    while (!m_Held.empty()) {
        SHeldChunk& held = m_Held.front();
        if (held.pPacket) {
            SPictureTimes times;
            if (!m_Times.Take(&times))
                return true;
            if (!WriteFrame(held.pPacket.get(), times))
                return false;
        } else if (!m_Sound.Put(held.sound.data(), int(held.sound.size()), m_llFileTime,
                                m_llFileStep)) {
            return Fail(m_Sound.Error());
        }
        if (held.pPacket)
            m_SparePackets.push_back(std::move(held.pPacket));
        else
            m_SpareSound.push_back(std::move(held.sound));
        m_Held.pop_front();
    }
    return true;
}

bool CMediaExport::WriteFrame(AVPacket* pPacket, const SPictureTimes& times) {
    const int64_t pts = times.llPts - m_Start.llTime;
    pPacket->pts = av_rescale_q(pts, kMicroseconds, m_pVideo->time_base);
    pPacket->dts = av_rescale_q(times.llDts - m_Start.llTime, kMicroseconds, m_pVideo->time_base);
    pPacket->duration = av_rescale_q(times.llStep, kMicroseconds, m_pVideo->time_base);
    m_llFileTime = times.llFileTime - m_Start.llTime;
    m_llFileStep = times.llFileStep;
    if (m_Report.nFrames == 0 || pts + times.llStep > m_Report.llLength)
        m_Report.llLength = pts + times.llStep;
    const int err = av_interleaved_write_frame(m_pFormat.get(), pPacket);
    av_packet_unref(pPacket);
    if (err < 0)
        return Fail("cannot write " + m_Request.strOutput + ": " + AvError(err));
    ++m_Report.nFrames;
    return true;
}

bool CMediaExport::Copy() {
    if (!m_pReader->Seek(m_Start.llOffset))
        return Fail("cannot read " + m_Request.strInput + ": " + std::strerror(errno));
    const int64_t falseTagsBefore = m_pReader->FalseTags();
    // The range ends by the frames' places in file order.
    CStampTimeline fileLine = m_Start.timeline;
    m_Times = CPresentationTimes(m_Start.timeline);
    const std::vector<uint8_t> sets = m_Sets.AnnexB();
    m_Order.Take(sets.data(), sets.size());
    bool cut = false;
    SChunk c;
    while (NextChunk(&c)) {
        const uint8_t* chunk = c.p;
        const int size = c.nSize;
        if (IsVideoTag(chunk)) {
            if (!IsStream0Video(chunk))
                continue;
            const uint8_t* body = chunk + kVideoHeaderSize;
            const int length = size - kVideoHeaderSize;
            if (!IsAnnexBUnit(body, size_t(length))) {
                ++m_Report.nDamaged;
                continue;
            }
            const int64_t stamp = VideoChunkTime(chunk);
            if ((m_Request.llTo >= 0 && fileLine.Place(stamp) > m_Request.llTo) ||
                stamp > m_Request.llToStamp) {
                cut = true;
                break;
            }
            const PictureOrderResult order = m_Order.Take(body, size_t(length));
            if (order == PictureOrderResult::Unordered)
                return Fail(m_Request.strInput + ": " + m_Order.Error());
            if (order == PictureOrderResult::Damaged) {
                ++m_Report.nDamaged;
                continue;
            }
            if (!HoldFrame(body, length, m_Order.Idr()))
                return false;
            const bool bFirst = !m_bStamped;
            m_bStamped = true;
            m_Report.llFirstStamp = bFirst ? stamp : std::min(m_Report.llFirstStamp, stamp);
            m_Report.llLastStamp = bFirst ? stamp : std::max(m_Report.llLastStamp, stamp);
            m_Times.Put(stamp, m_Order.Count(), m_Order.Idr());
            if (!WriteHeld())
                return false;
        } else if (m_bSound) {
            if (AudioCoding(chunk) != m_Sound.Coding()) {
                ++m_Report.nDamaged;
                continue;
            }
            if (!HoldSound(chunk + kAudioHeaderSize, size - kAudioHeaderSize))
                return false;
        }
    }
    if (!PassEnded())
        return false;
    m_Times.End();
    if (!WriteHeld())
        return false;
    m_Report.nDamaged += m_pReader->FalseTags() - falseTagsBefore;
    if (!cut && m_pReader->TruncatedBytes() > 0)
        ++m_Report.nDamaged;
    return true;
}

bool CMediaExport::Close() {
    if (m_bSound && !m_Sound.Finish())
        return Fail(m_Sound.Error());
    m_Report.llSoundSamples = m_Sound.Samples();
    if (const int err = av_write_trailer(m_pFormat.get()); err < 0)
        return Fail("cannot write " + m_Request.strOutput + ": " + AvError(err));
    avio_flush(m_pFormat->pb);
    if (m_pFormat->pb->error < 0)
        return Fail("cannot write " + m_Request.strOutput + ": " +
                    std::strerror(AVUNERROR(m_pFormat->pb->error)));
    if (const int err = m_Out.Flush())
        return Fail("cannot write " + m_Request.strOutput + ": " + std::strerror(err));
    m_Out.Stop();
    const int fd = m_nOut;
    m_nOut = -1;
    if (fsync(fd) != 0) {
        const int err = errno;
        close(fd);
        return Fail("cannot write " + m_Request.strOutput + ": " + std::strerror(err));
    }
    if (close(fd) != 0)
        return Fail("cannot write " + m_Request.strOutput + ": " + std::strerror(errno));
    return m_Temp.Commit(m_Request.bReplace) || Fail(m_Temp.Error());
}

bool CMediaExport::Run() {
    const char* container = ExportContainer(m_Request.strOutput);
    if (!container)
        return Fail(m_Request.strOutput + ": the name must end in .mp4, .mkv or .mov");
    struct stat st;
    const std::vector<SSourceRange> sources =
        m_Request.sources.empty() ? std::vector<SSourceRange>{{m_Request.strInput, 0, -1}}
                                  : m_Request.sources;
    for (const SSourceRange& source : sources)
        if (SameFile(source.path, m_Request.strOutput))
            return Fail(m_Request.strOutput + " is the recording " + source.path + " itself");
    if (!m_Request.bReplace && stat(m_Request.strOutput.c_str(), &st) == 0)
        return Fail(m_Request.strOutput + " exists");
    std::string failed;
    if (!m_Source.Open(sources, &failed))
        return Fail("cannot read " + failed + ": " + std::strerror(errno));
    m_llFileSize = m_Source.Size();
    m_pReader = std::make_unique<CChunkReader>(m_Source);
    if (!FindStart())
        return false;
    m_Report.llStart = m_Start.llTime;
    if (!OpenOutput(container, ProbeSound()) || !Copy())
        return false;
    // A file with no picture in it is no export.
    if (m_Report.nFrames == 0)
        return Fail(m_Request.strInput + ": no frame of the range can be read (" +
                    std::to_string(m_Report.nDamaged) + " damaged chunks)");
    return Close();
}

} // namespace

const char* ExportContainer(const std::string& strOutput) {
    for (const SContainer& c : kContainers) {
        const size_t n = std::strlen(c.pszEnding);
        if (strOutput.size() > n &&
            strcasecmp(strOutput.c_str() + strOutput.size() - n, c.pszEnding) == 0)
            return c.pszFormat;
    }
    return nullptr;
}

bool ExportRecording(const SExportRequest& request, const ExportProgress& progress,
                     SExportReport* pReport) {
    *pReport = SExportReport();
    CMediaExport exporter(request, progress, pReport);
    return exporter.Run();
}
