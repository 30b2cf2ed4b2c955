#pragma once

#include "base/growing_buffer.h"
#include "base/picture_limit.h"
#include "hi_h264dec.h"
#include "video/uyvy_convert.h"

#include <cstdint>

// The render thread's H.264 decoder: one decoder instance, a buffer for one
// compressed frame and one for the last picture converted to UYVY.
class CH264Decoder {
public:
    static constexpr int kInStreamSize = 1048576;
    // The UYVY buffer DecoderInit makes: room for any D1 picture, also shown
    // twice as tall. Larger pictures grow it up to kMaxYUV422Size.
    static constexpr int kYUV422Size = 4194304;
    // "Call again" answers followed within one frame step before giving up.
    static constexpr int kMaxCallAgain = 64;
    // The largest picture handed out, in 16-pixel macroblocks.
    static constexpr int kMaxWidthMb = kMaxPictureWidthMb;
    static constexpr int kMaxHeightMb = kMaxPictureHeightMb;
    static constexpr int kMaxWidth = kMaxPictureWidth;
    static constexpr int kMaxHeight = kMaxPictureHeight;
    static constexpr int kMaxYUV422Size = kMaxWidth * kMaxHeight * 2;

    CH264Decoder();
    CH264Decoder(const CH264Decoder&) = delete;
    CH264Decoder& operator=(const CH264Decoder&) = delete;
    virtual ~CH264Decoder();

    // (Re)creates the decoder and both buffers: 1, or 0 on failure. With
    // bFrameThreads it decodes several frames at once on the threads the
    // process may run on, giving each picture out that much later: for runs
    // decoded to be kept, not shown as they come.
    int DecoderInit(bool bFrameThreads = false);
    // Goes on with a fresh decoder instance on up to nThreads frame threads
    // (0: none), such as for a long run of frames decoded before a picture
    // comes out, keeping the buffers and the UYVY picture; nothing changes
    // when the instance already works so. The planes of the picture held go
    // with the old instance (HasPicture is false after). 1, or 0 when no
    // instance can be made (then no picture comes) or DecoderInit has not
    // succeeded.
    int SetFrameThreads(int nThreads);
    // Decodes one whole video chunk (header included) stamped llTime, the
    // stamp its pictures carry out: 1 when a new picture is there, else 0.
    // Frames longer than the input buffer are refused.
    int Decode(const uint8_t* pData, int nLen, int64_t llTime);
    // Asks for a further picture held from earlier input: 1 when a new
    // picture is there, else 0.
    int DecodeMore();
    // Once no more input comes, hands out a picture the decoder still holds
    // (streams that reorder pictures keep some back): 1 when one is there,
    // 0 when none is left. Input given afterwards starts decoding afresh.
    int Drain();
    // Converts the picture handed out last (see HasPicture) to UYVY (row
    // pitch 2 x width) into a
    // buffer with room for nRows rows (at least the picture's own; at most
    // kMaxYUV422Size bytes), grown when this picture is the largest yet, and
    // returns it; null before DecoderInit succeeded or when the room cannot
    // be had (nothing is converted then).
    uint8_t* GetYUV422(int nRows = 0);
    // The UYVY buffer itself with room for nBytes (grown as GetYUV422 grows
    // it), unconverted; null before DecoderInit succeeded or when the room
    // cannot be had.
    uint8_t* GetOutputBuffer(size_t nBytes);

    // The UYVY buffer as the last GetYUV422 left it; null before DecoderInit.
    const uint8_t* GetYUV422Buffer() const { return m_YUV422.Data(); }
    size_t GetYUV422Size() const { return m_YUV422.Size(); }
    // The picture now held, planes included (valid until the next Decode).
    const Hi264DecPicture& GetPicture() const { return m_Picture; }
    // A picture has been handed out since DecoderInit; its planes stay until
    // the decoder hands out the next one, also through calls that give none.
    bool HasPicture() const { return m_Held.uWidth > 0 && m_Held.pY; }
    // That picture's planes, the chroma rows half the luma pitch apart.
    SPlanarPicture GetPlanes() const;
    int GetWidth() const { return int(m_Picture.uWidth); }
    int GetHeight() const { return int(m_Picture.uHeight); }
    // Time stamp of the chunk the picture now held was decoded from, through
    // any reordering: 1, or 0 when the decoder gave none.
    int GetPictureTime(int64_t* pTime) const;
    // Result of the last decoder call, -1 before any.
    int GetLastResult() const { return m_nLastResult; }

private:
    void Release();
    int FrameStep();

    alignas(8) Hi264DecPicture m_Picture; // what the last call gave
    Hi264DecPicture m_Held;               // the picture handed out last
    HI264DEC_HANDLE m_hDecoder;
    uint8_t* m_pInStream;
    CGrowingBuffer m_YUV422; // the UYVY picture
    int m_nInStreamSize;
    Hi264DecAttr m_Attr;
    int m_nInLen;
    uint64_t m_ullInTime; // time stamp of the chunk in m_pInStream
    int m_nLastResult;
    int m_nPictureCount;
};
