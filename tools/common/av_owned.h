#pragma once

// Owners of FFmpeg's objects, each freed by FFmpeg's own call, so that no
// path out of a function or a class forgets one. A tool that includes this
// links FFmpeg itself.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace av_owned {

struct InputCloser {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
// Our own I/O context owns its buffer (which FFmpeg may have replaced).
struct IoFreer {
    void operator()(AVIOContext* p) const {
        av_freep(&p->buffer);
        avio_context_free(&p);
    }
};
// A muxer's context, and the I/O context that we gave it (AVFMT_FLAG_CUSTOM_IO),
// which goes first: nothing may be written through it while the muxer closes.
struct OutputFreer {
    void operator()(AVFormatContext* p) const {
        if (p->pb && (p->flags & AVFMT_FLAG_CUSTOM_IO)) {
            IoFreer()(p->pb);
            p->pb = nullptr;
        }
        avformat_free_context(p);
    }
};
struct BufferPoolFreer {
    void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};
struct CodecFreer {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct FilterFreer {
    void operator()(AVBSFContext* p) const { av_bsf_free(&p); }
};
struct ResamplerFreer {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
struct ScalerFreer {
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};

} // namespace av_owned

// A demuxer's context from avformat_open_input.
using AvInputPtr = std::unique_ptr<AVFormatContext, av_owned::InputCloser>;
// A muxer's context from avformat_alloc_output_context2, with our own I/O.
using AvOutputPtr = std::unique_ptr<AVFormatContext, av_owned::OutputFreer>;
using AvCodecPtr = std::unique_ptr<AVCodecContext, av_owned::CodecFreer>;
using AvPacketPtr = std::unique_ptr<AVPacket, av_owned::PacketFreer>;
using AvFramePtr = std::unique_ptr<AVFrame, av_owned::FrameFreer>;
using AvFilterPtr = std::unique_ptr<AVBSFContext, av_owned::FilterFreer>;
using SwrPtr = std::unique_ptr<SwrContext, av_owned::ResamplerFreer>;
using SwsPtr = std::unique_ptr<SwsContext, av_owned::ScalerFreer>;
// Our own I/O context for a demuxer, which does not free it.
using AvIoPtr = std::unique_ptr<AVIOContext, av_owned::IoFreer>;
using AvBufferPoolPtr = std::unique_ptr<AVBufferPool, av_owned::BufferPoolFreer>;
