#include "sound_track.h"

#include "kavsound.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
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

CSoundTrack::~CSoundTrack() {
    avcodec_free_context(&m_pDecoder);
    avcodec_free_context(&m_pEncoder);
    if (m_pFifo)
        av_audio_fifo_free(m_pFifo);
    av_frame_free(&m_pDecoded);
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
}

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
    m_pPacket = av_packet_alloc();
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
    const AVCodec* decoder = avcodec_find_decoder(g711);
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!decoder || !encoder)
        return Fail("this FFmpeg has no G.711 decoder or no AAC encoder");
    m_pDecoder = avcodec_alloc_context3(decoder);
    m_pEncoder = avcodec_alloc_context3(encoder);
    m_pDecoded = av_frame_alloc();
    m_pFrame = av_frame_alloc();
    if (!m_pDecoder || !m_pEncoder || !m_pDecoded || !m_pFrame)
        return Fail("out of memory");
    m_pDecoder->sample_rate = kRate;
    if (av_channel_layout_copy(&m_pDecoder->ch_layout, &mono) < 0 ||
        av_channel_layout_copy(&m_pEncoder->ch_layout, &mono) < 0)
        return Fail("out of memory");
    m_pEncoder->sample_rate = kRate;
    m_pEncoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_pEncoder->bit_rate = kAacBitRate;
    m_pEncoder->time_base = {1, kRate};
    if (pFormat->oformat->flags & AVFMT_GLOBALHEADER)
        m_pEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(m_pDecoder, decoder, nullptr) < 0 ||
        avcodec_open2(m_pEncoder, encoder, nullptr) < 0)
        return Fail("cannot start the sound encoder");
    if (avcodec_parameters_from_context(m_pStream->codecpar, m_pEncoder) < 0)
        return Fail("out of memory");
    m_pStream->time_base = m_pEncoder->time_base;
    m_pFifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, m_pEncoder->frame_size * 2);
    m_pFrame->format = AV_SAMPLE_FMT_FLTP;
    m_pFrame->sample_rate = kRate;
    m_pFrame->nb_samples = m_pEncoder->frame_size;
    if (!m_pFifo || av_channel_layout_copy(&m_pFrame->ch_layout, &mono) < 0 ||
        av_frame_get_buffer(m_pFrame, 0) < 0)
        return Fail("out of memory");
    return true;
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
    if (!m_pEncoder) {
        // As they are, one byte a sample, gathered into packets of a fifth of
        // a second: a packet for every chunk would cost more than the picture.
        m_Gathered.insert(m_Gathered.end(), pCodes, pCodes + nCount);
        m_llSamples += nCount;
        return m_Gathered.size() < size_t(kGatheredSamples) || WriteGathered();
    }
    if (av_new_packet(m_pPacket, nCount) < 0)
        return Fail("out of memory");
    std::memcpy(m_pPacket->data, pCodes, size_t(nCount));
    const int sent = avcodec_send_packet(m_pDecoder, m_pPacket);
    av_packet_unref(m_pPacket);
    if (sent < 0)
        return Fail("the G.711 decoder failed");
    while (avcodec_receive_frame(m_pDecoder, m_pDecoded) == 0) {
        const int n = m_pDecoded->nb_samples;
        const auto* in = reinterpret_cast<const int16_t*>(m_pDecoded->data[0]);
        // Samples of the decoder (signed 16-bit) into the encoder's floats,
        // through the encoder frame's buffer, which waits in the FIFO.
        for (int done = 0; done < n;) {
            const int step = std::min(n - done, m_pFrame->nb_samples);
            if (av_frame_make_writable(m_pFrame) < 0)
                return Fail("out of memory");
            auto* out = reinterpret_cast<float*>(m_pFrame->data[0]);
            for (int i = 0; i < step; ++i)
                out[i] = float(in[done + i]) / 32768.0f;
            if (av_audio_fifo_write(m_pFifo, reinterpret_cast<void**>(m_pFrame->data), step) < step)
                return Fail("out of memory");
            done += step;
        }
        m_llSamples += n;
        av_frame_unref(m_pDecoded);
    }
    return EncodeFrames(false);
}

bool CSoundTrack::EncodeFrames(bool bFlush) {
    const int frameSize = m_pEncoder->frame_size;
    while (av_audio_fifo_size(m_pFifo) >= frameSize ||
           (bFlush && av_audio_fifo_size(m_pFifo) > 0)) {
        if (av_frame_make_writable(m_pFrame) < 0)
            return Fail("out of memory");
        const int n = std::min(av_audio_fifo_size(m_pFifo), frameSize);
        m_pFrame->nb_samples = n;
        if (av_audio_fifo_read(m_pFifo, reinterpret_cast<void**>(m_pFrame->data), n) < n)
            return Fail("the sound buffer failed");
        m_pFrame->pts = m_llEncoded;
        m_llEncoded += n;
        const int sent = avcodec_send_frame(m_pEncoder, m_pFrame);
        m_pFrame->nb_samples = frameSize;
        if (sent < 0)
            return Fail("the AAC encoder failed");
        while (avcodec_receive_packet(m_pEncoder, m_pPacket) == 0)
            if (!WritePacket(m_pPacket))
                return false;
    }
    if (bFlush) {
        avcodec_send_frame(m_pEncoder, nullptr);
        while (avcodec_receive_packet(m_pEncoder, m_pPacket) == 0)
            if (!WritePacket(m_pPacket))
                return false;
    }
    return true;
}

bool CSoundTrack::WriteGathered() {
    if (m_Gathered.empty())
        return true;
    const int n = int(m_Gathered.size());
    if (av_new_packet(m_pPacket, n) < 0)
        return Fail("out of memory");
    std::memcpy(m_pPacket->data, m_Gathered.data(), size_t(n));
    m_pPacket->pts = m_pPacket->dts = m_llSamples - n;
    m_pPacket->duration = n;
    m_Gathered.clear();
    return WritePacket(m_pPacket);
}

bool CSoundTrack::WritePacket(AVPacket* pPacket) {
    pPacket->stream_index = m_pStream->index;
    av_packet_rescale_ts(pPacket, {1, kRate}, m_pStream->time_base);
    const int err = av_interleaved_write_frame(m_pFormat, pPacket);
    av_packet_unref(pPacket);
    return err >= 0 || Fail("cannot write the sound");
}

bool CSoundTrack::Finish() {
    return m_pEncoder ? EncodeFrames(true) : WriteGathered();
}
