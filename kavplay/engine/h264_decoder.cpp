#include "engine/h264_decoder.h"

#include "base/alloc.h"
#include "base/debug_log.h"
#include "base/debug_trace.h"

#include <cstring>

CH264Decoder::CH264Decoder()
    : m_Picture(), m_Held(), m_hDecoder(nullptr), m_pInStream(nullptr), m_nInStreamSize(0),
      m_Attr(), m_nInLen(0), m_ullInTime(0), m_nLastResult(-1), m_nPictureCount(0) {}

CH264Decoder::~CH264Decoder() {
    Release();
}

void CH264Decoder::Release() {
    if (m_hDecoder) {
        Hi264DecDestroy(m_hDecoder);
        m_hDecoder = nullptr;
    }
    // The planes of the instance are gone with it.
    m_Picture = Hi264DecPicture();
    m_Held = Hi264DecPicture();
    FreeBuffer(m_pInStream);
    m_pInStream = nullptr;
    m_nInStreamSize = 0;
    m_YUV422.Free();
}

int CH264Decoder::DecoderInit(bool bFrameThreads) {
    Release();
    m_nInLen = 0;
    m_nLastResult = -1;
    m_Attr = Hi264DecAttr();
    m_Attr.uPictureFormat = 0;
    m_Attr.uStreamType = 0;
    m_Attr.uMaxWidthMb = kMaxWidthMb;
    m_Attr.uMaxHeightMb = kMaxHeightMb;
    m_Attr.uRefFrames = 4;
    m_Attr.uWorkMode = bFrameThreads ? HI264DEC_WORK_FRAME_THREADS : HI264DEC_WORK_LOW_DELAY;
    m_Attr.pUserData = nullptr;
    m_Attr.uFrameThreads = 0;
    m_hDecoder = Hi264DecCreate(&m_Attr);
    if (!m_hDecoder)
        return 0;
    if (!m_YUV422.Reserve(kYUV422Size))
        return 0;
    m_nInStreamSize = kInStreamSize;
    m_pInStream = AllocBuffer(size_t(m_nInStreamSize));
    if (!m_pInStream) {
        m_nInStreamSize = 0;
        m_YUV422.Free();
        return 0;
    }
    g_DebugLog.WriteLog("<new>CH264Decoder::DecoderInit()->m_pszYUV422");
    g_DebugLog.WriteLog("<new>CH264Decoder::DecoderInit()->m_pInStream");
    return 1;
}

int CH264Decoder::SetFrameThreads(int nThreads) {
    const uint32_t uMode = nThreads > 0 ? HI264DEC_WORK_FRAME_THREADS : HI264DEC_WORK_LOW_DELAY;
    const uint32_t uThreads = nThreads > 0 ? uint32_t(nThreads) : 0;
    if (m_hDecoder && m_Attr.uWorkMode == uMode && m_Attr.uFrameThreads == uThreads)
        return 1;
    if (!m_pInStream)
        return 0; // DecoderInit has not succeeded: there is nothing to keep
    if (m_hDecoder)
        Hi264DecDestroy(m_hDecoder);
    // The planes went with the old instance; the UYVY picture stays.
    m_Picture = Hi264DecPicture();
    m_Held = Hi264DecPicture();
    m_nInLen = 0;
    m_nLastResult = -1;
    m_Attr.uWorkMode = uMode;
    m_Attr.uFrameThreads = uThreads;
    m_hDecoder = Hi264DecCreate(&m_Attr);
    return m_hDecoder ? 1 : 0;
}

int CH264Decoder::Decode(const uint8_t* pData, int nLen, int64_t llTime) {
    if (!m_hDecoder || !m_pInStream || !pData || nLen < 0 || nLen > m_nInStreamSize)
        return 0;
    std::memcpy(m_pInStream, pData, size_t(nLen));
    m_nInLen = nLen;
    // The chunk's stamp goes with its pictures through the decoder.
    m_ullInTime = uint64_t(llTime);
    m_nLastResult = -1;
    return FrameStep();
}

int CH264Decoder::DecodeMore() {
    if (!m_hDecoder || !m_pInStream || m_nLastResult != 0)
        return 0;
    return FrameStep();
}

int CH264Decoder::Drain() {
    if (!m_hDecoder)
        return 0;
    // No input and a last result of 0: FrameStep asks without input, with
    // the end flag.
    m_nInLen = 0;
    m_nLastResult = 0;
    return FrameStep();
}

int CH264Decoder::FrameStep() {
    m_Picture.uWidth = 0;
    const uint32_t uFlags = m_nInLen == 0 ? HI264DEC_FLAG_END : 0;
    Hi264DecPicture picture = {};
    const bool bWithInput = m_nLastResult != 0;
    m_nLastResult = Hi264DecFrame(m_hDecoder, bWithInput ? m_pInStream : nullptr,
                                  bWithInput ? uint32_t(m_nInLen) : 0, bWithInput ? m_ullInTime : 0,
                                  &picture, uFlags);
    for (int nAgain = 0;; ++nAgain) {
        if (m_nLastResult == HI264DEC_NO_PICTURE)
            return 0;
        if (m_nLastResult == HI264DEC_PICTURE)
            m_Picture = m_Held = picture;
        if (m_nLastResult == HI264DEC_PICTURE || m_nLastResult == HI264DEC_NEED_DATA ||
            nAgain == kMaxCallAgain)
            break;
        m_nLastResult = Hi264DecFrame(m_hDecoder, nullptr, 0, 0, &picture, uFlags);
    }
    if (m_Picture.uWidth == 0)
        return 0;
    ++m_nPictureCount;
    DebugTrace("CH264Decoder::Decode picture %d\n", m_nPictureCount);
    return 1;
}

int CH264Decoder::GetPictureTime(int64_t* pTime) const {
    if (m_Picture.uHasTime != 1)
        return 0;
    *pTime = int64_t(uint64_t(m_Picture.uTimeLow) | uint64_t(m_Picture.uTimeHigh) << 32);
    return 1;
}

uint8_t* CH264Decoder::GetOutputBuffer(size_t nBytes) {
    if (!m_YUV422.Data() || nBytes > size_t(kMaxYUV422Size) || !m_YUV422.Reserve(nBytes))
        return nullptr;
    return m_YUV422.Data();
}

uint8_t* CH264Decoder::GetYUV422(int nRows) {
    if (!m_YUV422.Data())
        return nullptr;
    const int nWidth = int(m_Held.uWidth);
    const int nHeight = int(m_Held.uHeight);
    if (!HasPicture())
        return m_YUV422.Data();
    const int64_t nBytes = int64_t(nWidth) * 2 * (nRows > nHeight ? nRows : nHeight);
    if (nBytes > kMaxYUV422Size || !m_YUV422.Reserve(size_t(nBytes)))
        return nullptr;
    ConvertToUyvy(GetPlanes(), m_YUV422.Data());
    return m_YUV422.Data();
}

SPlanarPicture CH264Decoder::GetPlanes() const {
    SPlanarPicture planes;
    planes.pY = m_Held.pY;
    planes.pU = m_Held.pU;
    planes.pV = m_Held.pV;
    planes.nWidth = int(m_Held.uWidth);
    planes.nHeight = int(m_Held.uHeight);
    planes.nLumaPitch = int(m_Held.uLumaPitch);
    planes.nChromaPitch = int(m_Held.uLumaPitch / 2);
    return planes;
}
