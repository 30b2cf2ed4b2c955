#include "video/stretch_convert.h"

#include "video/color_tables.h"
#include "video/uyvy_convert.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define KAV_STRETCH_X86_64 1
#endif

namespace {

constexpr int kSumBase = 384; // index of sum 0 in the channel tables

// The channel of one 5:6:5 mask as the window's mask takes it.
CStretchConverter::SChannel ChannelFor(uint32_t n565Mask, uint32_t nTargetMask) {
    const int nBits = CountBits(n565Mask);
    const int nTargetBits = CountBits(nTargetMask);
    const int nTargetShift = nTargetMask ? LowestBit(nTargetMask) : 0;
    CStretchConverter::SChannel c;
    c.nQuant = 8 - nBits;
    c.nWiden = 2 * nBits - 8;
    c.nPlaceRight = nTargetBits >= 8 ? 0 : 8 - nTargetBits;
    c.nPlaceLeft = nTargetShift + (nTargetBits >= 8 ? nTargetBits - 8 : 0);
    return c;
}

// The 8-bit component widened from its 5:6:5 step (bit replication) and placed.
uint32_t Place(const CStretchConverter::SChannel& c, uint32_t nStep, uint32_t nTargetMask) {
    if (!nTargetMask)
        return 0;
    const uint32_t nWide = (nStep << c.nQuant) | (nStep >> c.nWiden);
    return (nWide >> c.nPlaceRight) << c.nPlaceLeft;
}

inline void StorePixel(uint8_t* pOut, int nBytes, uint32_t nPixel) {
    if (nBytes == 4) {
        std::memcpy(pOut, &nPixel, 4);
    } else if (nBytes == 2) {
        const uint16_t n16 = static_cast<uint16_t>(nPixel);
        std::memcpy(pOut, &n16, 2);
    } else {
        std::memcpy(pOut, &nPixel, 3); // the low three bytes, little-endian
    }
}

struct SRowJob {
    const uint8_t* pRow;
    uint8_t* pOut;
    int nBegin; // target columns [nBegin, nEnd)
    int nEnd;
};

struct STables {
    const int32_t* pPairOffsets;
    const int32_t* pLumaShifts;
    const uint32_t* pRed; // at sum 0
    const uint32_t* pGreen;
    const uint32_t* pBlue;
    int nBytes;
};

inline uint32_t PixelOf(const STables& t, int y, int u, int v) {
    const int32_t nLuma = g_iYFix[y] + 0x8000;
    return t.pRed[(nLuma + g_iCrToRFix[v]) >> 16] |
           t.pGreen[(nLuma - g_iCrToGFix[v] - g_iCbToGFix[u]) >> 16] |
           t.pBlue[(nLuma + g_iCbToBFix[u]) >> 16];
}

void RowScalar(const STables& t, const SRowJob& job) {
    for (int x = job.nBegin; x < job.nEnd; ++x) {
        const uint8_t* p = job.pRow + t.pPairOffsets[x];
        const int y = p[t.pLumaShifts[x] >> 3];
        StorePixel(job.pOut + x * t.nBytes, t.nBytes, PixelOf(t, y, p[0], p[2]));
    }
}

// The last pixel of an odd width: U and Y, neutral V.
void RowOddTail(const STables& t, const SRowJob& job) {
    for (int x = job.nBegin; x < job.nEnd; ++x) {
        const uint8_t* p = job.pRow + t.pPairOffsets[x];
        StorePixel(job.pOut + x * t.nBytes, t.nBytes, PixelOf(t, p[1], p[0], 128));
    }
}

#ifdef KAV_STRETCH_X86_64

// The tables' arithmetic on eight pixels: the 16.16 products are exact in
// 32 bits, so these are the table values themselves.
__attribute__((target("avx2"))) inline __m256i ChannelAvx2(__m256i sum,
                                                           const CStretchConverter::SChannel& c) {
    const __m256i clamped =
        _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(sum, 16), _mm256_setzero_si256()),
                         _mm256_set1_epi32(255));
    const __m256i step = _mm256_srl_epi32(clamped, _mm_cvtsi32_si128(c.nQuant));
    const __m256i wide = _mm256_or_si256(_mm256_sll_epi32(step, _mm_cvtsi32_si128(c.nQuant)),
                                         _mm256_srl_epi32(step, _mm_cvtsi32_si128(c.nWiden)));
    return _mm256_sll_epi32(_mm256_srl_epi32(wide, _mm_cvtsi32_si128(c.nPlaceRight)),
                            _mm_cvtsi32_si128(c.nPlaceLeft));
}

inline int Word(const uint8_t* pRow, int32_t nOffset) {
    int n;
    std::memcpy(&n, pRow + nOffset, 4);
    return n;
}

struct SAvx2Format {
    CStretchConverter::SChannel aChannels[3];
    uint32_t nMasks[3];
    uint32_t nOpaque;
};

__attribute__((target("avx2"))) void RowAvx2(const STables& t, const SAvx2Format& f,
                                             const SRowJob& job) {
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256i c128 = _mm256_set1_epi32(128);
    const __m256i c16 = _mm256_set1_epi32(16);
    const __m256i round = _mm256_set1_epi32(0x8000);
    const __m256i kY = _mm256_set1_epi32(76309), kCrR = _mm256_set1_epi32(104597);
    const __m256i kCrG = _mm256_set1_epi32(53279), kCbG = _mm256_set1_epi32(25675);
    const __m256i kCbB = _mm256_set1_epi32(132201);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(f.nOpaque));
    const uint8_t* pRow = job.pRow;
    int x = job.nBegin;
    for (; x + 8 <= job.nEnd; x += 8) {
        const __m256i shifts =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.pLumaShifts + x));
        // The pairs' words U Y0 V Y1, read one by one: on the processors at
        // hand eight loads cost less than one gather.
        const int32_t* pOff = t.pPairOffsets + x;
        const __m256i words = _mm256_setr_epi32(
            Word(pRow, pOff[0]), Word(pRow, pOff[1]), Word(pRow, pOff[2]), Word(pRow, pOff[3]),
            Word(pRow, pOff[4]), Word(pRow, pOff[5]), Word(pRow, pOff[6]), Word(pRow, pOff[7]));
        const __m256i u = _mm256_sub_epi32(_mm256_and_si256(words, byteMask), c128);
        const __m256i v =
            _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(words, 16), byteMask), c128);
        const __m256i y =
            _mm256_sub_epi32(_mm256_and_si256(_mm256_srlv_epi32(words, shifts), byteMask), c16);
        const __m256i luma = _mm256_add_epi32(_mm256_mullo_epi32(y, kY), round);
        const __m256i r = _mm256_add_epi32(luma, _mm256_mullo_epi32(v, kCrR));
        const __m256i g = _mm256_sub_epi32(_mm256_sub_epi32(luma, _mm256_mullo_epi32(v, kCrG)),
                                           _mm256_mullo_epi32(u, kCbG));
        const __m256i b = _mm256_add_epi32(luma, _mm256_mullo_epi32(u, kCbB));
        const __m256i aSums[3] = {r, g, b};
        __m256i pixel = opaque;
        for (int ch = 0; ch < 3; ++ch)
            if (f.nMasks[ch])
                pixel = _mm256_or_si256(pixel, ChannelAvx2(aSums[ch], f.aChannels[ch]));
        uint8_t* pOut = job.pOut + x * t.nBytes;
        if (t.nBytes == 4) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut), pixel);
        } else if (t.nBytes == 2) {
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(pixel, pixel),
                                                            _MM_SHUFFLE(3, 1, 2, 0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), _mm256_castsi256_si128(packed));
        } else {
            alignas(32) uint32_t aPixels[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(aPixels), pixel);
            for (int i = 0; i < 8; ++i)
                std::memcpy(pOut + 3 * i, &aPixels[i], 3);
        }
    }
    RowScalar(t, {job.pRow, job.pOut, x, job.nEnd});
}

#endif

} // namespace

bool StretchLevelSupported(int nLevel) {
    if (nLevel == STRETCH_SCALAR)
        return true;
#ifdef KAV_STRETCH_X86_64
    if (nLevel == STRETCH_AVX2)
        return UyvyLevelSupported(UYVY_AVX2);
#endif
    return false;
}

int StretchBestLevel() {
    static const int nBest = StretchLevelSupported(STRETCH_AVX2) ? STRETCH_AVX2 : STRETCH_SCALAR;
    return nBest;
}

void CStretchConverter::Prepare(int nWidth, const SImageTarget& target) {
    const SImageFormat& f = target.format;
    if (!m_bFormatSet || std::memcmp(&f, &m_Format, sizeof f) != 0) {
        m_Format = f;
        m_bFormatSet = true;
        m_aChannels[0] = ChannelFor(kRedMask565, f.nRedMask);
        m_aChannels[1] = ChannelFor(kGreenMask565, f.nGreenMask);
        m_aChannels[2] = ChannelFor(kBlueMask565, f.nBlueMask);
        const uint32_t a565[3] = {kRedMask565, kGreenMask565, kBlueMask565};
        const uint32_t aTarget[3] = {f.nRedMask, f.nGreenMask, f.nBlueMask};
        int32_t* const a565Tabs[3] = {g_iRTab565, g_iGTab565, g_iBTab565};
        uint32_t* const aOut[3] = {m_aRed, m_aGreen, m_aBlue};
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < 1024; ++i) {
                const uint32_t n565 = static_cast<uint32_t>(a565Tabs[ch][g_byClip[i - kSumBase]]);
                const uint32_t nStep = (n565 & a565[ch]) >> LowestBit(a565[ch]);
                aOut[ch][i] =
                    Place(m_aChannels[ch], nStep, aTarget[ch]) | (ch == 0 ? f.nOpaque : 0);
            }
    }
    if (nWidth != m_nPictureWidth || target.nWidth != m_nTargetWidth) {
        m_nPictureWidth = nWidth;
        m_nTargetWidth = target.nWidth;
        m_PairOffsets.resize(static_cast<size_t>(target.nWidth));
        m_LumaShifts.resize(static_cast<size_t>(target.nWidth));
        m_nFullPairColumns = target.nWidth;
        // Nearest source pixel of each target pixel's centre, as a stretch with
        // COLORONCOLOR picks it.
        for (int x = 0; x < target.nWidth; ++x) {
            const int c = static_cast<int>((2ll * x + 1) * nWidth / (2ll * target.nWidth));
            m_PairOffsets[size_t(x)] = 4 * (c / 2);
            m_LumaShifts[size_t(x)] = (c & 1) ? 24 : 8;
            if ((nWidth & 1) && c == nWidth - 1 && x < m_nFullPairColumns)
                m_nFullPairColumns = x;
        }
    }
}

void CStretchConverter::Convert(const uint8_t* pPicture, int nWidth, int nHeight,
                                const SImageTarget& target) {
    ConvertAt(StretchBestLevel(), pPicture, nWidth, nHeight, target);
}

void CStretchConverter::ConvertAt(int nLevel, const uint8_t* pPicture, int nWidth, int nHeight,
                                  const SImageTarget& target) {
    if (!pPicture || nWidth <= 0 || nHeight <= 0 || target.nWidth <= 0 || target.nHeight <= 0)
        return;
    Prepare(nWidth, target);
    const STables t = {m_PairOffsets.data(), m_LumaShifts.data(), m_aRed + kSumBase,
                       m_aGreen + kSumBase,  m_aBlue + kSumBase,  target.format.nBytesPerPixel};
#ifdef KAV_STRETCH_X86_64
    const SAvx2Format f = {{m_aChannels[0], m_aChannels[1], m_aChannels[2]},
                           {m_Format.nRedMask, m_Format.nGreenMask, m_Format.nBlueMask},
                           m_Format.nOpaque};
#endif
    const size_t nRowBytes = static_cast<size_t>(target.nWidth) * t.nBytes;
    int nLastSource = -1;
    for (int y = 0; y < target.nHeight; ++y) {
        const int nSource = static_cast<int>((2ll * y + 1) * nHeight / (2ll * target.nHeight));
        uint8_t* pOut = target.pPixels + static_cast<size_t>(y) * target.nPitch;
        // Rows that sample one source row are one row converted.
        if (nSource == nLastSource) {
            std::memcpy(pOut, pOut - target.nPitch, nRowBytes);
            continue;
        }
        nLastSource = nSource;
        const SRowJob job = {pPicture + static_cast<size_t>(nSource) * 2 * nWidth, pOut, 0,
                             m_nFullPairColumns};
#ifdef KAV_STRETCH_X86_64
        if (nLevel == STRETCH_AVX2)
            RowAvx2(t, f, job);
        else
#endif
            RowScalar(t, job);
        RowOddTail(t, {job.pRow, pOut, m_nFullPairColumns, target.nWidth});
    }
}
