#include "sound_track.h"

#include "av_error.h"
#include "kavsound.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace {

constexpr int64_t kMicrosPerSample = 1000000 / CSoundTrack::kRate;
constexpr int kAacBitRate = 32000;
// A body is at most 65535 bytes; the decoder may read a little beyond one.
constexpr int kMaxBody = 65535;
constexpr int kSilenceBlock = CSoundTrack::kRate / 10;
constexpr int kGatheredSamples = CSoundTrack::kRate / 5;

uint8_t SilenceCode(int nCoding) {
    return nCoding == KV_SOUND_MULAW ? 0xFF : 0xD5;
}

} // namespace

bool CSoundTrack::Fail(const std::string& error) {
    if (m_Error.empty())
        m_Error = error;
    return false;
}

bool CSoundTrack::Open(AVFormatContext* pFormat, int nCoding, bool bAac) {
    m_pFormat = pFormat;
    m_nCoding = nCoding;
    m_Gathered.reserve(size_t(kGatheredSamples + kMaxBody));
    const AVCodecID g711 = nCoding == KV_SOUND_MULAW ? AV_CODEC_ID_PCM_MULAW : AV_CODEC_ID_PCM_ALAW;
    m_pPacket.reset(av_packet_alloc());
    m_pStream = avformat_new_stream(pFormat, nullptr);
    if (!m_pPacket || !m_pStream)
        return Fail("out of memory");
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (!bAac) {
        AVCodecParameters* par = m_pStream->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = g711;
        par->sample_rate = kRate;
        par->bits_per_coded_sample = 8;
        par->block_align = 1;
        if (av_channel_layout_copy(&par->ch_layout, &mono) < 0)
            return Fail("out of memory");
        m_pStream->time_base = {1, kRate};
        return true;
    }
    // One encoder set up here gives the stream its parameters; the sound
    // itself is encoded block by block on worker threads.
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder)
        return Fail("this FFmpeg has no AAC encoder");
    const AvCodecPtr owned(avcodec_alloc_context3(encoder));
    AVCodecContext* model = owned.get();
    if (!model || av_channel_layout_copy(&model->ch_layout, &mono) < 0)
        return Fail("out of memory");
    model->sample_rate = kRate;
    model->sample_fmt = AV_SAMPLE_FMT_FLTP;
    model->bit_rate = kAacBitRate;
    model->time_base = {1, kRate};
    if (pFormat->oformat->flags & AVFMT_GLOBALHEADER)
        model->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(model, encoder, nullptr) >= 0 || Fail("cannot start the sound encoder");
    ok = ok && (avcodec_parameters_from_context(m_pStream->codecpar, model) >= 0 ||
                Fail("out of memory"));
    ok = ok && (m_Aac.Start(nCoding, model, [this](AVPacket* p) { return WritePacket(p); }) ||
                Fail(m_Aac.Error()));
    m_pStream->time_base = {1, kRate};
    m_bAac = ok;
    return ok;
}

bool CSoundTrack::Put(const uint8_t* pBody, int nSize, int64_t llFrameTime, int64_t llInterval) {
    const int64_t at = m_llSamples * kMicrosPerSample;
    if (at > llFrameTime + llInterval + kSlack) {
        ++m_nDropped;
        return true;
    }
    if (at + kSlack < llFrameTime && !AppendSilence((llFrameTime - at) / kMicrosPerSample))
        return false;
    return Append(pBody, nSize);
}

bool CSoundTrack::AppendSilence(int64_t llCount) {
    uint8_t silence[kSilenceBlock];
    std::memset(silence, SilenceCode(m_nCoding), sizeof silence);
    while (llCount > 0) {
        const int n = int(std::min<int64_t>(llCount, kSilenceBlock));
        if (!Append(silence, n))
            return false;
        llCount -= n;
    }
    return true;
}

bool CSoundTrack::Append(const uint8_t* pCodes, int nCount) {
    if (nCount <= 0 || nCount > kMaxBody)
        return true;
    m_llSamples += nCount;
    if (m_bAac)
        return m_Aac.Append(pCodes, nCount) || Fail(m_Aac.Error());
    // As they are, one byte a sample, gathered into packets of a fifth of a
    // second: a packet for every chunk would cost more than the picture.
    m_Gathered.insert(m_Gathered.end(), pCodes, pCodes + nCount);
    return m_Gathered.size() < size_t(kGatheredSamples) || WriteGathered();
}

bool CSoundTrack::WriteGathered() {
    if (m_Gathered.empty())
        return true;
    const int n = int(m_Gathered.size());
    if (av_new_packet(m_pPacket.get(), n) < 0)
        return Fail("out of memory");
    std::memcpy(m_pPacket->data, m_Gathered.data(), size_t(n));
    m_pPacket->pts = m_pPacket->dts = m_llSamples - n;
    m_pPacket->duration = n;
    m_Gathered.clear();
    return WritePacket(m_pPacket.get());
}

bool CSoundTrack::WritePacket(AVPacket* pPacket) {
    pPacket->stream_index = m_pStream->index;
    av_packet_rescale_ts(pPacket, {1, kRate}, m_pStream->time_base);
    const int err = av_interleaved_write_frame(m_pFormat, pPacket);
    av_packet_unref(pPacket);
    return err >= 0 || Fail("cannot write the sound: " + AvError(err));
}

bool CSoundTrack::Finish() {
    if (m_bAac)
        return m_Aac.Finish() || Fail(m_Aac.Error());
    return WriteGathered();
}
