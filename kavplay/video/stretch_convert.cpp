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

struct STables {
    const int32_t* pColumns; // per target column, the source pixel it samples
    // Every eight target columns lie within eight source pixels (a stretch
    // that does not shrink).
    bool bNearColumns;
    const uint32_t* pRed; // at sum 0
    const uint32_t* pGreen;
    const uint32_t* pBlue;
    int nBytes;
};

inline uint32_t PixelOf(const STables& t, int y, int u, int v) {
    const int32_t nLuma = g_iYFix[y] + kFixHalf;
    return t.pRed[(nLuma + g_iCrToRFix[v]) >> 16] |
           t.pGreen[(nLuma - g_iCrToGFix[v] - g_iCbToGFix[u]) >> 16] |
           t.pBlue[(nLuma + g_iCbToBFix[u]) >> 16];
}

// Source pixels [nFrom, nWidth) of a UYVY row into the image's format. The
// last pixel of an odd width has U and Y, and neutral V.
void ConvertRowScalar(const STables& t, const uint8_t* pRow, int nFrom, int nWidth,
                      uint32_t* pOut) {
    for (int c = nFrom; c < nWidth; ++c) {
        const uint8_t* p = pRow + 4 * (c / 2);
        const int v = (c | 1) < nWidth ? p[2] : 128;
        pOut[c] = PixelOf(t, p[1 + 2 * (c & 1)], p[0], v);
    }
}

// Row nRow of a 4:2:0 picture as its UYVY conversion's row, into pOut
// (2 x width bytes), for the row kernels above.
const uint8_t* PlanarRow(int nLevel, const SPlanarPicture& picture, int nRow, uint8_t* pOut) {
    SPlanarPicture row = picture;
    row.pY = picture.pY + static_cast<ptrdiff_t>(nRow) * picture.nLumaPitch;
    row.pU = picture.pU + static_cast<ptrdiff_t>(nRow / 2) * picture.nChromaPitch;
    row.pV = picture.pV + static_cast<ptrdiff_t>(nRow / 2) * picture.nChromaPitch;
    row.nHeight = 1;
    ConvertToUyvyAt(nLevel == STRETCH_AVX2 ? UYVY_AVX2 : UYVY_SCALAR, row, pOut);
    return pOut;
}

// Target columns [nFrom, nTo) picked from the converted source row.
void PickScalar(const STables& t, const uint32_t* pConverted, int nFrom, int nTo, uint8_t* pOut) {
    for (int x = nFrom; x < nTo; ++x)
        StorePixel(pOut + x * t.nBytes, t.nBytes, pConverted[t.pColumns[x]]);
}

#ifdef KAV_STRETCH_X86_64

// Where every channel of a 32-bit format is a whole byte below the top one
// (with at most opaque bits above), the channel at each of bytes 0 to 2.
void ByteChannels(const SImageFormat& f, int aAtByte[3]) {
    const uint32_t aMasks[3] = {f.nRedMask, f.nGreenMask, f.nBlueMask};
    int aFound[3] = {-1, -1, -1};
    for (int ch = 0; ch < 3; ++ch)
        for (int n = 0; n < 3; ++n)
            if (aMasks[ch] == 0xFFu << (8 * n) && aFound[n] < 0)
                aFound[n] = ch;
    if (f.nBytesPerPixel != 4 || (f.nOpaque & 0x00FFFFFFu) || aFound[0] < 0 || aFound[1] < 0 ||
        aFound[2] < 0)
        return;
    for (int n = 0; n < 3; ++n)
        aAtByte[n] = aFound[n];
}

// One channel's steps as vector operands, made once a row.
struct SChannelAvx2 {
    __m256i keep;  // the bits of the 5:6:5 step in the 8-bit component
    __m128i drop;  // right shift of the component to the step's top bits
    __m128i right; // the channel's placement
    __m128i left;
};

__attribute__((target("avx2"))) inline SChannelAvx2
ChannelOperands(const CStretchConverter::SChannel& c) {
    return {_mm256_set1_epi32(0xFF & ~((1 << c.nQuant) - 1)),
            _mm_cvtsi32_si128(c.nQuant + c.nWiden), _mm_cvtsi32_si128(c.nPlaceRight),
            _mm_cvtsi32_si128(c.nPlaceLeft)};
}

// A channel's sum shifted down (-384 to 639) as the tables place it. The step
// widened by bit replication is the component's step bits and, below them,
// its top bits.
__attribute__((target("avx2"))) inline __m256i ChannelAvx2(__m256i sum, const SChannelAvx2& c) {
    const __m256i clamped =
        _mm256_min_epi32(_mm256_max_epi32(sum, _mm256_setzero_si256()), _mm256_set1_epi32(255));
    const __m256i wide =
        _mm256_or_si256(_mm256_and_si256(clamped, c.keep), _mm256_srl_epi32(clamped, c.drop));
    return _mm256_sll_epi32(_mm256_srl_epi32(wide, c.right), c.left);
}

struct SAvx2Format {
    CStretchConverter::SChannel aChannels[3];
    uint32_t nMasks[3];
    uint32_t nOpaque;
    // Where every channel is a whole byte of a 32-bit pixel in bytes 0 to 2:
    // the channel at each byte; otherwise -1.
    int aAtByte[3];
};

struct SPixelSums {
    __m256i r, g, b;
};

// The tables' sums of eight source pixels (four pairs, 16 bytes), each in its
// 32-bit lane, shifted down: the 16.16 products are exact in 32 bits, so
// these are the table values themselves.
__attribute__((target("avx2"))) inline SPixelSums SumsAvx2(const uint8_t* pPairs) {
    // Lanes 0-3 take pairs 0 and 1, lanes 4-7 pairs 2 and 3.
    const __m256i pickU =
        _mm256_setr_epi8(0, -1, -1, -1, 0, -1, -1, -1, 4, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1,
                         8, -1, -1, -1, 12, -1, -1, -1, 12, -1, -1, -1);
    const __m256i pickV =
        _mm256_setr_epi8(2, -1, -1, -1, 2, -1, -1, -1, 6, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1,
                         10, -1, -1, -1, 14, -1, -1, -1, 14, -1, -1, -1);
    const __m256i pickY =
        _mm256_setr_epi8(1, -1, -1, -1, 3, -1, -1, -1, 5, -1, -1, -1, 7, -1, -1, -1, 9, -1, -1, -1,
                         11, -1, -1, -1, 13, -1, -1, -1, 15, -1, -1, -1);
    const __m256i q =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pPairs)));
    const __m256i u = _mm256_sub_epi32(_mm256_shuffle_epi8(q, pickU), _mm256_set1_epi32(128));
    const __m256i v = _mm256_sub_epi32(_mm256_shuffle_epi8(q, pickV), _mm256_set1_epi32(128));
    const __m256i y = _mm256_sub_epi32(_mm256_shuffle_epi8(q, pickY), _mm256_set1_epi32(16));
    const __m256i luma = _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(kYFix)),
                                          _mm256_set1_epi32(kFixHalf));
    const __m256i r = _mm256_add_epi32(luma, _mm256_mullo_epi32(v, _mm256_set1_epi32(kCrToRFix)));
    const __m256i g = _mm256_sub_epi32(
        _mm256_sub_epi32(luma, _mm256_mullo_epi32(v, _mm256_set1_epi32(kCrToGFix))),
        _mm256_mullo_epi32(u, _mm256_set1_epi32(kCbToGFix)));
    const __m256i b = _mm256_add_epi32(luma, _mm256_mullo_epi32(u, _mm256_set1_epi32(kCbToBFix)));
    return {_mm256_srai_epi32(r, 16), _mm256_srai_epi32(g, 16), _mm256_srai_epi32(b, 16)};
}

// Sixteen source pixels a step where every channel is a byte: the channels
// are clamped and widened sixteen to a vector of 16-bit lanes and the pixels
// put together from their bytes. Returns the pixels done.
__attribute__((target("avx2"))) int ConvertBytesAvx2(const SAvx2Format& f, const uint8_t* pRow,
                                                     int nWidth, uint32_t* pOut) {
    const __m256i zero = _mm256_setzero_si256(), c255 = _mm256_set1_epi16(255);
    // Held apart from the format, which the stores might alias.
    __m256i aKeep[3];
    __m128i aDrop[3];
    for (int ch = 0; ch < 3; ++ch) {
        const CStretchConverter::SChannel& c = f.aChannels[ch];
        aKeep[ch] = _mm256_set1_epi16(static_cast<int16_t>(0xFF & ~((1 << c.nQuant) - 1)));
        aDrop[ch] = _mm_cvtsi32_si128(c.nQuant + c.nWiden);
    }
    const int nLow = f.aAtByte[0], nMid = f.aAtByte[1], nHigh = f.aAtByte[2];
    const __m256i top = _mm256_set1_epi16(static_cast<int16_t>(f.nOpaque >> 16));
    int c = 0;
    for (; c + 16 <= nWidth; c += 16) {
        const SPixelSums a = SumsAvx2(pRow + 2 * c), b = SumsAvx2(pRow + 2 * c + 16);
        const __m256i aSums[3][2] = {{a.r, b.r}, {a.g, b.g}, {a.b, b.b}};
        __m256i aWide[3];
        for (int ch = 0; ch < 3; ++ch) {
            // Lanes in the order the unpacks below undo: a 0-3, b 0-3, a 4-7, b 4-7.
            const __m256i x = _mm256_min_epi16(
                _mm256_max_epi16(_mm256_packs_epi32(aSums[ch][0], aSums[ch][1]), zero), c255);
            aWide[ch] =
                _mm256_or_si256(_mm256_and_si256(x, aKeep[ch]), _mm256_srl_epi16(x, aDrop[ch]));
        }
        const __m256i low = _mm256_or_si256(aWide[nLow], _mm256_slli_epi16(aWide[nMid], 8));
        const __m256i high = _mm256_or_si256(aWide[nHigh], top);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + c), _mm256_unpacklo_epi16(low, high));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + c + 8),
                            _mm256_unpackhi_epi16(low, high));
    }
    return c;
}

// Source pixels into the image's format, each in its 32-bit lane: sixteen a
// step where the channels are bytes, eight a step otherwise.
__attribute__((target("avx2"))) void ConvertRowAvx2(const STables& t, const SAvx2Format& f,
                                                    const uint8_t* pRow, int nWidth,
                                                    uint32_t* pOut) {
    int c = f.aAtByte[0] >= 0 ? ConvertBytesAvx2(f, pRow, nWidth, pOut) : 0;
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(f.nOpaque));
    // Held apart from the format, which the stores might alias.
    const SChannelAvx2 aChannels[3] = {ChannelOperands(f.aChannels[0]),
                                       ChannelOperands(f.aChannels[1]),
                                       ChannelOperands(f.aChannels[2])};
    const bool aUsed[3] = {f.nMasks[0] != 0, f.nMasks[1] != 0, f.nMasks[2] != 0};
    for (; c + 8 <= nWidth; c += 8) {
        const SPixelSums sums = SumsAvx2(pRow + 2 * c);
        const __m256i aSums[3] = {sums.r, sums.g, sums.b};
        __m256i pixel = opaque;
        for (int ch = 0; ch < 3; ++ch)
            if (aUsed[ch])
                pixel = _mm256_or_si256(pixel, ChannelAvx2(aSums[ch], aChannels[ch]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + c), pixel);
    }
    ConvertRowScalar(t, pRow, c, nWidth, pOut);
}

// Eight target columns a step, gathered from the converted row by the
// column table.
__attribute__((target("avx2"))) void PickAvx2(const STables& t, const uint32_t* pConverted, int nTo,
                                              uint8_t* pOut) {
    const int* pSource = reinterpret_cast<const int*>(pConverted);
    int x = 0;
    for (; x + 8 <= nTo; x += 8) {
        const __m256i columns =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.pColumns + x));
        __m256i pixel;
        if (t.bNearColumns) {
            // Eight columns within eight source pixels: one load and a shuffle.
            const int32_t nBase = t.pColumns[x];
            const __m256i near =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pSource + nBase));
            pixel = _mm256_permutevar8x32_epi32(
                near, _mm256_sub_epi32(columns, _mm256_set1_epi32(nBase)));
        } else {
            pixel = _mm256_i32gather_epi32(pSource, columns, 4);
        }
        uint8_t* p = pOut + x * t.nBytes;
        if (t.nBytes == 4) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), pixel);
        } else if (t.nBytes == 2) {
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(pixel, pixel),
                                                            _MM_SHUFFLE(3, 1, 2, 0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
        } else {
            alignas(32) uint32_t aPixels[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(aPixels), pixel);
            for (int i = 0; i < 8; ++i)
                std::memcpy(p + 3 * i, &aPixels[i], 3);
        }
    }
    PickScalar(t, pConverted, x, nTo, pOut);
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
        m_Columns.resize(static_cast<size_t>(target.nWidth));
        // Room for a load of eight from the last pixel.
        m_Converted.resize(static_cast<size_t>(nWidth) + 8);
        // Nearest source pixel of each target pixel's centre, as a stretch with
        // COLORONCOLOR picks it.
        for (int x = 0; x < target.nWidth; ++x)
            m_Columns[size_t(x)] =
                static_cast<int32_t>((2ll * x + 1) * nWidth / (2ll * target.nWidth));
    }
}

void CStretchConverter::Convert(const uint8_t* pPicture, int nWidth, int nHeight,
                                const SImageTarget& target) {
    ConvertAt(StretchBestLevel(), pPicture, nWidth, nHeight, target);
}

void CStretchConverter::ConvertAt(int nLevel, const uint8_t* pPicture, int nWidth, int nHeight,
                                  const SImageTarget& target) {
    if (!pPicture)
        return;
    Stretch(nLevel, nWidth, nHeight, target, [pPicture, nWidth](int nSource) {
        return pPicture + static_cast<size_t>(nSource) * 2 * nWidth;
    });
}

void CStretchConverter::ConvertPlanar(const SPlanarPicture& picture, const SImageTarget& target) {
    ConvertPlanarAt(StretchBestLevel(), picture, target);
}

void CStretchConverter::ConvertPlanarAt(int nLevel, const SPlanarPicture& picture,
                                        const SImageTarget& target) {
    if (!picture.pY || picture.nWidth <= 0)
        return;
    // Grown only for a wider picture than any before.
    m_PlanarRow.resize(static_cast<size_t>(2) * picture.nWidth);
    uint8_t* const pRow = m_PlanarRow.data();
    Stretch(nLevel, picture.nWidth, picture.nHeight, target,
            [&](int nSource) { return PlanarRow(nLevel, picture, nSource, pRow); });
}

template <class RowOf>
void CStretchConverter::Stretch(int nLevel, int nWidth, int nHeight, const SImageTarget& target,
                                RowOf rowOf) {
    if (nWidth <= 0 || nHeight <= 0 || target.nWidth <= 0 || target.nHeight <= 0)
        return;
    Prepare(nWidth, target);
    const STables t = {m_Columns.data(),    target.nWidth >= nWidth, m_aRed + kSumBase,
                       m_aGreen + kSumBase, m_aBlue + kSumBase,      target.format.nBytesPerPixel};
#ifdef KAV_STRETCH_X86_64
    SAvx2Format f = {{m_aChannels[0], m_aChannels[1], m_aChannels[2]},
                     {m_Format.nRedMask, m_Format.nGreenMask, m_Format.nBlueMask},
                     m_Format.nOpaque,
                     {-1, -1, -1}};
    ByteChannels(m_Format, f.aAtByte);
#endif
    const size_t nRowBytes = static_cast<size_t>(target.nWidth) * t.nBytes;
    uint32_t* const pConverted = m_Converted.data();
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
        // Each source pixel of the row is converted once, however many
        // target pixels sample it, then the target row is picked from those.
        const uint8_t* pRow = rowOf(nSource);
#ifdef KAV_STRETCH_X86_64
        if (nLevel == STRETCH_AVX2) {
            ConvertRowAvx2(t, f, pRow, nWidth, pConverted);
            PickAvx2(t, pConverted, target.nWidth, pOut);
            continue;
        }
#endif
        ConvertRowScalar(t, pRow, 0, nWidth, pConverted);
        PickScalar(t, pConverted, 0, target.nWidth, pOut);
    }
}
