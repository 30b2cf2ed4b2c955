#include "aac_blocks.h"

#include "kavsound.h"

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

// A block is some 8 s of sound at 8 kHz: shorter ones spend more on starting
// encoders and on their lead and tail, longer ones put the sound further
// behind its picture in the file. The encoder's rate control and window
// choice settle within the lead; the tail covers its look-ahead.
constexpr int64_t kBlockFrames = 64;
constexpr int64_t kLeadFrames = 4;
constexpr int64_t kTailFrames = 2;
// One worker a core, up to 16: each block in flight puts the sound some 8 s
// further behind its picture in the file.
constexpr unsigned kMaxWorkers = 16;

// Every code through FFmpeg's own G.711 decoder, into the encoder's floats.
bool DecodeCodes(int nCoding, float* pSamples) {
    const AVCodec* codec = avcodec_find_decoder(nCoding == KV_SOUND_MULAW ? AV_CODEC_ID_PCM_MULAW
                                                                          : AV_CODEC_ID_PCM_ALAW);
    const AvCodecPtr context(codec ? avcodec_alloc_context3(codec) : nullptr);
    const AvPacketPtr packet(av_packet_alloc());
    const AvFramePtr frame(av_frame_alloc());
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    bool ok = context && packet && frame && av_new_packet(packet.get(), 256) == 0;
    if (ok) {
        context->sample_rate = 8000;
        ok = av_channel_layout_copy(&context->ch_layout, &mono) == 0 &&
             avcodec_open2(context.get(), codec, nullptr) == 0;
    }
    if (ok) {
        for (int i = 0; i < 256; ++i)
            packet->data[i] = uint8_t(i);
        ok = avcodec_send_packet(context.get(), packet.get()) == 0 &&
             avcodec_receive_frame(context.get(), frame.get()) == 0 && frame->nb_samples == 256;
    }
    if (ok) {
        const auto* in = reinterpret_cast<const int16_t*>(frame->data[0]);
        for (int i = 0; i < 256; ++i)
            pSamples[i] = float(in[i]) / 32768.0f;
    }
    return ok;
}

} // namespace

CAacBlocks::~CAacBlocks() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStop = true;
    }
    m_Wake.notify_all();
    for (std::thread& worker : m_Workers)
        worker.join();
}

bool CAacBlocks::Fail(const std::string& error) {
    if (m_Error.empty())
        m_Error = error;
    return false;
}

bool CAacBlocks::Start(int nCoding, const AVCodecContext* pModel, PacketSink sink) {
    if (!DecodeCodes(nCoding, m_Samples))
        return Fail("the G.711 decoder failed");
    m_nFrame = pModel->frame_size;
    m_nBitRate = int(pModel->bit_rate);
    m_nFlags = pModel->flags;
    m_Sink = std::move(sink);
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
    for (unsigned i = 0; i < workers; ++i)
        m_Workers.emplace_back([this] { Work(); });
    return true;
}

bool CAacBlocks::Append(const uint8_t* pCodes, int nCount) {
    m_Pending.insert(m_Pending.end(), pCodes, pCodes + nCount);
    const int64_t gathered = (kBlockFrames + kTailFrames) * m_nFrame;
    while (m_llPendingStart + int64_t(m_Pending.size()) >= m_llBlockStart + gathered)
        Submit(false);
    // A block or two beyond one a worker keeps every worker busy; more would
    // only put the sound further behind its picture in the file.
    return WriteDone(false, m_Workers.size() + 2);
}

bool CAacBlocks::Finish() {
    if (!m_Pending.empty() || m_Jobs.empty())
        Submit(true);
    return WriteDone(true, 0);
}

void CAacBlocks::Submit(bool bLast) {
    auto job = std::make_unique<SJob>();
    job->llFirst = m_llPendingStart;
    job->llKeepFrom = m_llBlockStart == 0 ? INT64_MIN : m_llBlockStart;
    const int64_t blockEnd = m_llBlockStart + kBlockFrames * m_nFrame;
    job->llKeepTo = bLast ? INT64_MAX : blockEnd;
    const size_t count =
        bLast ? m_Pending.size() : size_t(blockEnd + kTailFrames * m_nFrame - m_llPendingStart);
    job->codes.assign(m_Pending.begin(), m_Pending.begin() + std::ptrdiff_t(count));
    m_llBlockStart = blockEnd;
    const int64_t nextStart =
        std::max<int64_t>(m_llPendingStart, blockEnd - kLeadFrames * m_nFrame);
    m_Pending.erase(m_Pending.begin(), m_Pending.begin() + std::ptrdiff_t(std::min<int64_t>(
                                                               nextStart - m_llPendingStart,
                                                               int64_t(m_Pending.size()))));
    m_llPendingStart = nextStart;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Queue.push_back(job.get());
    }
    m_Jobs.push_back(std::move(job));
    m_Wake.notify_one();
}

void CAacBlocks::Work() {
    for (;;) {
        SJob* job;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Wake.wait(lock, [this] { return m_bStop || !m_Queue.empty(); });
            if (m_bStop)
                return;
            job = m_Queue.front();
            m_Queue.pop_front();
        }
        Encode(*job);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            job->bDone = true;
        }
        m_Done.notify_all();
    }
}

void CAacBlocks::Encode(SJob& job) const {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    const AvCodecPtr owned(codec ? avcodec_alloc_context3(codec) : nullptr);
    const AvFramePtr frameOwned(av_frame_alloc());
    AvPacketPtr packet(av_packet_alloc());
    AVCodecContext* encoder = owned.get();
    AVFrame* frame = frameOwned.get();
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    const auto fail = [&job](const char* pszError) { job.error = pszError; };
    if (!encoder || !frame || !packet || av_channel_layout_copy(&encoder->ch_layout, &mono) < 0 ||
        av_channel_layout_copy(&frame->ch_layout, &mono) < 0)
        return fail("out of memory");
    encoder->sample_rate = 8000;
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->bit_rate = m_nBitRate;
    encoder->time_base = {1, 8000};
    encoder->flags = m_nFlags;
    encoder->thread_count = 1;
    if (avcodec_open2(encoder, codec, nullptr) < 0)
        return fail("cannot start the sound encoder");
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = 8000;
    frame->nb_samples = m_nFrame;
    if (av_frame_get_buffer(frame, 0) < 0)
        return fail("out of memory");
    const auto take = [&]() {
        while (avcodec_receive_packet(encoder, packet.get()) == 0) {
            if (packet->pts < job.llKeepFrom || packet->pts >= job.llKeepTo) {
                av_packet_unref(packet.get());
                continue;
            }
            job.packets.push_back(std::move(packet));
            packet.reset(av_packet_alloc());
            if (!packet)
                return false;
        }
        return true;
    };
    const size_t total = job.codes.size();
    for (size_t done = 0; done < total;) {
        if (av_frame_make_writable(frame) < 0)
            return fail("out of memory");
        const int n = int(std::min<size_t>(total - done, size_t(m_nFrame)));
        auto* out = reinterpret_cast<float*>(frame->data[0]);
        for (int i = 0; i < n; ++i)
            out[i] = m_Samples[job.codes[done + size_t(i)]];
        frame->nb_samples = n;
        frame->pts = job.llFirst + int64_t(done);
        done += size_t(n);
        if (avcodec_send_frame(encoder, frame) < 0)
            return fail("the AAC encoder failed");
        if (!take())
            return fail("out of memory");
    }
    if (avcodec_send_frame(encoder, nullptr) < 0 || !take())
        return fail("the AAC encoder failed");
}

bool CAacBlocks::WriteDone(bool bWait, size_t nKeep) {
    while (!m_Jobs.empty()) {
        SJob& job = *m_Jobs.front();
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            if (!job.bDone && !bWait && m_Jobs.size() <= nKeep)
                return true;
            m_Done.wait(lock, [&job] { return job.bDone; });
        }
        bool ok = job.error.empty() || Fail(job.error);
        for (const AvPacketPtr& packet : job.packets)
            ok = ok && m_Sink(packet.get());
        m_Jobs.pop_front();
        if (!ok)
            return Fail("cannot write the sound");
    }
    return true;
}
