#include "hi_h264dec.h"

#include "h264_sps.h"
#include "platform/debug_output.h"
#include "platform/returning_allocator.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

static_assert(sizeof(Hi264DecPicture) == 88, "picture record is 88 bytes");

namespace {

constexpr uint32_t kMaxMacroblocks = 512;
constexpr int kChunkHeaderSize = 24;
// Coded bytes that may wait at most; beyond that what waits is dropped, so
// that chunks of endless tiny units cannot grow the queue without bound.
constexpr size_t kMaxPending = 8 << 20;
// Room behind the planes for the decoder's wide loads at the bottom edge.
constexpr int kPlaneSlack = 256;
// Pictures larger than this are decoded with slice threads (they add no
// delay, unlike frame threads); smaller ones on the caller's thread alone,
// so that many small streams side by side take one thread each.
constexpr int64_t kSingleThreadPixels = 1920 * 1080;
constexpr int kMaxSliceThreads = 4;
// Frame threads beyond this add delay and memory, not speed.
constexpr int kMaxFrameThreads = 8;
// Added to the level of every message libavcodec logs about one of our
// contexts, so that even the most severe (AV_LOG_PANIC) lands above AV_LOG_TRACE,
// the most verbose level a host can ask for: libavcodec's own log callback,
// and any host callback that honours av_log_get_level(), drop it. The host's
// callback and level stay as the host set them.
constexpr int kQuietLevelOffset = AV_LOG_TRACE - AV_LOG_PANIC + 8;

struct Decoder {
    AVCodecContext* pContext = nullptr;
    AVPacket* pPacket = nullptr;
    AVFrame* pFrame = nullptr; // the picture last handed out
    AVFrame* pNext = nullptr;  // where the next one is received
    AVBufferPool* pPool = nullptr;
    size_t nPoolBufferSize = 0;
    int nMaxWidth = 0;
    int nMaxHeight = 0;
    bool bDraining = false;
    // Set by a damaged picture: the next key frame starts a fresh decoder,
    // because libavcodec decodes a key frame that follows a truncated picture
    // wrongly (stale state that a flush does not clear).
    bool bDamaged = false;
    // Several pictures at once on threads of their own, whatever their size,
    // at most nMaxFrameThreads of them.
    bool bFrameThreads = false;
    int nMaxFrameThreads = 0;
    // Slice threads for the pictures the last parameter set announced.
    bool bSliceThreads = false;
    // Frame threads ask for buffers at once: the pool is changed under it.
    std::mutex csPool;
    // The last parameter set announced pictures over the maximum: their
    // units are dropped undecoded until one within it comes.
    bool bRefusing = false;
    bool bRefusalReported = false;
    // Coded bytes not yet sent to the decoder, from nPendingPos on; it grows
    // to the largest picture's bytes.
    std::vector<uint8_t, CReturningAllocator<uint8_t>> pending;
    size_t nPendingPos = 0;
    uint64_t ullPendingTime = 0; // the time stamp given with the input last queued
};

// Its own tag test: an outside library cannot use the player's headers.
bool IsChunkHeader(const uint8_t* p, size_t n) {
    return n >= size_t(kChunkHeaderSize) && p[0] >= 0x30 && p[0] <= 0x40 &&
           (p[1] == '0' || p[1] == '1') && p[2] == 'd' && p[3] == 'c' &&
           std::memcmp(p + 4, "H264", 4) == 0;
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The coded bytes of the input: the body of a chunk, or the whole input when
// it is not a chunk. False when a chunk is truncated.
bool FindCodedData(const uint8_t* p, size_t n, const uint8_t** ppBody, size_t* pnBody) {
    if (!IsChunkHeader(p, n)) {
        *ppBody = p;
        *pnBody = n;
        return true;
    }
    const uint64_t nDeclared = uint64_t(Le32(p + 8)) + (uint32_t(p[12]) | uint32_t(p[13]) << 8);
    if (nDeclared > n - kChunkHeaderSize)
        return false;
    *ppBody = p + kChunkHeaderSize;
    *pnBody = size_t(nDeclared);
    return true;
}

// Length of the access unit that starts at p (n bytes): up to the first NAL
// unit that opens a new picture after a slice has been seen, that is a slice
// with first_mb_in_slice 0 or one of the NAL kinds that precede a picture.
// *pnKinds gets kUnitHasSlice and kUnitHasIdr for what the unit holds.
constexpr int kUnitHasSlice = 1;
constexpr int kUnitHasIdr = 2;
constexpr int kUnitHasSps = 4;

size_t AccessUnitLength(const uint8_t* p, size_t n, int* pnKinds) {
    bool bSeenSlice = false;
    int nKinds = 0;
    for (CAnnexBUnits units(p, n); units.Next();) {
        const size_t nal = units.Header();
        const int type = units.Type();
        const bool bSlice = type >= 1 && type <= 5;
        const bool bFirstMb = bSlice && nal + 1 < n && (p[nal + 1] & 0x80) != 0;
        const bool bOpensPicture = bFirstMb || type == 6 || type == 7 || type == 8 || type == 9 ||
                                   (type >= 14 && type <= 18);
        if (bSeenSlice && bOpensPicture) {
            *pnKinds = nKinds;
            return units.Start();
        }
        bSeenSlice = bSeenSlice || bSlice;
        nKinds |= (bSlice ? kUnitHasSlice : 0) | (type == 5 ? kUnitHasIdr : 0) |
                  (type == 7 ? kUnitHasSps : 0);
    }
    *pnKinds = nKinds;
    return n;
}

// Frame buffers with chroma rows of exactly half the luma pitch, taken from a
// pool so that steady decoding allocates nothing.
int GetBuffer(AVCodecContext* pContext, AVFrame* pFrame, int flags) {
    if (pFrame->format != AV_PIX_FMT_YUV420P && pFrame->format != AV_PIX_FMT_YUVJ420P)
        return avcodec_default_get_buffer2(pContext, pFrame, flags);
    Decoder* pDec = static_cast<Decoder*>(pContext->opaque);
    std::lock_guard<std::mutex> lock(pDec->csPool);
    int w = pFrame->width;
    int h = pFrame->height;
    int align[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(pContext, &w, &h, align);
    const int nAlign = 2 * FFMAX(FFMAX(align[0], align[1]), FFMAX(align[2], 32));
    const size_t nPitch = size_t(FFALIGN(w, nAlign));
    const size_t nRows = size_t(FFALIGN(h, 2));
    const size_t nLuma = nPitch * nRows;
    const size_t nChroma = nPitch / 2 * (nRows / 2);
    const size_t nSize = nLuma + 2 * nChroma + kPlaneSlack;
    if (!pDec->pPool || pDec->nPoolBufferSize != nSize) {
        av_buffer_pool_uninit(&pDec->pPool);
        pDec->pPool = av_buffer_pool_init(nSize, av_buffer_allocz);
        pDec->nPoolBufferSize = pDec->pPool ? nSize : 0;
        if (!pDec->pPool)
            return AVERROR(ENOMEM);
    }
    pFrame->buf[0] = av_buffer_pool_get(pDec->pPool);
    if (!pFrame->buf[0])
        return AVERROR(ENOMEM);
    uint8_t* pBase = pFrame->buf[0]->data;
    pFrame->data[0] = pBase;
    pFrame->data[1] = pBase + nLuma;
    pFrame->data[2] = pBase + nLuma + nChroma;
    pFrame->linesize[0] = int(nPitch);
    pFrame->linesize[1] = int(nPitch / 2);
    pFrame->linesize[2] = int(nPitch / 2);
    pFrame->extended_data = pFrame->data;
    return 0;
}

void FreeDecoder(Decoder* pDec) {
    avcodec_free_context(&pDec->pContext);
    av_packet_free(&pDec->pPacket);
    av_frame_free(&pDec->pFrame);
    av_frame_free(&pDec->pNext);
    av_buffer_pool_uninit(&pDec->pPool);
    delete pDec;
}

// Makes the instance's libavcodec decoder afresh: false when it cannot.
bool OpenContext(Decoder* pDec) {
    avcodec_free_context(&pDec->pContext);
    pDec->bDraining = false;
    const AVCodec* pCodec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!pCodec)
        return false;
    AVCodecContext* c = avcodec_alloc_context3(pCodec);
    if (!c)
        return false;
    // Many instances run side by side, each on its caller's thread; large
    // pictures share their slices among a few threads.
    if (pDec->bFrameThreads) {
        c->thread_count = std::clamp(av_cpu_count(), 1, pDec->nMaxFrameThreads);
        c->thread_type = FF_THREAD_FRAME;
    } else if (pDec->bSliceThreads) {
        c->thread_count = std::clamp(av_cpu_count(), 1, kMaxSliceThreads);
        c->thread_type = FF_THREAD_SLICE;
    } else {
        c->thread_count = 1;
        c->thread_type = 0;
    }
    // No AV_CODEC_FLAG_LOW_DELAY: streams without B-frames declare a reorder
    // depth of 0 and come out at once anyway, and streams with B-frames keep
    // their declared delay with or without it (they need it to come out in
    // display order).
    c->opaque = pDec;
    c->get_buffer2 = GetBuffer;
    c->log_level_offset = kQuietLevelOffset;
    // Refuse far larger pictures before their buffers are made (the limit
    // applies to the padded size).
    c->max_pixels = 2 * int64_t(pDec->nMaxWidth) * pDec->nMaxHeight;
    if (avcodec_open2(c, pCodec, nullptr) < 0) {
        avcodec_free_context(&c);
        return false;
    }
    pDec->pContext = c;
    return true;
}

// Takes the next decoded picture into the record: 0, -1 when none is ready
// (or the drain is over), -2 for a picture that must not be shown. The
// picture handed out before is let go only when a new one replaces it.
int ReceivePicture(Decoder* pDec, Hi264DecPicture* pPicture) {
    const int ret = avcodec_receive_frame(pDec->pContext, pDec->pNext);
    if (ret == AVERROR(EAGAIN))
        return HI264DEC_NEED_DATA;
    if (ret == AVERROR_EOF) {
        avcodec_flush_buffers(pDec->pContext);
        pDec->bDraining = false;
        return HI264DEC_NEED_DATA;
    }
    if (ret < 0) {
        pDec->bDamaged = true;
        return HI264DEC_NO_PICTURE;
    }
    const AVFrame* f = pDec->pNext;
    const bool bConcealed = f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT);
    pDec->bDamaged = pDec->bDamaged || bConcealed;
    const bool bUsable = (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) &&
                         f->width > 0 && f->height > 0 && f->width <= pDec->nMaxWidth &&
                         f->height <= pDec->nMaxHeight && f->linesize[0] > 0 &&
                         f->linesize[1] * 2 == f->linesize[0] && f->linesize[2] == f->linesize[1] &&
                         !bConcealed;
    if (!bUsable) {
        av_frame_unref(pDec->pNext);
        return HI264DEC_NO_PICTURE;
    }
    av_frame_unref(pDec->pFrame);
    av_frame_move_ref(pDec->pFrame, pDec->pNext);
    f = pDec->pFrame;
    std::memset(pPicture, 0, sizeof *pPicture);
    pPicture->pY = f->data[0];
    pPicture->pU = f->data[1];
    pPicture->pV = f->data[2];
    pPicture->uWidth = uint32_t(f->width);
    pPicture->uHeight = uint32_t(f->height);
    pPicture->uLumaPitch = uint32_t(f->linesize[0]);
    pPicture->uChromaPitch = uint32_t(f->linesize[1]);
    if (f->pts != AV_NOPTS_VALUE) {
        pPicture->uTimeLow = uint32_t(uint64_t(f->pts));
        pPicture->uTimeHigh = uint32_t(uint64_t(f->pts) >> 32);
        pPicture->uHasTime = 1;
    }
    return HI264DEC_PICTURE;
}

// Appends input behind what still waits; false when there is no memory.
bool QueueInput(Decoder* pDec, const uint8_t* p, size_t n) {
    auto& q = pDec->pending;
    q.erase(q.begin(), q.begin() + std::ptrdiff_t(pDec->nPendingPos));
    pDec->nPendingPos = 0;
    if (q.size() + n > kMaxPending)
        q.clear();
    try {
        q.insert(q.end(), p, p + n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void SkipUnit(Decoder* pDec, size_t nUnit) {
    pDec->nPendingPos += nUnit;
    if (pDec->nPendingPos == pDec->pending.size()) {
        pDec->pending.clear();
        pDec->nPendingPos = 0;
    }
}

// What the unit's sequence parameter set announces: pictures over the
// maximum are refused (one line for a debugger, once per instance), those
// over kSingleThreadPixels want slice threads. A set that does not parse
// changes nothing: libavcodec judges it.
void TakeParameterSet(Decoder* pDec, const uint8_t* p, size_t n) {
    SH264Sps sps;
    if (!FindH264Sps(p, n, &sps))
        return;
    pDec->bRefusing = sps.nWidth > pDec->nMaxWidth || sps.nHeight > pDec->nMaxHeight;
    if (pDec->bRefusing && !pDec->bRefusalReported) {
        pDec->bRefusalReported = true;
        char line[160];
        std::snprintf(line, sizeof line,
                      "hi_h264dec: pictures of %dx%d are larger than the %dx%d this decoder "
                      "takes; they are not decoded\n",
                      sps.nWidth, sps.nHeight, pDec->nMaxWidth, pDec->nMaxHeight);
        DebugOutput(line);
    }
    pDec->bSliceThreads =
        !pDec->bFrameThreads && int64_t(sps.nWidth) * sps.nHeight > kSingleThreadPixels;
}

// Sends the next waiting access unit and takes the picture it gives. Units
// without a slice (parameter sets alone) wait for the slices that follow.
int DecodePending(Decoder* pDec, Hi264DecPicture* pPicture) {
    const uint8_t* p = pDec->pending.data() + pDec->nPendingPos;
    const size_t n = pDec->pending.size() - pDec->nPendingPos;
    int nKinds = 0;
    const size_t nUnit = AccessUnitLength(p, n, &nKinds);
    if (!(nKinds & kUnitHasSlice))
        return HI264DEC_NEED_DATA;
    const bool bThreads = pDec->bSliceThreads;
    if (nKinds & kUnitHasSps)
        TakeParameterSet(pDec, p, nUnit);
    if (pDec->bRefusing) {
        SkipUnit(pDec, nUnit);
        return HI264DEC_NO_PICTURE;
    }
    if ((nKinds & kUnitHasIdr) && (pDec->bDamaged || bThreads != pDec->bSliceThreads)) {
        if (!OpenContext(pDec))
            return HI264DEC_NO_PICTURE;
        pDec->bDamaged = false;
    } else {
        // Threads change only where a key frame lets a fresh decoder start.
        pDec->bSliceThreads = bThreads;
    }
    pDec->pPacket->data = const_cast<uint8_t*>(p);
    pDec->pPacket->size = int(nUnit);
    // libavcodec carries it to the picture through any reordering.
    pDec->pPacket->pts = int64_t(pDec->ullPendingTime);
    const int sent = avcodec_send_packet(pDec->pContext, pDec->pPacket);
    av_packet_unref(pDec->pPacket);
    if (sent == AVERROR(EAGAIN)) // a picture is still waiting: hand it out first
        return ReceivePicture(pDec, pPicture);
    SkipUnit(pDec, nUnit);
    if (sent < 0) {
        pDec->bDamaged = true;
        return HI264DEC_NO_PICTURE;
    }
    const int result = ReceivePicture(pDec, pPicture);
    if (result == HI264DEC_NEED_DATA && !pDec->pending.empty())
        return HI264DEC_CALL_AGAIN;
    return result;
}

} // namespace

extern "C" HI264DEC_API HI264DEC_HANDLE Hi264DecCreate(const Hi264DecAttr* pAttr) {
    if (!pAttr || pAttr->uPictureFormat != 0 || pAttr->uStreamType != 0 ||
        pAttr->uWorkMode > HI264DEC_WORK_FRAME_THREADS || pAttr->uMaxWidthMb == 0 ||
        pAttr->uMaxWidthMb > kMaxMacroblocks || pAttr->uMaxHeightMb == 0 ||
        pAttr->uMaxHeightMb > kMaxMacroblocks)
        return nullptr;
    Decoder* pDec = new (std::nothrow) Decoder;
    if (!pDec)
        return nullptr;
    pDec->bFrameThreads = pAttr->uWorkMode == HI264DEC_WORK_FRAME_THREADS;
    pDec->nMaxFrameThreads = pAttr->uFrameThreads > 0 && pAttr->uFrameThreads < kMaxFrameThreads
                                 ? int(pAttr->uFrameThreads)
                                 : kMaxFrameThreads;
    pDec->nMaxWidth = int(pAttr->uMaxWidthMb) * 16;
    pDec->nMaxHeight = int(pAttr->uMaxHeightMb) * 16;
    pDec->pPacket = av_packet_alloc();
    pDec->pFrame = av_frame_alloc();
    pDec->pNext = av_frame_alloc();
    if (!pDec->pPacket || !pDec->pFrame || !pDec->pNext || !OpenContext(pDec)) {
        FreeDecoder(pDec);
        return nullptr;
    }
    return pDec;
}

extern "C" HI264DEC_API int32_t Hi264DecFrame(HI264DEC_HANDLE hDecoder, const uint8_t* pStream,
                                              uint32_t uLen, uint64_t ullTimeStamp,
                                              Hi264DecPicture* pPicture, uint32_t uFlags) {
    if (!hDecoder || !pPicture)
        return HI264DEC_NO_PICTURE;
    Decoder* pDec = static_cast<Decoder*>(hDecoder);
    if (!pDec->pContext && !OpenContext(pDec))
        return HI264DEC_NO_PICTURE;
    if (pStream && uLen > 0) {
        const uint8_t* pBody;
        size_t nBody;
        if (!FindCodedData(pStream, uLen, &pBody, &nBody) ||
            FindH264StartCode(pBody, 0, nBody) == nBody || !QueueInput(pDec, pBody, nBody))
            return HI264DEC_NO_PICTURE;
        pDec->ullPendingTime = ullTimeStamp;
        // New input ends a drain that was under way.
        if (pDec->bDraining) {
            avcodec_flush_buffers(pDec->pContext);
            pDec->bDraining = false;
        }
    }
    if (!pDec->pending.empty())
        return DecodePending(pDec, pPicture);
    if ((uFlags & HI264DEC_FLAG_END) && !pDec->bDraining) {
        if (avcodec_send_packet(pDec->pContext, nullptr) < 0)
            return HI264DEC_NEED_DATA;
        pDec->bDraining = true;
    }
    return ReceivePicture(pDec, pPicture);
}

extern "C" HI264DEC_API int32_t Hi264DecDestroy(HI264DEC_HANDLE hDecoder) {
    if (!hDecoder)
        return -1;
    FreeDecoder(static_cast<Decoder*>(hDecoder));
    return 0;
}
