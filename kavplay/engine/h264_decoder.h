#pragma once

#include "hi_h264dec.h"

#include <cstdint>

// The render thread's H.264 decoder: one decoder instance, a buffer for one
// compressed frame and one for the last picture converted to UYVY.
class CH264Decoder {
public:
    static constexpr int kInStreamSize = 1048576;
    static constexpr int kYUV422Size = 4194304;
    // "Call again" answers followed within one frame step before giving up.
    static constexpr int kMaxCallAgain = 64;
    // The largest picture the decoder is created for, in 16 x 16 macroblocks.
    static constexpr int kMaxWidthMb = 45;
    static constexpr int kMaxHeightMb = 36;

    CH264Decoder();
    CH264Decoder(const CH264Decoder&) = delete;
    CH264Decoder& operator=(const CH264Decoder&) = delete;
    virtual ~CH264Decoder();

    // (Re)creates the decoder and both buffers: 1, or 0 on failure.
    int DecoderInit();
    // Decodes one whole video chunk (header included), or with pData null asks
    // for a further picture held from earlier input: 1 when a new picture is
    // there, else 0. Frames longer than the input buffer are refused.
    int Decode(const uint8_t* pData, int nLen);
    // Converts the current picture to UYVY (row pitch 2 x width) and returns
    // the buffer; null before DecoderInit succeeded.
    uint8_t* GetYUV422();

    // The picture now held, planes included (valid until the next Decode).
    const Hi264DecPicture& GetPicture() const { return m_Picture; }
    int GetWidth() const { return int(m_Picture.uWidth); }
    int GetHeight() const { return int(m_Picture.uHeight); }
    // Result of the last decoder call, -1 before any.
    int GetLastResult() const { return m_nLastResult; }

private:
    void Release();
    int FrameStep();

    alignas(8) Hi264DecPicture m_Picture;
    HI264DEC_HANDLE m_hDecoder;
    uint8_t* m_pInStream;
    uint8_t* m_pszYUV422;
    int m_nInStreamSize;
    Hi264DecAttr m_Attr;
    int m_nInLen;
    int m_nLastResult;
    int m_nPictureCount;
};
