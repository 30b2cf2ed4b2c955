#include "video/stretch_convert.h"

#include "video/color_tables.h"
#include "video/uyvy_convert.h"

#include <algorithm>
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

// How the AVX2 pick finds eight target columns in the converted row.
enum EPickKind {
    PICK_NEAR, // within eight source pixels from the group's base: one load, one shuffle
    PICK_WIDE, // within sixteen: two loads, two shuffles and a blend
    PICK_FAR,  // further apart (a strong shrink): gathered
};

struct STables {
    const int32_t* pColumns; // per target column, the source pixel it samples
    // Per eight target columns (PICK_NEAR, PICK_WIDE): the first column's
    // source pixel, and each column's place from there as a shuffle index
    // (WIDE: with the top bit of every byte set for the second eight).
    const int32_t* pGroupBase;
    const int32_t* pGroupIndex;
    EPickKind pick;
    // The same per sixteen target columns where each sixteen lie within
    // sixteen source pixels (bNear16), for AVX-512.
    const int32_t* pGroup16Base;
    const int32_t* pGroup16Index;
    bool bNear16;
    const uint32_t* pRed; // at sum 0
    const uint32_t* pGreen;
    const uint32_t* pBlue;
    int nBytes;
};

// A shrink's sampled pixels by groups of eight target columns: the pairs they
// lie in, found by a shuffle from the first one's pair (PICK_NEAR) or
// gathered (PICK_FAR), and a shuffle that takes each one's luma.
struct SColumnTables {
    const int32_t* pPairBase;
    const int32_t* pPairIndex; // NEAR: the pair's place from the base; FAR: the pair
    const uint8_t* pLumaShuffle;
    int nSafeGroups; // the leading groups whose pairs lie within the row's whole pairs
    EPickKind pick;
};

inline uint32_t PixelOf(const STables& t, int y, int u, int v) {
    const int32_t nLuma = g_iYFix[y] + kFixHalf;
    return t.pRed[(nLuma + g_iCrToRFix[v]) >> 16] |
           t.pGreen[(nLuma - g_iCrToGFix[v] - g_iCbToGFix[u]) >> 16] |
           t.pBlue[(nLuma + g_iCbToBFix[u]) >> 16];
}

// Source pixel c of a UYVY row in the image's format. The last pixel of an
// odd width has U and Y, and neutral V.
inline uint32_t SourcePixel(const STables& t, const uint8_t* pRow, int c, int nWidth) {
    const uint8_t* p = pRow + 4 * (c / 2);
    const int v = (c | 1) < nWidth ? p[2] : 128;
    return PixelOf(t, p[1 + 2 * (c & 1)], p[0], v);
}

// Source pixels [nFrom, nWidth) of a UYVY row into the image's format.
void ConvertRowScalar(const STables& t, const uint8_t* pRow, int nFrom, int nWidth,
                      uint32_t* pOut) {
    for (int c = nFrom; c < nWidth; ++c)
        pOut[c] = SourcePixel(t, pRow, c, nWidth);
}

// Row nRow of a 4:2:0 picture as its UYVY conversion's row, into pOut
// (2 x width bytes), for the row kernels above.
const uint8_t* PlanarRow(int nLevel, const SPlanarPicture& picture, int nRow, uint8_t* pOut) {
    SPlanarPicture row = picture;
    row.pY = picture.pY + static_cast<ptrdiff_t>(nRow) * picture.nLumaPitch;
    row.pU = picture.pU + static_cast<ptrdiff_t>(nRow / 2) * picture.nChromaPitch;
    row.pV = picture.pV + static_cast<ptrdiff_t>(nRow / 2) * picture.nChromaPitch;
    row.nHeight = 1;
    ConvertToUyvyAt(nLevel >= STRETCH_AVX2 ? UYVY_AVX2 : UYVY_SCALAR, row, pOut);
    return pOut;
}

// Target columns [nFrom, nTo) picked from the converted source row.
void PickScalar(const STables& t, const uint32_t* pConverted, int nFrom, int nTo, uint8_t* pOut) {
    for (int x = nFrom; x < nTo; ++x)
        StorePixel(pOut + x * t.nBytes, t.nBytes, pConverted[t.pColumns[x]]);
}

#ifdef KAV_STRETCH_X86_64

// The sums of the tables split so that 16-bit multiplies give them exactly:
// with the sample bytes y, u, v, each channel's 16.16 sum is
//   red   65536 (y + 2v) + Mr
//   green 65536 y        + Mr + Dg
//   blue  65536 (y + 2u) + Mr + Db
// where Mr = kLumaLow y + kRedV v + kSumR, and Dg and Db take the pair's
// chroma only. The low parts are pairs of 16-bit products summed into 32 bits
// (madd); the high part is added to their top halves.
constexpr int kLumaLow = kYFix - 65536;
constexpr int kRedV = kCrToRFix - 2 * 65536;
constexpr int kGreenV = -kCrToGFix - kRedV;
constexpr int kGreenU = -kCbToGFix;
constexpr int kBlueV = -kRedV;
constexpr int kBlueU = kCbToBFix - 2 * 65536;
constexpr int32_t kSumR = kFixHalf - 16 * kYFix - 128 * kCrToRFix;
constexpr int32_t kSumG = kFixHalf - 16 * kYFix + 128 * kCrToGFix + 128 * kCbToGFix;
constexpr int32_t kSumB = kFixHalf - 16 * kYFix - 128 * kCbToBFix;
static_assert(kLumaLow >= -32768 && kLumaLow <= 32767 && kRedV >= -32768 && kGreenV >= -32768 &&
              kGreenU >= -32768 && kBlueV <= 32767 && kBlueU <= 32767);

// A pair of 16-bit coefficients for madd: nLow times the dword's low word.
constexpr int32_t WordPair(int nLow, int nHigh) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(nHigh)) << 16) |
                                static_cast<uint16_t>(nLow));
}

// Each channel of sixteen source pixels (eight pairs) in a 16-bit lane: the
// table's sum shifted down, before the clamp. The lanes hold pixels 0-3 and
// 8-11, then 4-7 and 12-15, the order in which unpacking words to dwords
// leaves the pixels in place.
struct SSums16 {
    __m256i r, g, b;
};

// The top halves of the even pixels' sums, each below the odd neighbour's.
__attribute__((target("avx2"))) inline __m256i TopHalves(__m256i even, __m256i odd) {
    return _mm256_blend_epi16(_mm256_srli_epi32(even, 16), odd, 0xAA);
}

__attribute__((target("avx2"))) inline SSums16 Sums16Avx2(const uint8_t* pPairs) {
    constexpr char X = -1;
    // Each 128-bit lane: four pairs, bytes U Y0 V Y1; pairs 0, 1, 4, 5 in the first.
    const __m256i q = _mm256_permute4x64_epi64(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pPairs)), _MM_SHUFFLE(3, 1, 2, 0));
    // Words (Y, V) of the even and of the odd pixels, (V, U) of the pairs.
    const __m256i yvEven =
        _mm256_shuffle_epi8(q, _mm256_setr_epi8(1, X, 2, X, 5, X, 6, X, 9, X, 10, X, 13, X, 14, X,
                                                1, X, 2, X, 5, X, 6, X, 9, X, 10, X, 13, X, 14, X));
    const __m256i yvOdd = _mm256_shuffle_epi8(
        q, _mm256_setr_epi8(3, X, 2, X, 7, X, 6, X, 11, X, 10, X, 15, X, 14, X, 3, X, 2, X, 7, X, 6,
                            X, 11, X, 10, X, 15, X, 14, X));
    const __m256i vu =
        _mm256_shuffle_epi8(q, _mm256_setr_epi8(2, X, 0, X, 6, X, 4, X, 10, X, 8, X, 14, X, 12, X,
                                                2, X, 0, X, 6, X, 4, X, 10, X, 8, X, 14, X, 12, X));
    const __m256i coeffR = _mm256_set1_epi32(WordPair(kLumaLow, kRedV));
    const __m256i sumR = _mm256_set1_epi32(kSumR);
    const __m256i redEven = _mm256_add_epi32(_mm256_madd_epi16(yvEven, coeffR), sumR);
    const __m256i redOdd = _mm256_add_epi32(_mm256_madd_epi16(yvOdd, coeffR), sumR);
    const __m256i dg =
        _mm256_add_epi32(_mm256_madd_epi16(vu, _mm256_set1_epi32(WordPair(kGreenV, kGreenU))),
                         _mm256_set1_epi32(kSumG - kSumR));
    const __m256i db =
        _mm256_add_epi32(_mm256_madd_epi16(vu, _mm256_set1_epi32(WordPair(kBlueV, kBlueU))),
                         _mm256_set1_epi32(kSumB - kSumR));
    // The high parts, in pixel order: bytes (Y, V) and (Y, U) times (1, 2), and Y.
    const __m256i yv = _mm256_shuffle_epi8(
        q, _mm256_setr_epi8(1, 2, 3, 2, 5, 6, 7, 6, 9, 10, 11, 10, 13, 14, 15, 14, 1, 2, 3, 2, 5, 6,
                            7, 6, 9, 10, 11, 10, 13, 14, 15, 14));
    const __m256i yu = _mm256_shuffle_epi8(q, _mm256_setr_epi8(1, 0, 3, 0, 5, 4, 7, 4, 9, 8, 11, 8,
                                                               13, 12, 15, 12, 1, 0, 3, 0, 5, 4, 7,
                                                               4, 9, 8, 11, 8, 13, 12, 15, 12));
    const __m256i y =
        _mm256_shuffle_epi8(q, _mm256_setr_epi8(1, X, 3, X, 5, X, 7, X, 9, X, 11, X, 13, X, 15, X,
                                                1, X, 3, X, 5, X, 7, X, 9, X, 11, X, 13, X, 15, X));
    const __m256i one2 = _mm256_set1_epi16(0x0201);
    return {
        _mm256_add_epi16(TopHalves(redEven, redOdd), _mm256_maddubs_epi16(yv, one2)),
        _mm256_add_epi16(TopHalves(_mm256_add_epi32(redEven, dg), _mm256_add_epi32(redOdd, dg)), y),
        _mm256_add_epi16(TopHalves(_mm256_add_epi32(redEven, db), _mm256_add_epi32(redOdd, db)),
                         _mm256_maddubs_epi16(yu, one2))};
}

// How a format's pixels are put together from the widened components.
enum EPixelBuild {
    BUILD_BYTES, // 32 bits, green in byte 1 and red and blue in bytes 0 and 2
    BUILD_16,    // every mask within the low 16 bits and no wider than its 5:6:5 channel
    BUILD_32,    // any other
};

struct SAvx2Format {
    CStretchConverter::SChannel aChannels[3];
    uint32_t nOpaque;
    EPixelBuild build;
    int nByte0; // BUILD_BYTES: the channel in byte 0 (the other 5-bit one in byte 2)
};

SAvx2Format Avx2FormatOf(const CStretchConverter::SChannel aChannels[3], const SImageFormat& f) {
    SAvx2Format a = {{aChannels[0], aChannels[1], aChannels[2]}, f.nOpaque, BUILD_32, 0};
    const bool bRedLow = f.nRedMask == 0xFF && f.nBlueMask == 0xFF0000;
    const bool bBlueLow = f.nBlueMask == 0xFF && f.nRedMask == 0xFF0000;
    if (f.nBytesPerPixel >= 3 && f.nGreenMask == 0xFF00 && (bRedLow || bBlueLow) &&
        !(f.nOpaque & 0x00FFFFFFu)) {
        a.build = BUILD_BYTES;
        a.nByte0 = bRedLow ? 0 : 2;
    } else if ((f.nRedMask | f.nGreenMask | f.nBlueMask | f.nOpaque) <= 0xFFFFu &&
               std::all_of(aChannels, aChannels + 3, [](const CStretchConverter::SChannel& c) {
                   return c.nPlaceRight >= c.nQuant;
               })) {
        a.build = BUILD_16;
    }
    return a;
}

// The 8-bit component clamped, cut to its 5:6:5 step and widened back by bit
// replication: the step's bits and, below them, its top bits.
template <int nBits> __attribute__((target("avx2"))) inline __m256i Widen16(__m256i sum) {
    const __m256i c =
        _mm256_min_epi16(_mm256_max_epi16(sum, _mm256_setzero_si256()), _mm256_set1_epi16(255));
    const __m256i keep = _mm256_set1_epi16(static_cast<int16_t>(0xFF & (0xFF << (8 - nBits))));
    return _mm256_or_si256(_mm256_and_si256(c, keep), _mm256_srli_epi16(c, nBits));
}

// Sixteen pixels as bytes: the two 5-bit channels cut and widened in one
// vector of bytes, green and the opaque byte in another, then interleaved.
__attribute__((target("avx2"))) inline void StoreBytes16(__m256i low, __m256i green, __m256i high,
                                                         __m256i opaque, uint32_t* pOut) {
    // packus clamps; each lane holds its pixels of both vectors.
    const __m256i lowHigh = _mm256_packus_epi16(low, high);
    const __m256i greenTop = _mm256_packus_epi16(green, opaque);
    const __m256i wideLowHigh =
        _mm256_or_si256(_mm256_and_si256(lowHigh, _mm256_set1_epi8(static_cast<char>(0xF8))),
                        _mm256_and_si256(_mm256_srli_epi16(lowHigh, 5), _mm256_set1_epi8(0x07)));
    // Green keeps six bits and widens by two; the opaque bytes stay.
    const int64_t nKeepGreen = 0xFCFCFCFCFCFCFCFCll, nWidenGreen = 0x0303030303030303ll;
    const __m256i wideGreenTop = _mm256_or_si256(
        _mm256_and_si256(greenTop, _mm256_setr_epi64x(nKeepGreen, -1, nKeepGreen, -1)),
        _mm256_and_si256(_mm256_srli_epi16(greenTop, 6),
                         _mm256_setr_epi64x(nWidenGreen, 0, nWidenGreen, 0)));
    const __m256i lowGreen = _mm256_unpacklo_epi8(wideLowHigh, wideGreenTop);
    const __m256i highTop = _mm256_unpackhi_epi8(wideLowHigh, wideGreenTop);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut), _mm256_unpacklo_epi16(lowGreen, highTop));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + 8),
                        _mm256_unpackhi_epi16(lowGreen, highTop));
}

// The AVX-512 forms of Sums16Avx2 and StoreBytes16: thirty-two pixels a
// step, each 128-bit lane as there. Lane i holds pixels 4i to 4i + 3 and
// 16 + 4i to 19 + 4i, so that unpacking leaves all thirty-two in place.
struct SSums512 {
    __m512i r, g, b;
};

// The same 128 bits in every lane. Here and below the masked forms, which
// leave no lane undefined, keep the compiler from warning of one.
__attribute__((target("avx512f,avx512bw"))) inline __m512i EachLane(__m128i v) {
    return _mm512_maskz_broadcast_i32x4(0xFFFF, v);
}

// One word permute of both: each dword's top word from the even sums, then
// from the odd ones.
__attribute__((target("avx512f,avx512bw"))) inline __m512i TopHalves(__m512i even, __m512i odd) {
    const __m512i index =
        _mm512_setr_epi32(0x00210001, 0x00230003, 0x00250005, 0x00270007, 0x00290009, 0x002B000B,
                          0x002D000D, 0x002F000F, 0x00310011, 0x00330013, 0x00350015, 0x00370017,
                          0x00390019, 0x003B001B, 0x003D001D, 0x003F001F);
    return _mm512_permutex2var_epi16(even, index, odd);
}

__attribute__((target("avx512f,avx512bw"))) inline SSums512 Sums32Avx512(const uint8_t* pPairs) {
    constexpr char X = -1;
    // Lane i: pairs 2i, 2i + 1, 8 + 2i, 9 + 2i; the shuffles of Sums16Avx2 in each.
    const __m512i q = _mm512_maskz_permutexvar_epi64(
        0xFF, _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7), _mm512_loadu_si512(pPairs));
    const __m512i yvEven = _mm512_shuffle_epi8(
        q, EachLane(_mm_setr_epi8(1, X, 2, X, 5, X, 6, X, 9, X, 10, X, 13, X, 14, X)));
    const __m512i yvOdd = _mm512_shuffle_epi8(
        q, EachLane(_mm_setr_epi8(3, X, 2, X, 7, X, 6, X, 11, X, 10, X, 15, X, 14, X)));
    const __m512i vu = _mm512_shuffle_epi8(
        q, EachLane(_mm_setr_epi8(2, X, 0, X, 6, X, 4, X, 10, X, 8, X, 14, X, 12, X)));
    const __m512i coeffR = _mm512_set1_epi32(WordPair(kLumaLow, kRedV));
    const __m512i sumR = _mm512_set1_epi32(kSumR);
    const __m512i redEven = _mm512_add_epi32(_mm512_madd_epi16(yvEven, coeffR), sumR);
    const __m512i redOdd = _mm512_add_epi32(_mm512_madd_epi16(yvOdd, coeffR), sumR);
    const __m512i dg =
        _mm512_add_epi32(_mm512_madd_epi16(vu, _mm512_set1_epi32(WordPair(kGreenV, kGreenU))),
                         _mm512_set1_epi32(kSumG - kSumR));
    const __m512i db =
        _mm512_add_epi32(_mm512_madd_epi16(vu, _mm512_set1_epi32(WordPair(kBlueV, kBlueU))),
                         _mm512_set1_epi32(kSumB - kSumR));
    const __m512i yv = _mm512_shuffle_epi8(
        q, EachLane(_mm_setr_epi8(1, 2, 3, 2, 5, 6, 7, 6, 9, 10, 11, 10, 13, 14, 15, 14)));
    const __m512i yu = _mm512_shuffle_epi8(
        q, EachLane(_mm_setr_epi8(1, 0, 3, 0, 5, 4, 7, 4, 9, 8, 11, 8, 13, 12, 15, 12)));
    const __m512i y = _mm512_shuffle_epi8(
        q, EachLane(_mm_setr_epi8(1, X, 3, X, 5, X, 7, X, 9, X, 11, X, 13, X, 15, X)));
    const __m512i one2 = _mm512_set1_epi16(0x0201);
    return {
        _mm512_add_epi16(TopHalves(redEven, redOdd), _mm512_maddubs_epi16(yv, one2)),
        _mm512_add_epi16(TopHalves(_mm512_add_epi32(redEven, dg), _mm512_add_epi32(redOdd, dg)), y),
        _mm512_add_epi16(TopHalves(_mm512_add_epi32(redEven, db), _mm512_add_epi32(redOdd, db)),
                         _mm512_maddubs_epi16(yu, one2))};
}

__attribute__((target("avx512f,avx512bw"))) inline void
StoreBytes32(__m512i low, __m512i green, __m512i high, __m512i opaque, uint32_t* pOut) {
    // Where the mask is set the byte's own bit, elsewhere the shifted one's.
    constexpr int kSelect = 0xE4;
    const __m512i lowHigh = _mm512_packus_epi16(low, high);
    const __m512i greenTop = _mm512_packus_epi16(green, opaque);
    const __m512i wideLowHigh = _mm512_ternarylogic_epi32(
        lowHigh, _mm512_srli_epi16(lowHigh, 5), _mm512_set1_epi8(static_cast<char>(0xF8)), kSelect);
    // Green keeps six bits and widens by two; the opaque bytes stay.
    const int64_t nKeepGreen = 0xFCFCFCFCFCFCFCFCll;
    const __m512i wideGreenTop = _mm512_ternarylogic_epi32(
        greenTop, _mm512_srli_epi16(greenTop, 6),
        _mm512_setr_epi64(nKeepGreen, -1, nKeepGreen, -1, nKeepGreen, -1, nKeepGreen, -1), kSelect);
    const __m512i lowGreen = _mm512_unpacklo_epi8(wideLowHigh, wideGreenTop);
    const __m512i highTop = _mm512_unpackhi_epi8(wideLowHigh, wideGreenTop);
    _mm512_storeu_si512(pOut, _mm512_unpacklo_epi16(lowGreen, highTop));
    _mm512_storeu_si512(pOut + 16, _mm512_unpackhi_epi16(lowGreen, highTop));
}

// What putting sixteen pixels together takes, made once a row.
struct SStoreOps {
    __m256i opaque;    // BUILD_BYTES: the opaque byte in 16-bit lanes; BUILD_16: the bits in
                       // 16-bit lanes; otherwise in 32-bit ones
    __m128i aRight[3]; // the channels' placement (a channel the image has not
    __m128i aLeft[3];  // drops all eight bits)
    bool bRedLow;      // BUILD_BYTES: red in byte 0
};

__attribute__((target("avx2"))) inline SStoreOps StoreOpsOf(const SAvx2Format& f) {
    SStoreOps o;
    o.opaque = f.build == BUILD_BYTES ? _mm256_set1_epi16(static_cast<int16_t>(f.nOpaque >> 24))
               : f.build == BUILD_16  ? _mm256_set1_epi16(static_cast<int16_t>(f.nOpaque))
                                      : _mm256_set1_epi32(static_cast<int>(f.nOpaque));
    for (int ch = 0; ch < 3; ++ch) {
        o.aRight[ch] = _mm_cvtsi32_si128(f.aChannels[ch].nPlaceRight);
        o.aLeft[ch] = _mm_cvtsi32_si128(f.aChannels[ch].nPlaceLeft);
    }
    o.bRedLow = f.nByte0 == 0;
    return o;
}

// One channel's clamped component placed in a 16-bit pixel of a channel no
// wider than its 5:6:5 one: the placement's drop takes the 5:6:5 cut and
// the widened bits with it.
__attribute__((target("avx2"))) inline __m256i Place16(const SStoreOps& o, int ch, __m256i sum) {
    const __m256i c =
        _mm256_min_epi16(_mm256_max_epi16(sum, _mm256_setzero_si256()), _mm256_set1_epi16(255));
    return _mm256_sll_epi16(_mm256_srl_epi16(c, o.aRight[ch]), o.aLeft[ch]);
}

// One channel's widened components placed in 32-bit pixels: the low and the
// high eight of the sixteen.
template <int nBits>
__attribute__((target("avx2"))) inline void Place32(const SStoreOps& o, int ch, __m256i sum,
                                                    __m256i& lo, __m256i& hi) {
    const __m256i w = Widen16<nBits>(sum), zero = _mm256_setzero_si256();
    lo = _mm256_or_si256(
        lo, _mm256_sll_epi32(_mm256_srl_epi32(_mm256_unpacklo_epi16(w, zero), o.aRight[ch]),
                             o.aLeft[ch]));
    hi = _mm256_or_si256(
        hi, _mm256_sll_epi32(_mm256_srl_epi32(_mm256_unpackhi_epi16(w, zero), o.aRight[ch]),
                             o.aLeft[ch]));
}

// Sixteen pixels' channel sums (SSums16 order) into the image's format, each
// pixel in 32 bits, in pixel order.
template <EPixelBuild build>
__attribute__((target("avx2"))) inline void StorePixels16(const SStoreOps& o, const SSums16& s,
                                                          uint32_t* pOut) {
    if constexpr (build == BUILD_BYTES) {
        StoreBytes16(o.bRedLow ? s.r : s.b, s.g, o.bRedLow ? s.b : s.r, o.opaque, pOut);
    } else {
        __m256i lo = o.opaque, hi = o.opaque;
        if constexpr (build == BUILD_16) {
            const __m256i pixel =
                _mm256_or_si256(_mm256_or_si256(o.opaque, Place16(o, 0, s.r)),
                                _mm256_or_si256(Place16(o, 1, s.g), Place16(o, 2, s.b)));
            const __m256i zero = _mm256_setzero_si256();
            lo = _mm256_unpacklo_epi16(pixel, zero);
            hi = _mm256_unpackhi_epi16(pixel, zero);
        } else {
            Place32<5>(o, 0, s.r, lo, hi);
            Place32<6>(o, 1, s.g, lo, hi);
            Place32<5>(o, 2, s.b, lo, hi);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + 8), hi);
    }
}

// Place16 and Place32 at AVX-512.
__attribute__((target("avx512f,avx512bw"))) inline __m512i Place16(const SStoreOps& o, int ch,
                                                                   __m512i sum) {
    const __m512i c =
        _mm512_min_epi16(_mm512_max_epi16(sum, _mm512_setzero_si512()), _mm512_set1_epi16(255));
    return _mm512_sll_epi16(_mm512_srl_epi16(c, o.aRight[ch]), o.aLeft[ch]);
}

template <int nBits>
__attribute__((target("avx512f,avx512bw"))) inline void
Place32(const SStoreOps& o, int ch, __m512i sum, __m512i& lo, __m512i& hi) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i c = _mm512_min_epi16(_mm512_max_epi16(sum, zero), _mm512_set1_epi16(255));
    const __m512i keep = _mm512_set1_epi16(static_cast<int16_t>(0xFF & (0xFF << (8 - nBits))));
    const __m512i w = _mm512_or_si512(_mm512_and_si512(c, keep), _mm512_srli_epi16(c, nBits));
    lo = _mm512_or_si512(
        lo,
        _mm512_maskz_sll_epi32(
            0xFFFF, _mm512_maskz_srl_epi32(0xFFFF, _mm512_unpacklo_epi16(w, zero), o.aRight[ch]),
            o.aLeft[ch]));
    hi = _mm512_or_si512(
        hi,
        _mm512_maskz_sll_epi32(
            0xFFFF, _mm512_maskz_srl_epi32(0xFFFF, _mm512_unpackhi_epi16(w, zero), o.aRight[ch]),
            o.aLeft[ch]));
}

// StorePixels16 for thirty-two pixels (SSums512 order), at AVX-512.
template <EPixelBuild build>
__attribute__((target("avx512f,avx512bw"))) inline void
StorePixels32(const SStoreOps& o, __m512i opaque, const SSums512& s, uint32_t* pOut) {
    if constexpr (build == BUILD_BYTES) {
        StoreBytes32(o.bRedLow ? s.r : s.b, s.g, o.bRedLow ? s.b : s.r, opaque, pOut);
    } else {
        __m512i lo = opaque, hi = opaque;
        if constexpr (build == BUILD_16) {
            const __m512i pixel =
                _mm512_or_si512(_mm512_or_si512(opaque, Place16(o, 0, s.r)),
                                _mm512_or_si512(Place16(o, 1, s.g), Place16(o, 2, s.b)));
            const __m512i zero = _mm512_setzero_si512();
            lo = _mm512_unpacklo_epi16(pixel, zero);
            hi = _mm512_unpackhi_epi16(pixel, zero);
        } else {
            Place32<5>(o, 0, s.r, lo, hi);
            Place32<6>(o, 1, s.g, lo, hi);
            Place32<5>(o, 2, s.b, lo, hi);
        }
        _mm512_storeu_si512(pOut, lo);
        _mm512_storeu_si512(pOut + 16, hi);
    }
}

// Thirty-two pixels a step into the image's format, each in its 32-bit lane,
// their sums from sumsAt(x) for pixels x to x + 31, while x + 32 <= nPixels;
// returns the pixels done. Serves a row's every pixel and a shrink's sampled
// ones.
template <EPixelBuild build, class SumsAt>
__attribute__((target("avx512f,avx512bw"))) int
StoreRunAvx512(const SStoreOps o, int nPixels, uint32_t* pOut, const SumsAt sumsAt) {
    const __m512i opaque =
        _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(o.opaque), o.opaque, 1);
    int x = 0;
    for (; x + 32 <= nPixels; x += 32)
        StorePixels32<build>(o, opaque, sumsAt(x), pOut + x);
    return x;
}

// The sums of a row's pixels x to x + 31.
struct SRowSums512 {
    const uint8_t* pRow;
    __attribute__((target("avx512f,avx512bw"), always_inline)) SSums512 operator()(int x) const {
        return Sums32Avx512(pRow + 2 * x);
    }
};

// Source pixels into the image's format, each in its 32-bit lane, sixteen a
// step; the rest, and an odd width's lone last pixel, by the tables.
template <EPixelBuild build>
__attribute__((target("avx2"))) void ConvertRowBuild(const STables& t, const SAvx2Format& f,
                                                     bool b512, const uint8_t* pRow, int nWidth,
                                                     uint32_t* pOut) {
    const SStoreOps o = StoreOpsOf(f);
    int c = b512 ? StoreRunAvx512<build>(o, nWidth, pOut, SRowSums512{pRow}) : 0;
    for (; c + 16 <= nWidth; c += 16)
        StorePixels16<build>(o, Sums16Avx2(pRow + 2 * c), pOut + c);
    ConvertRowScalar(t, pRow, c, nWidth, pOut);
}

// Level STRETCH_AVX512 takes the rows thirty-two pixels a step.
__attribute__((target("avx2"))) void ConvertRowAvx2(const STables& t, const SAvx2Format& f,
                                                    int nLevel, const uint8_t* pRow, int nWidth,
                                                    uint32_t* pOut) {
    const bool b512 = nLevel == STRETCH_AVX512;
    if (f.build == BUILD_BYTES)
        ConvertRowBuild<BUILD_BYTES>(t, f, b512, pRow, nWidth, pOut);
    else if (f.build == BUILD_16)
        ConvertRowBuild<BUILD_16>(t, f, b512, pRow, nWidth, pOut);
    else
        ConvertRowBuild<BUILD_32>(t, f, b512, pRow, nWidth, pOut);
}

// The channel sums of eight sampled pixels, each lane its pixel's pair
// (U Y0 V Y1) and the group's shuffle taking its luma to byte 0: the tables'
// 16.16 sums in 32 bits, shifted down.
struct SSums32 {
    __m256i r, g, b;
};

__attribute__((target("avx2"))) inline SSums32 SampledSums(__m256i pairs, __m256i lumaShuffle) {
    constexpr char X = -1;
    const __m256i y = _mm256_shuffle_epi8(pairs, lumaShuffle);
    const __m256i u = _mm256_and_si256(pairs, _mm256_set1_epi32(0xFF));
    const __m256i v = _mm256_shuffle_epi8(pairs, _mm256_setr_epi8(2, X, X, X, 6, X, X, X, 10, X, X,
                                                                  X, 14, X, X, X, 2, X, X, X, 6, X,
                                                                  X, X, 10, X, X, X, 14, X, X, X));
    const __m256i luma = _mm256_mullo_epi32(y, _mm256_set1_epi32(kYFix));
    return {
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(luma, _mm256_set1_epi32(kSumR)),
                                           _mm256_mullo_epi32(v, _mm256_set1_epi32(kCrToRFix))),
                          16),
        _mm256_srai_epi32(
            _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(luma, _mm256_set1_epi32(kSumG)),
                                              _mm256_mullo_epi32(v, _mm256_set1_epi32(kCrToGFix))),
                             _mm256_mullo_epi32(u, _mm256_set1_epi32(kCbToGFix))),
            16),
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(luma, _mm256_set1_epi32(kSumB)),
                                           _mm256_mullo_epi32(u, _mm256_set1_epi32(kCbToBFix))),
                          16)};
}

// The pairs of a group's eight sampled pixels, by one load and a shuffle
// or gathered.
template <EPickKind kind>
__attribute__((target("avx2"))) inline __m256i SampledPairs(const int* pPairs, const int32_t* pBase,
                                                            const __m256i* pIndex, int g) {
    const __m256i index = _mm256_loadu_si256(pIndex + g);
    if constexpr (kind == PICK_NEAR)
        return _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pPairs + pBase[g])), index);
    else
        return _mm256_i32gather_epi32(pPairs, index, 4);
}

// A shrink's target pixels straight from the source pixels they sample,
// sixteen a step: only the pixels shown are converted. The groups whose
// pairs reach past the row's whole pairs, and the rest, by the tables.
// Each 32-bit lane shifted down by 16, keeping the sign.
__attribute__((target("avx512f"))) inline __m512i Shift16(__m512i v) {
    return _mm512_maskz_srai_epi32(0xFFFF, v, 16);
}

// SampledSums for sixteen sampled pixels (two groups), at AVX-512.
__attribute__((target("avx512f,avx512bw"))) inline SSums512 SampledSums512(__m512i pairs,
                                                                           __m512i lumaShuffle) {
    constexpr char X = -1;
    const __m512i y = _mm512_shuffle_epi8(pairs, lumaShuffle);
    const __m512i u = _mm512_and_si512(pairs, _mm512_set1_epi32(0xFF));
    const __m512i v = _mm512_shuffle_epi8(
        pairs, EachLane(_mm_setr_epi8(2, X, X, X, 6, X, X, X, 10, X, X, X, 14, X, X, X)));
    const __m512i luma = _mm512_mullo_epi32(y, _mm512_set1_epi32(kYFix));
    return {Shift16(_mm512_add_epi32(_mm512_add_epi32(luma, _mm512_set1_epi32(kSumR)),
                                     _mm512_mullo_epi32(v, _mm512_set1_epi32(kCrToRFix)))),
            Shift16(_mm512_sub_epi32(
                _mm512_sub_epi32(_mm512_add_epi32(luma, _mm512_set1_epi32(kSumG)),
                                 _mm512_mullo_epi32(v, _mm512_set1_epi32(kCrToGFix))),
                _mm512_mullo_epi32(u, _mm512_set1_epi32(kCbToGFix)))),
            Shift16(_mm512_add_epi32(_mm512_add_epi32(luma, _mm512_set1_epi32(kSumB)),
                                     _mm512_mullo_epi32(u, _mm512_set1_epi32(kCbToBFix))))};
}

// The sums of a shrink's sampled pixels x to x + 31 (four groups), each
// group's pairs by SampledPairs.
template <EPickKind kind> struct SSampledSums512 {
    const int* pPairs;
    const int32_t* pBase;
    const __m256i* pIndex;
    const uint8_t* pShuffle;
    __attribute__((target("avx512f,avx512bw"), always_inline)) SSums512 operator()(int x) const {
        const int g = x / 8;
        const __m512i pairsA = _mm512_maskz_inserti64x4(
            0xFF, _mm512_castsi256_si512(SampledPairs<kind>(pPairs, pBase, pIndex, g)),
            SampledPairs<kind>(pPairs, pBase, pIndex, g + 1), 1);
        const __m512i pairsB = _mm512_maskz_inserti64x4(
            0xFF, _mm512_castsi256_si512(SampledPairs<kind>(pPairs, pBase, pIndex, g + 2)),
            SampledPairs<kind>(pPairs, pBase, pIndex, g + 3), 1);
        const SSums512 a = SampledSums512(pairsA, _mm512_loadu_si512(pShuffle + 32 * g));
        const SSums512 b = SampledSums512(pairsB, _mm512_loadu_si512(pShuffle + 32 * g + 64));
        // packs leaves the pixels in the lanes SSums512 has them in.
        return {_mm512_packs_epi32(a.r, b.r), _mm512_packs_epi32(a.g, b.g),
                _mm512_packs_epi32(a.b, b.b)};
    }
};

template <EPixelBuild build, EPickKind kind>
__attribute__((target("avx2"))) void
ConvertColumnsBuild(const STables& t, const SAvx2Format& f, bool b512, const SColumnTables& c,
                    const uint8_t* pRow, int nWidth, int nTo, uint32_t* pOut) {
    const SStoreOps o = StoreOpsOf(f);
    const int* pPairs = reinterpret_cast<const int*>(pRow);
    const int32_t* pBase = c.pPairBase;
    const __m256i* pIndex = reinterpret_cast<const __m256i*>(c.pPairIndex);
    const __m256i* pShuffle = reinterpret_cast<const __m256i*>(c.pLumaShuffle);
    const int nSafeGroups = c.nSafeGroups;
    int x =
        b512 ? StoreRunAvx512<build>(o, 8 * nSafeGroups, pOut,
                                     SSampledSums512<kind>{pPairs, pBase, pIndex, c.pLumaShuffle})
             : 0;
    for (int g = x / 8; g + 2 <= nSafeGroups; g += 2, x += 16) {
        const SSums32 a = SampledSums(SampledPairs<kind>(pPairs, pBase, pIndex, g),
                                      _mm256_loadu_si256(pShuffle + g));
        const SSums32 b = SampledSums(SampledPairs<kind>(pPairs, pBase, pIndex, g + 1),
                                      _mm256_loadu_si256(pShuffle + g + 1));
        // packs leaves pixels 0-3 and 8-11 in the first lane, as SSums16 has them.
        StorePixels16<build>(o,
                             {_mm256_packs_epi32(a.r, b.r), _mm256_packs_epi32(a.g, b.g),
                              _mm256_packs_epi32(a.b, b.b)},
                             pOut + x);
    }
    const int32_t* pColumns = t.pColumns;
    for (; x < nTo; ++x)
        pOut[x] = SourcePixel(t, pRow, pColumns[x], nWidth);
}

template <EPickKind kind>
__attribute__((target("avx2"))) void
ConvertColumnsKind(const STables& t, const SAvx2Format& f, int nLevel, const SColumnTables& c,
                   const uint8_t* pRow, int nWidth, int nTo, uint32_t* pOut) {
    const bool b512 = nLevel == STRETCH_AVX512;
    if (f.build == BUILD_BYTES)
        ConvertColumnsBuild<BUILD_BYTES, kind>(t, f, b512, c, pRow, nWidth, nTo, pOut);
    else if (f.build == BUILD_16)
        ConvertColumnsBuild<BUILD_16, kind>(t, f, b512, c, pRow, nWidth, nTo, pOut);
    else
        ConvertColumnsBuild<BUILD_32, kind>(t, f, b512, c, pRow, nWidth, nTo, pOut);
}

// Level STRETCH_AVX512 takes the sampled pixels thirty-two a step.
__attribute__((target("avx2"))) void ConvertColumnsAvx2(const STables& t, const SAvx2Format& f,
                                                        int nLevel, const SColumnTables& c,
                                                        const uint8_t* pRow, int nWidth, int nTo,
                                                        uint32_t* pOut) {
    if (c.pick == PICK_NEAR)
        ConvertColumnsKind<PICK_NEAR>(t, f, nLevel, c, pRow, nWidth, nTo, pOut);
    else
        ConvertColumnsKind<PICK_FAR>(t, f, nLevel, c, pRow, nWidth, nTo, pOut);
}

// Eight pixels of 32 bits into the image's pixel size.
template <int nBytes>
__attribute__((target("avx2"))) inline void StoreGroup(__m256i pixel, uint8_t* p) {
    if constexpr (nBytes == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), pixel);
    } else if constexpr (nBytes == 2) {
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_packus_epi32(pixel, pixel), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
    } else {
        // The low three bytes of each pixel, packed into 24 bytes.
        constexpr char X = -1;
        const __m256i packed = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(pixel, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, X,
                                                        X, X, X, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13,
                                                        14, X, X, X, X)),
            _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(packed, 1));
    }
}

// StoreGroup for sixteen pixels, at AVX-512.
template <int nBytes>
__attribute__((target("avx512f,avx512bw"))) inline void StoreGroup(__m512i pixel, uint8_t* p) {
    if constexpr (nBytes == 4) {
        _mm512_storeu_si512(p, pixel);
    } else if constexpr (nBytes == 2) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                            _mm512_maskz_cvtepi32_epi16(0xFFFF, pixel));
    } else {
        // Each lane's twelve bytes to its front, then the lanes together.
        constexpr char X = -1;
        const __m512i packed = _mm512_maskz_permutexvar_epi32(
            0xFFFF, _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15),
            _mm512_shuffle_epi8(pixel, _mm512_maskz_broadcast_i32x4(
                                           0xFFFF, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13,
                                                                 14, X, X, X, X))));
        _mm512_mask_storeu_epi8(p, 0xFFFFFFFFFFFFull, packed);
    }
}

// NarrowRowAvx2's steps of sixteen; returns the pixels done.
template <int nBytes>
__attribute__((target("avx512f,avx512bw"))) int NarrowRunAvx512(const uint32_t* pPixels, int nTo,
                                                                uint8_t* pOut) {
    int x = 0;
    for (; x + 16 <= nTo; x += 16)
        StoreGroup<nBytes>(_mm512_loadu_si512(pPixels + x), pOut + x * nBytes);
    return x;
}

// A row of 32-bit pixels into a narrower image pixel size; level
// STRETCH_AVX512 sixteen pixels a step.
template <int nBytes>
__attribute__((target("avx2"))) void NarrowRowAvx2(bool b512, const uint32_t* pPixels, int nTo,
                                                   uint8_t* pOut) {
    int x = 0;
    if (b512)
        x = NarrowRunAvx512<nBytes>(pPixels, nTo, pOut);
    for (; x + 8 <= nTo; x += 8)
        StoreGroup<nBytes>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pPixels + x)),
                           pOut + x * nBytes);
    for (; x < nTo; ++x)
        StorePixel(pOut + x * nBytes, nBytes, pPixels[x]);
}

// Eight target columns a step, by the groups' shuffles or gathered; each
// kind and pixel size a loop of its own, so that nothing is tested per pixel.
template <EPickKind kind, int nBytes>
__attribute__((target("avx2"))) void PickRowAvx2(const STables& t, const uint32_t* pConverted,
                                                 int nTo, uint8_t* pOut) {
    const int* pSource = reinterpret_cast<const int*>(pConverted);
    const int32_t* pBase = t.pGroupBase;
    const __m256i* pIndex = reinterpret_cast<const __m256i*>(t.pGroupIndex);
    const int32_t* pColumns = t.pColumns;
    const int nGroups = nTo / 8;
    for (int g = 0; g < nGroups; ++g) {
        __m256i pixel;
        if constexpr (kind == PICK_NEAR) {
            pixel = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pSource + pBase[g])),
                _mm256_loadu_si256(pIndex + g));
        } else if constexpr (kind == PICK_WIDE) {
            const int* p = pSource + pBase[g];
            const __m256i index = _mm256_loadu_si256(pIndex + g);
            pixel = _mm256_blendv_epi8(
                _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                            index),
                _mm256_permutevar8x32_epi32(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8)), index),
                index);
        } else {
            pixel = _mm256_i32gather_epi32(
                pSource, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pColumns + 8 * g)), 4);
        }
        StoreGroup<nBytes>(pixel, pOut + 8 * g * nBytes);
    }
    PickScalar(t, pConverted, 8 * nGroups, nTo, pOut);
}

template <EPickKind kind>
__attribute__((target("avx2"))) void PickKindAvx2(const STables& t, const uint32_t* pConverted,
                                                  int nTo, uint8_t* pOut) {
    if (t.nBytes == 4)
        PickRowAvx2<kind, 4>(t, pConverted, nTo, pOut);
    else if (t.nBytes == 3)
        PickRowAvx2<kind, 3>(t, pConverted, nTo, pOut);
    else
        PickRowAvx2<kind, 2>(t, pConverted, nTo, pOut);
}

// A row picked sixteen target columns a step where every sixteen lie within
// sixteen source pixels; the rest by the tables.
template <int nBytes>
__attribute__((target("avx512f,avx512bw"))) void
PickNearAvx512(const STables& t, const uint32_t* pConverted, int nTo, uint8_t* pOut) {
    const int* pSource = reinterpret_cast<const int*>(pConverted);
    const int32_t* pBase = t.pGroup16Base;
    const int32_t* pIndex = t.pGroup16Index;
    const int nGroups = nTo / 16;
    for (int g = 0; g < nGroups; ++g)
        StoreGroup<nBytes>(_mm512_maskz_permutexvar_epi32(0xFFFF,
                                                          _mm512_loadu_si512(pIndex + 16 * g),
                                                          _mm512_loadu_si512(pSource + pBase[g])),
                           pOut + 16 * nBytes * g);
    PickScalar(t, pConverted, 16 * nGroups, nTo, pOut);
}

__attribute__((target("avx2"))) void PickAvx2(const STables& t, const uint32_t* pConverted, int nTo,
                                              uint8_t* pOut) {
    if (t.pick == PICK_NEAR)
        PickKindAvx2<PICK_NEAR>(t, pConverted, nTo, pOut);
    else if (t.pick == PICK_WIDE)
        PickKindAvx2<PICK_WIDE>(t, pConverted, nTo, pOut);
    else
        PickKindAvx2<PICK_FAR>(t, pConverted, nTo, pOut);
}

// One target row from a UYVY source row. A shrink converts only the source
// pixels it shows, straight into a 32-bit image's row; otherwise the row
// source converts each source pixel once into the converted row and the
// pick fills the target row from it. At one column to one, a 32-bit image's
// row is the converted row.
__attribute__((target("avx2"))) void StretchRowAvx2(const STables& t, const SAvx2Format& f,
                                                    const SColumnTables& c, int nLevel,
                                                    const uint8_t* pRow, int nWidth,
                                                    uint32_t* pConverted, int nTo, uint8_t* pOut) {
    if (nTo < nWidth) {
        uint32_t* pLine = t.nBytes == 4 ? reinterpret_cast<uint32_t*>(pOut) : pConverted;
        ConvertColumnsAvx2(t, f, nLevel, c, pRow, nWidth, nTo, pLine);
        const bool b512 = nLevel == STRETCH_AVX512;
        if (t.nBytes == 3)
            NarrowRowAvx2<3>(b512, pConverted, nTo, pOut);
        else if (t.nBytes == 2)
            NarrowRowAvx2<2>(b512, pConverted, nTo, pOut);
        return;
    }
    if (nTo == nWidth && t.nBytes == 4) {
        ConvertRowAvx2(t, f, nLevel, pRow, nWidth, reinterpret_cast<uint32_t*>(pOut));
        return;
    }
    ConvertRowAvx2(t, f, nLevel, pRow, nWidth, pConverted);
    if (nLevel == STRETCH_AVX512 && t.bNear16 && t.nBytes == 4)
        PickNearAvx512<4>(t, pConverted, nTo, pOut);
    else if (nLevel == STRETCH_AVX512 && t.bNear16 && t.nBytes == 3)
        PickNearAvx512<3>(t, pConverted, nTo, pOut);
    else if (nLevel == STRETCH_AVX512 && t.bNear16)
        PickNearAvx512<2>(t, pConverted, nTo, pOut);
    else
        PickAvx2(t, pConverted, nTo, pOut);
}

#endif

} // namespace

bool StretchLevelSupported(int nLevel) {
    if (nLevel == STRETCH_SCALAR)
        return true;
#ifdef KAV_STRETCH_X86_64
    if (nLevel == STRETCH_AVX2)
        return UyvyLevelSupported(UYVY_AVX2);
    if (nLevel == STRETCH_AVX512) {
        __builtin_cpu_init();
        return UyvyLevelSupported(UYVY_AVX2) && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw");
    }
#endif
    return false;
}

int StretchBestLevel() {
    static const int nBest = StretchLevelSupported(STRETCH_AVX512) ? STRETCH_AVX512
                             : StretchLevelSupported(STRETCH_AVX2) ? STRETCH_AVX2
                                                                   : STRETCH_SCALAR;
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
        // A row of either width, with room for a load of sixteen from the last pixel.
        m_Converted.resize(static_cast<size_t>(std::max(nWidth, target.nWidth)) + 16);
        // Nearest source pixel of each target pixel's centre, as a stretch with
        // COLORONCOLOR picks it.
        for (int x = 0; x < target.nWidth; ++x)
            m_Columns[size_t(x)] =
                static_cast<int32_t>((2ll * x + 1) * nWidth / (2ll * target.nWidth));
        PrepareGroups(nWidth);
    }
}

void CStretchConverter::PrepareGroups(int nWidth) {
    const size_t nGroups = m_Columns.size() / 8;
    m_GroupBase.resize(nGroups);
    m_GroupIndex.resize(nGroups * 8);
    m_PairBase.resize(nGroups);
    m_PairIndex.resize(nGroups * 8);
    m_LumaShuffle.resize(nGroups * 32);
    int nSpan = 0, nPairSpan = 0;
    for (size_t g = 0; g < nGroups; ++g) {
        const int32_t* pColumns = &m_Columns[8 * g];
        m_GroupBase[g] = pColumns[0];
        nSpan = std::max(nSpan, pColumns[7] - pColumns[0]);
        nPairSpan = std::max(nPairSpan, pColumns[7] / 2 - pColumns[0] / 2);
        for (int i = 0; i < 8; ++i) {
            const int32_t nAt = pColumns[i] - pColumns[0];
            m_GroupIndex[8 * g + i] =
                nAt < 8 ? nAt : static_cast<int32_t>(0x80808080u | uint32_t(nAt - 8));
            uint8_t* pShuffle = &m_LumaShuffle[32 * g + 4 * i];
            pShuffle[0] = static_cast<uint8_t>(4 * (i % 4) + 1 + 2 * (pColumns[i] & 1));
            pShuffle[1] = pShuffle[2] = pShuffle[3] = 0x80;
        }
    }
    m_nPick = nSpan < 8 ? PICK_NEAR : nSpan < 16 ? PICK_WIDE : PICK_FAR;
    const size_t nGroups16 = m_Columns.size() / 16;
    m_Group16Base.resize(nGroups16);
    m_Group16Index.resize(nGroups16 * 16);
    int nSpan16 = 0;
    for (size_t g = 0; g < nGroups16; ++g) {
        const int32_t* pColumns = &m_Columns[16 * g];
        m_Group16Base[g] = pColumns[0];
        nSpan16 = std::max(nSpan16, pColumns[15] - pColumns[0]);
        for (int i = 0; i < 16; ++i)
            m_Group16Index[16 * g + i] = pColumns[i] - pColumns[0];
    }
    m_bNear16 = nSpan16 < 16;
    m_nPairPick = nPairSpan < 8 ? PICK_NEAR : PICK_FAR;
    // A group is converted by vectors while its pixels lie in the row's whole
    // pairs; a NEAR group's load of eight pairs is moved back to end at the
    // row's last whole pair where it would reach beyond.
    const int nWholePairs = nWidth / 2;
    m_nSafeGroups = 0;
    for (size_t g = 0; g < nGroups; ++g) {
        const int32_t* pColumns = &m_Columns[8 * g];
        const int nBase = m_nPairPick == PICK_NEAR ? std::min(pColumns[0] / 2, nWholePairs - 8) : 0;
        if (pColumns[7] / 2 >= nWholePairs || nBase < 0)
            break;
        m_PairBase[g] = nBase;
        for (int i = 0; i < 8; ++i)
            m_PairIndex[8 * g + i] = pColumns[i] / 2 - nBase;
        ++m_nSafeGroups;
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
    const STables t = {m_Columns.data(),
                       m_GroupBase.data(),
                       m_GroupIndex.data(),
                       static_cast<EPickKind>(m_nPick),
                       m_Group16Base.data(),
                       m_Group16Index.data(),
                       m_bNear16,
                       m_aRed + kSumBase,
                       m_aGreen + kSumBase,
                       m_aBlue + kSumBase,
                       target.format.nBytesPerPixel};
#ifdef KAV_STRETCH_X86_64
    const SAvx2Format f = Avx2FormatOf(m_aChannels, m_Format);
    const SColumnTables c = {m_PairBase.data(), m_PairIndex.data(), m_LumaShuffle.data(),
                             m_nSafeGroups, static_cast<EPickKind>(m_nPairPick)};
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
        const uint8_t* pRow = rowOf(nSource);
#ifdef KAV_STRETCH_X86_64
        if (nLevel >= STRETCH_AVX2) {
            StretchRowAvx2(t, f, c, nLevel, pRow, nWidth, pConverted, target.nWidth, pOut);
            continue;
        }
#endif
        // The row source converts each source pixel once, however many
        // target pixels sample it, then the pick fills the target row.
        ConvertRowScalar(t, pRow, 0, nWidth, pConverted);
        PickScalar(t, pConverted, 0, target.nWidth, pOut);
    }
}
