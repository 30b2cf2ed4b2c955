#include "media_muxer.h"

#include "av_error.h"
#include "av_owned.h"
#include "base/picture_limit.h"
#include "base/stamp_math.h"
#include "chunk_budget.h"
#include "parameter_sets.h"
#include "progress_line.h"
#include "progress_throttle.h"
#include "stamp_line.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr AVRational kMicro = {1, 1000000};
// H.264 holds at most 16 pictures back for reordering.
constexpr size_t kMaxReorder = 16;
constexpr int kAudioRate = 8000;
constexpr int kAudioChunkSamples = 160; // 20 ms
constexpr int64_t kAudioChunkTime = 20000;

// The picture size fitted into the player's largest with its shape kept, in
// even numbers.
void FitSize(int width, int height, int* pWidth, int* pHeight) {
    double scale = 1.0;
    if (width > kMaxPictureWidth || height > kMaxPictureHeight)
        scale = std::min(double(kMaxPictureWidth) / width, double(kMaxPictureHeight) / height);
    *pWidth = std::max(2, int(width * scale) & ~1);
    *pHeight = std::max(2, int(height * scale) & ~1);
}

// FFmpeg reads standard input through this, after the bytes kavmux read ahead.
int ReadSource(void* pOpaque, uint8_t* pBuffer, int nSize) {
    auto* source = static_cast<CByteSource*>(pOpaque);
    const size_t got = source->Read(pBuffer, size_t(nSize));
    if (got > 0)
        return int(got);
    return source->Failed() ? AVERROR(EIO) : AVERROR_EOF;
}

class CMuxer {
public:
    CMuxer(const SMuxOptions& options, CByteSource* pStdin, CRecordingOutput& output)
        : m_Options(options), m_pStdin(pStdin), m_Output(output) {}
    CMuxer(const CMuxer&) = delete;
    CMuxer& operator=(const CMuxer&) = delete;

    bool Run();
    const std::string& Error() const { return m_Error; }

private:
    bool Fail(const std::string& error);
    bool OpenInput();
    bool OpenStdin();
    bool ChooseAudio();
    void StartStamps();
    bool OpenCopy();
    bool OpenEncode();
    bool OpenAudio();
    bool VideoPacket(AVPacket* pPacket);
    bool CopyPacket(AVPacket* pPacket);
    bool CopyUnit(const AVPacket* pUnit, int64_t llTime);
    bool WriteUndated(int64_t llFirstDts);
    bool DecodeVideo(AVPacket* pPacket);
    bool EncodeFrame(AVFrame* pFrame);
    bool AudioPacket(AVPacket* pPacket);
    bool ConvertAudio(const AVFrame* pFrame);
    bool EmitAudioChunks(bool bFlush);
    bool WriteUnit(const uint8_t* pData, size_t nSize, int64_t llTime, bool bKey);
    int64_t ToMicro(int64_t ts, AVRational timeBase) const;
    std::string InputName() const {
        if (m_Options.input == "-")
            return "standard input";
        return m_Options.input.empty() ? "the test pattern" : m_Options.input;
    }
    void ShowProgress(bool bDone);

    const SMuxOptions& m_Options;
    CByteSource* m_pStdin;
    CRecordingOutput& m_Output;
    std::string m_Error;

    // Declared before the input, which uses it to the end of its close.
    AvIoPtr m_pStdinIo;
    AvInputPtr m_pInput;
    std::unique_ptr<CStampLine> m_pStamps;
    AvPacketPtr m_pPacket; // read from the input
    AvPacketPtr m_pOut;    // out of the filter or the encoder
    AvFramePtr m_pFrame;
    int64_t m_llOrigin = 0;
    int64_t m_llDuration = 0;

    int m_nVideo = -1;
    AVRational m_VideoRate = {25, 1};
    AvFilterPtr m_pAnnexB;
    AvCodecPtr m_pVideoDec;
    AvCodecPtr m_pVideoEnc;
    SwsPtr m_pScale;
    AvFramePtr m_pScaled;
    CParameterSets m_Sets;
    std::vector<uint8_t> m_Unit;
    bool m_bSeenKey = false;
    bool m_bDated = false; // a copied frame had a decode time
    // Copied frames that came before the first with a decode time.
    std::vector<AvPacketPtr> m_Undated;
    int64_t m_nFrames = 0;
    int64_t m_llLastTime = 0; // of the last frame taken, input time line in us
    int64_t m_nDamaged = 0;

    int m_nAudio = -1;
    AvCodecPtr m_pAudioDec;
    AvCodecPtr m_pAlaw;
    SwrPtr m_pResample;
    int m_nResampleRate = 0;
    int m_nResampleFormat = -1;
    int m_nResampleChannels = 0;
    AvFramePtr m_pAlawFrame;
    std::vector<int16_t> m_Samples;
    std::vector<int16_t> m_Converted;
    bool m_bAudioStarted = false;
    int64_t m_llAudioStart = 0;
    int64_t m_nAudioChunks = 0;

    CProgressThrottle m_Throttle;
};

bool CMuxer::Fail(const std::string& error) {
    if (m_Error.empty())
        m_Error = error;
    return false;
}

int64_t CMuxer::ToMicro(int64_t ts, AVRational timeBase) const {
    return StampDiff(av_rescale_q(ts, timeBase, kMicro), m_llOrigin);
}

bool CMuxer::OpenInput() {
    const AVInputFormat* format = nullptr;
    std::string url = m_Options.input;
    if (url.empty()) {
        avdevice_register_all();
        format = av_find_input_format("lavfi");
        if (!format)
            return Fail("this FFmpeg has no lavfi input, so no test pattern can be made");
        const int width = m_Options.nWidth ? m_Options.nWidth : 704;
        const int height = m_Options.nHeight ? m_Options.nHeight : 576;
        char graph[512];
        std::snprintf(graph, sizeof graph, "testsrc2=size=%dx%d:rate=%g:duration=%g[out0]", width,
                      height, m_Options.dPatternRate, m_Options.dPatternSeconds);
        url = graph;
        if (!m_Options.bNoAudio) {
            std::snprintf(graph, sizeof graph,
                          ";sine=frequency=1000:sample_rate=%d:duration=%g[out1]", kAudioRate,
                          m_Options.dPatternSeconds);
            url += graph;
        }
    }
    const std::string name = InputName();
    if (m_Options.bStreamedInput && !OpenStdin())
        return false;
    // A failed open frees the context it was given.
    AVFormatContext* input = m_pInput.release();
    int err = avformat_open_input(&input, input ? nullptr : url.c_str(), format, nullptr);
    m_pInput.reset(input);
    if (err < 0 && m_pStdinIo)
        return Fail("cannot read " + name + ": " + AvError(err) +
                    " (a pipe needs a format that streams, such as MPEG-TS or Matroska; an MP4 "
                    "must be a file)");
    if (err < 0)
        return Fail("cannot read " + name + ": " + AvError(err));
    err = avformat_find_stream_info(m_pInput.get(), nullptr);
    if (err < 0)
        return Fail("cannot read " + name + ": " + AvError(err));
    m_nVideo = av_find_best_stream(m_pInput.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_nVideo < 0)
        return Fail(name + " has no video stream");
    if (!m_Options.bNoAudio && !ChooseAudio())
        return false;
    if (m_pInput->start_time != AV_NOPTS_VALUE)
        m_llOrigin = m_pInput->start_time; // AV_TIME_BASE is microseconds
    StartStamps();
    if (m_pInput->duration > 0)
        m_llDuration = m_pInput->duration;
    if (m_Options.dPatternSeconds > 0)
        m_llDuration = int64_t(m_Options.dPatternSeconds * 1e6);
    AVStream* video = m_pInput->streams[m_nVideo];
    if (video->avg_frame_rate.num > 0 && video->avg_frame_rate.den > 0)
        m_VideoRate = video->avg_frame_rate;
    else if (video->r_frame_rate.num > 0 && video->r_frame_rate.den > 0)
        m_VideoRate = video->r_frame_rate;
    m_pPacket.reset(av_packet_alloc());
    m_pOut.reset(av_packet_alloc());
    m_pFrame.reset(av_frame_alloc());
    if (!m_pPacket || !m_pOut || !m_pFrame)
        return Fail("out of memory");
    return true;
}

bool CMuxer::OpenStdin() {
    constexpr int kBufferSize = 65536;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    m_pInput.reset(avformat_alloc_context());
    if (buffer)
        m_pStdinIo.reset(
            avio_alloc_context(buffer, kBufferSize, 0, m_pStdin, ReadSource, nullptr, nullptr));
    if (!buffer || !m_pInput || !m_pStdinIo) {
        if (!m_pStdinIo)
            av_free(buffer);
        return Fail("out of memory");
    }
    m_pInput->pb = m_pStdinIo.get();
    m_pInput->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

// The sound track the options name (the first by default), said on standard
// error; none when the input has no sound.
bool CMuxer::ChooseAudio() {
    std::vector<int> tracks;
    for (unsigned i = 0; i < m_pInput->nb_streams; ++i)
        if (m_pInput->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            tracks.push_back(int(i));
    if (tracks.empty()) {
        if (m_Options.nAudioTrack > 0)
            return Fail(InputName() + " has no sound, so --audio " +
                        std::to_string(m_Options.nAudioTrack) + " names no track");
        return true;
    }
    if (m_Options.nAudioTrack >= int(tracks.size()))
        return Fail(InputName() + " has " + std::to_string(tracks.size()) +
                    " sound tracks (--audio 0 to " + std::to_string(tracks.size() - 1) +
                    "), so --audio " + std::to_string(m_Options.nAudioTrack) + " names none");
    m_nAudio = tracks[size_t(m_Options.nAudioTrack)];
    if (m_Options.input.empty() || !m_Options.bTell)
        return true; // the test pattern's tone needs no word
    const AVCodecParameters* par = m_pInput->streams[m_nAudio]->codecpar;
    const int channels = par->ch_layout.nb_channels;
    std::fprintf(stderr, "kavmux: sound from track %d of %zu (%s, %d Hz, %d channel%s)%s\n",
                 m_Options.nAudioTrack, tracks.size(), avcodec_get_name(par->codec_id),
                 par->sample_rate, channels, channels == 1 ? "" : "s",
                 tracks.size() > 1 ? "; --audio N takes another" : "");
    return true;
}

// The wall time of the input's start: --start-time, else the source's
// creation time, else the time of the run.
void CMuxer::StartStamps() {
    int64_t start = m_Options.llStartTime;
    const char* why = "--start-time";
    if (!m_Options.bStartTime) {
        start = 0;
        const AVDictionaryEntry* created =
            av_dict_get(m_pInput->metadata, "creation_time", nullptr, 0);
        if (created && av_parse_time(&start, created->value, 0) == 0 && start > 0) {
            why = "the input's creation time";
        } else {
            start = WallClockNow();
            why = "the time of the run";
        }
    }
    m_pStamps = std::make_unique<CStampLine>(start, m_Options.llTimeOffset);
    if (m_Options.bTell)
        ReportStart(m_pStamps->At(0), why);
}

bool CMuxer::OpenCopy() {
    const AVStream* video = m_pInput->streams[m_nVideo];
    const AVBitStreamFilter* filter = av_bsf_get_by_name("h264_mp4toannexb");
    AVBSFContext* annexB = nullptr;
    const int made = filter ? av_bsf_alloc(filter, &annexB) : AVERROR_FILTER_NOT_FOUND;
    m_pAnnexB.reset(annexB);
    if (made < 0)
        return Fail("this FFmpeg has no h264_mp4toannexb filter");
    avcodec_parameters_copy(m_pAnnexB->par_in, video->codecpar);
    m_pAnnexB->time_base_in = video->time_base;
    const int err = av_bsf_init(m_pAnnexB.get());
    if (err < 0)
        return Fail("cannot read the H.264 video of " + m_Options.input + ": " + AvError(err));
    m_Sets.TakeExtradata(video->codecpar->extradata, size_t(video->codecpar->extradata_size));
    return true;
}

bool CMuxer::OpenEncode() {
    const AVStream* video = m_pInput->streams[m_nVideo];
    const AVCodec* decoder = avcodec_find_decoder(video->codecpar->codec_id);
    if (!decoder)
        return Fail(std::string("no decoder for the video codec ") +
                    avcodec_get_name(video->codecpar->codec_id));
    m_pVideoDec.reset(avcodec_alloc_context3(decoder));
    if (!m_pVideoDec || avcodec_parameters_to_context(m_pVideoDec.get(), video->codecpar) < 0)
        return Fail("out of memory");
    m_pVideoDec->pkt_timebase = video->time_base;
    m_pVideoDec->thread_count = 0;
    int err = avcodec_open2(m_pVideoDec.get(), decoder, nullptr);
    if (err < 0)
        return Fail("cannot decode the video: " + AvError(err));

    int width = m_Options.nWidth;
    int height = m_Options.nHeight;
    if (!width) {
        if (video->codecpar->width <= 0 || video->codecpar->height <= 0)
            return Fail("the video's picture size is unknown");
        FitSize(video->codecpar->width, video->codecpar->height, &width, &height);
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder)
        return Fail("this FFmpeg has no libx264 encoder");
    m_pVideoEnc.reset(avcodec_alloc_context3(encoder));
    if (!m_pVideoEnc)
        return Fail("out of memory");
    const int keyint =
        m_Options.nKeyint ? m_Options.nKeyint : std::max(1, int(std::lround(av_q2d(m_VideoRate))));
    m_pVideoEnc->width = width;
    m_pVideoEnc->height = height;
    m_pVideoEnc->pix_fmt = AV_PIX_FMT_YUV420P;
    m_pVideoEnc->time_base = kMicro;
    m_pVideoEnc->framerate = m_VideoRate;
    m_pVideoEnc->gop_size = keyint;
    m_pVideoEnc->keyint_min = keyint;
    m_pVideoEnc->max_b_frames = m_Options.nBFrames;
    av_opt_set(m_pVideoEnc->priv_data, "preset", "veryfast", 0);
    // Key frames exactly every keyint frames, so that recordings are predictable.
    av_opt_set(m_pVideoEnc->priv_data, "x264-params", "scenecut=0", 0);
    if (!m_Options.profile.empty())
        av_opt_set(m_pVideoEnc->priv_data, "profile", m_Options.profile.c_str(), 0);
    CapEncoder(m_pVideoEnc.get(), av_q2d(m_VideoRate));
    err = avcodec_open2(m_pVideoEnc.get(), encoder, nullptr);
    if (err < 0)
        return Fail("cannot start libx264: " + AvError(err));

    m_pScaled.reset(av_frame_alloc());
    if (!m_pScaled)
        return Fail("out of memory");
    m_pScaled->format = AV_PIX_FMT_YUV420P;
    m_pScaled->width = width;
    m_pScaled->height = height;
    if (av_frame_get_buffer(m_pScaled.get(), 0) < 0)
        return Fail("out of memory");
    return true;
}

bool CMuxer::OpenAudio() {
    const AVStream* audio = m_pInput->streams[m_nAudio];
    const AVCodec* decoder = avcodec_find_decoder(audio->codecpar->codec_id);
    if (!decoder) {
        std::fprintf(stderr, "kavmux: no decoder for the audio codec %s; the sound is left out\n",
                     avcodec_get_name(audio->codecpar->codec_id));
        m_nAudio = -1;
        return true;
    }
    m_pAudioDec.reset(avcodec_alloc_context3(decoder));
    if (!m_pAudioDec || avcodec_parameters_to_context(m_pAudioDec.get(), audio->codecpar) < 0)
        return Fail("out of memory");
    m_pAudioDec->pkt_timebase = audio->time_base;
    int err = avcodec_open2(m_pAudioDec.get(), decoder, nullptr);
    if (err < 0)
        return Fail("cannot decode the sound: " + AvError(err));

    const AVCodec* alaw = avcodec_find_encoder(AV_CODEC_ID_PCM_ALAW);
    if (!alaw)
        return Fail("this FFmpeg has no G.711 A-law encoder");
    m_pAlaw.reset(avcodec_alloc_context3(alaw));
    if (!m_pAlaw)
        return Fail("out of memory");
    m_pAlaw->sample_fmt = AV_SAMPLE_FMT_S16;
    m_pAlaw->sample_rate = kAudioRate;
    m_pAlaw->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    m_pAlaw->time_base = {1, kAudioRate};
    err = avcodec_open2(m_pAlaw.get(), alaw, nullptr);
    if (err < 0)
        return Fail("cannot start the A-law encoder: " + AvError(err));
    m_pAlawFrame.reset(av_frame_alloc());
    if (!m_pAlawFrame)
        return Fail("out of memory");
    m_pAlawFrame->format = AV_SAMPLE_FMT_S16;
    m_pAlawFrame->sample_rate = kAudioRate;
    m_pAlawFrame->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    m_pAlawFrame->nb_samples = kAudioChunkSamples;
    if (av_frame_get_buffer(m_pAlawFrame.get(), 0) < 0)
        return Fail("out of memory");
    return true;
}

bool CMuxer::WriteUnit(const uint8_t* pData, size_t nSize, int64_t llTime, bool bKey) {
    m_Sets.Complete(pData, nSize, bKey, m_Unit);
    if (m_Unit.size() > kMaxSafeFrame)
        return Fail(OversizedFrameError(m_Unit.size(), m_nFrames, m_pAnnexB != nullptr));
    ++m_nFrames;
    if (!m_Output.PutVideo(m_Unit, m_pStamps->At(llTime), bKey, m_Options.nStream))
        return Fail(m_Output.Error());
    ShowProgress(false);
    return true;
}

bool CMuxer::VideoPacket(AVPacket* pPacket) {
    return m_pAnnexB ? CopyPacket(pPacket) : DecodeVideo(pPacket);
}

bool CMuxer::CopyPacket(AVPacket* pPacket) {
    if (av_bsf_send_packet(m_pAnnexB.get(), pPacket) < 0) {
        ++m_nDamaged;
        return true;
    }
    AVPacket* out = m_pOut.get();
    bool ok = true;
    while (ok && av_bsf_receive_packet(m_pAnnexB.get(), out) >= 0) {
        // A recording starts at a key frame: what comes before cannot be decoded.
        m_bSeenKey = m_bSeenKey || (out->flags & AV_PKT_FLAG_KEY);
        if (!m_bSeenKey) {
            av_packet_unref(out);
            continue;
        }
        // Matroska gives the first frames of a stream with B-frames no
        // decode time (it stores presentation times only): they wait for the
        // first frame that has one, and stand one frame interval apart
        // before it.
        if (!m_bDated && out->dts == AV_NOPTS_VALUE) {
            AvPacketPtr held(av_packet_alloc());
            if (!held)
                return Fail("out of memory");
            av_packet_move_ref(held.get(), out);
            m_Undated.push_back(std::move(held));
            // No more can come before the first decode time than pictures
            // wait to be shown; past that, none is coming.
            if (m_Undated.size() > kMaxReorder)
                ok = WriteUndated(AV_NOPTS_VALUE);
            continue;
        }
        if (!m_bDated)
            ok = WriteUndated(ToMicro(out->dts, m_pAnnexB->time_base_out));
        // Decode times rise in file order; presentation times go back and
        // forth where B-frames are.
        const int64_t ts = out->dts != AV_NOPTS_VALUE ? out->dts : out->pts;
        ok = ok && CopyUnit(out, ts != AV_NOPTS_VALUE
                                     ? ToMicro(ts, m_pAnnexB->time_base_out)
                                     : StampAdd(m_llLastTime,
                                                av_rescale_q(1, av_inv_q(m_VideoRate), kMicro)));
        av_packet_unref(out);
    }
    // At the end, frames that never met a decode time go by their own.
    if (ok && !pPacket && !m_bDated)
        ok = WriteUndated(AV_NOPTS_VALUE);
    return ok;
}

// llFirstDts: the decode time of the frame after them; AV_NOPTS_VALUE when
// none came, and the frames go by their presentation times.
bool CMuxer::WriteUndated(int64_t llFirstDts) {
    const int64_t interval = av_rescale_q(1, av_inv_q(m_VideoRate), kMicro);
    bool ok = true;
    for (size_t i = 0; i < m_Undated.size(); ++i) {
        const AVPacket* held = m_Undated[i].get();
        int64_t time = StampAdd(m_llLastTime, interval);
        if (llFirstDts != AV_NOPTS_VALUE)
            time = StampAdd(llFirstDts, -int64_t(m_Undated.size() - i) * interval);
        else if (held->pts != AV_NOPTS_VALUE)
            time = ToMicro(held->pts, m_pAnnexB->time_base_out);
        ok = ok && CopyUnit(held, time);
    }
    m_Undated.clear();
    m_bDated = true;
    return ok;
}

bool CMuxer::CopyUnit(const AVPacket* pUnit, int64_t llTime) {
    m_llLastTime = llTime;
    return WriteUnit(pUnit->data, size_t(pUnit->size), llTime, pUnit->flags & AV_PKT_FLAG_KEY);
}

bool CMuxer::DecodeVideo(AVPacket* pPacket) {
    const int err = avcodec_send_packet(m_pVideoDec.get(), pPacket);
    if (err < 0 && err != AVERROR_EOF) {
        ++m_nDamaged;
        return true;
    }
    const AVStream* video = m_pInput->streams[m_nVideo];
    const int64_t frameTime = av_rescale_q(1, av_inv_q(m_VideoRate), kMicro);
    while (avcodec_receive_frame(m_pVideoDec.get(), m_pFrame.get()) >= 0) {
        const int64_t ts = m_pFrame->best_effort_timestamp;
        const int64_t time = ts != AV_NOPTS_VALUE ? ToMicro(ts, video->time_base)
                                                  : StampAdd(m_llLastTime, frameTime);
        // The encoder needs rising time stamps; a repeated or earlier one is dropped.
        if (m_nFrames > 0 && time <= m_llLastTime) {
            av_frame_unref(m_pFrame.get());
            continue;
        }
        // The cached context frees the one it was given when it makes another.
        m_pScale.reset(sws_getCachedContext(m_pScale.release(), m_pFrame->width, m_pFrame->height,
                                            AVPixelFormat(m_pFrame->format), m_pScaled->width,
                                            m_pScaled->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                            nullptr, nullptr, nullptr));
        if (!m_pScale || av_frame_make_writable(m_pScaled.get()) < 0) {
            av_frame_unref(m_pFrame.get());
            return Fail("cannot scale the pictures");
        }
        sws_scale(m_pScale.get(), m_pFrame->data, m_pFrame->linesize, 0, m_pFrame->height,
                  m_pScaled->data, m_pScaled->linesize);
        av_frame_unref(m_pFrame.get());
        m_pScaled->pts = time;
        m_llLastTime = time;
        if (!EncodeFrame(m_pScaled.get()))
            return false;
    }
    return pPacket || EncodeFrame(nullptr);
}

bool CMuxer::EncodeFrame(AVFrame* pFrame) {
    const int err = avcodec_send_frame(m_pVideoEnc.get(), pFrame);
    if (err < 0)
        return Fail("libx264 failed: " + AvError(err));
    while (avcodec_receive_packet(m_pVideoEnc.get(), m_pOut.get()) >= 0) {
        const int64_t time = m_pOut->dts != AV_NOPTS_VALUE ? m_pOut->dts : m_pOut->pts;
        const bool ok =
            WriteUnit(m_pOut->data, size_t(m_pOut->size), time, m_pOut->flags & AV_PKT_FLAG_KEY);
        av_packet_unref(m_pOut.get());
        if (!ok)
            return false;
    }
    return true;
}

bool CMuxer::AudioPacket(AVPacket* pPacket) {
    const int err = avcodec_send_packet(m_pAudioDec.get(), pPacket);
    if (err < 0 && err != AVERROR_EOF) {
        ++m_nDamaged;
        return true;
    }
    while (avcodec_receive_frame(m_pAudioDec.get(), m_pFrame.get()) >= 0) {
        const bool ok = ConvertAudio(m_pFrame.get());
        av_frame_unref(m_pFrame.get());
        if (!ok)
            return false;
    }
    if (!pPacket && !ConvertAudio(nullptr))
        return false;
    return EmitAudioChunks(!pPacket);
}

// Resamples a decoded frame (null: what the resampler still holds) to 8 kHz
// mono and adds it to the samples waiting to be cut into chunks.
bool CMuxer::ConvertAudio(const AVFrame* pFrame) {
    if (pFrame && (!m_pResample || pFrame->sample_rate != m_nResampleRate ||
                   pFrame->format != m_nResampleFormat ||
                   pFrame->ch_layout.nb_channels != m_nResampleChannels)) {
        m_pResample.reset();
        AVChannelLayout in{};
        if (pFrame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
            pFrame->ch_layout.nb_channels == 0)
            av_channel_layout_default(&in, std::max(1, pFrame->ch_layout.nb_channels));
        else if (av_channel_layout_copy(&in, &pFrame->ch_layout) < 0)
            return Fail("out of memory");
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext* resample = nullptr;
        const int err =
            swr_alloc_set_opts2(&resample, &mono, AV_SAMPLE_FMT_S16, kAudioRate, &in,
                                AVSampleFormat(pFrame->format), pFrame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        m_pResample.reset(resample);
        if (err < 0 || swr_init(m_pResample.get()) < 0)
            return Fail("cannot resample the sound");
        m_nResampleRate = pFrame->sample_rate;
        m_nResampleFormat = pFrame->format;
        m_nResampleChannels = pFrame->ch_layout.nb_channels;
    }
    if (!m_pResample)
        return true;
    if (pFrame && !m_bAudioStarted) {
        m_bAudioStarted = true;
        const int64_t ts = pFrame->best_effort_timestamp;
        m_llAudioStart =
            ts != AV_NOPTS_VALUE ? ToMicro(ts, m_pInput->streams[m_nAudio]->time_base) : 0;
    }
    const int room = swr_get_out_samples(m_pResample.get(), pFrame ? pFrame->nb_samples : 0);
    if (room <= 0)
        return true;
    m_Converted.resize(size_t(room));
    uint8_t* out = reinterpret_cast<uint8_t*>(m_Converted.data());
    const int got =
        swr_convert(m_pResample.get(), &out, room,
                    pFrame ? const_cast<const uint8_t**>(pFrame->extended_data) : nullptr,
                    pFrame ? pFrame->nb_samples : 0);
    if (got < 0)
        return Fail("cannot resample the sound");
    m_Samples.insert(m_Samples.end(), m_Converted.begin(), m_Converted.begin() + got);
    return true;
}

// Cuts the waiting samples into 20 ms A-law chunks; at the end the last,
// partial chunk is filled up with silence.
bool CMuxer::EmitAudioChunks(bool bFlush) {
    size_t used = 0;
    bool ok = true;
    while (ok &&
           (m_Samples.size() - used >= kAudioChunkSamples || (bFlush && m_Samples.size() > used))) {
        const size_t take = std::min<size_t>(kAudioChunkSamples, m_Samples.size() - used);
        if (av_frame_make_writable(m_pAlawFrame.get()) < 0)
            return Fail("out of memory");
        int16_t* samples = reinterpret_cast<int16_t*>(m_pAlawFrame->data[0]);
        std::memcpy(samples, m_Samples.data() + used, take * sizeof(int16_t));
        std::fill(samples + take, samples + kAudioChunkSamples, int16_t(0));
        used += take;
        m_pAlawFrame->pts = m_nAudioChunks * kAudioChunkSamples;
        if (avcodec_send_frame(m_pAlaw.get(), m_pAlawFrame.get()) < 0 ||
            avcodec_receive_packet(m_pAlaw.get(), m_pOut.get()) < 0)
            return Fail("the A-law encoder failed");
        const int64_t time = StampAdd(m_llAudioStart, m_nAudioChunks * kAudioChunkTime);
        ++m_nAudioChunks;
        ok = m_Output.PutAudio(m_pOut->data, m_pOut->size, m_pStamps->At(time));
        av_packet_unref(m_pOut.get());
    }
    m_Samples.erase(m_Samples.begin(), m_Samples.begin() + long(used));
    return ok || Fail(m_Output.Error());
}

void CMuxer::ShowProgress(bool bDone) {
    if (!m_Options.bProgress || !m_Throttle.Due(CProgressThrottle::Clock::now(), bDone))
        return;
    const double seconds = double(m_llLastTime) / 1e6;
    char text[128];
    if (m_llDuration > 0)
        std::snprintf(text, sizeof text, "kavmux: %.1f of %.1f s (%lld frames)", seconds,
                      double(m_llDuration) / 1e6, (long long)m_nFrames);
    else
        std::snprintf(text, sizeof text, "kavmux: %.1f s (%lld frames)", seconds,
                      (long long)m_nFrames);
    ShowProgressLine(text);
    if (bDone)
        EndProgressLine();
}

bool CMuxer::Run() {
    if (!OpenInput())
        return false;
    bool copy =
        m_pInput->streams[m_nVideo]->codecpar->codec_id == AV_CODEC_ID_H264 && !m_Options.bReencode;
    if (copy) {
        const int64_t largest = LargestVideoPacket(m_Options.input, m_nVideo);
        if (CopyWouldOverflow(largest)) {
            std::fprintf(stderr,
                         "kavmux: the largest frame of %s is %lld bytes, more than the player "
                         "reads whole every time; the video is encoded anew with a bitrate cap\n",
                         m_Options.input.c_str(), (long long)largest);
            copy = false;
        }
    }
    if (!(copy ? OpenCopy() : OpenEncode()))
        return false;
    if (m_nAudio >= 0 && !OpenAudio())
        return false;
    if (m_nAudio < 0)
        m_Output.EndAudio();
    int err;
    while ((err = av_read_frame(m_pInput.get(), m_pPacket.get())) >= 0) {
        bool ok = true;
        if (m_pPacket->stream_index == m_nVideo)
            ok = VideoPacket(m_pPacket.get());
        else if (m_pPacket->stream_index == m_nAudio)
            ok = AudioPacket(m_pPacket.get());
        av_packet_unref(m_pPacket.get());
        if (!ok)
            return false;
    }
    if (err != AVERROR_EOF)
        return Fail("cannot read " + InputName() + ": " + AvError(err));
    if (!VideoPacket(nullptr))
        return false;
    m_Output.EndVideo();
    if (m_nAudio >= 0 && !AudioPacket(nullptr))
        return false;
    m_Output.EndAudio();
    ShowProgress(true);
    if (m_nFrames == 0)
        return Fail("no video frame could be read from " + InputName());
    if (m_nDamaged) {
        EndProgressLine();
        std::fprintf(stderr, "kavmux: %lld damaged packets of the input were left out\n",
                     (long long)m_nDamaged);
    }
    return true;
}

} // namespace

bool MuxRecording(const SMuxOptions& options, CByteSource* pStdin, CRecordingOutput& output,
                  std::string* pError) {
    CMuxer muxer(options, pStdin, output);
    if (muxer.Run())
        return true;
    *pError = muxer.Error();
    return false;
}
