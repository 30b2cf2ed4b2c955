#include "video/uyvy_convert.h"

// SSE2 is part of every x86-64 processor; AVX2 is used where the processor
// has it, chosen once at run time; other processors take the scalar rows.
#if defined(__x86_64__)
#include <immintrin.h>
#define KAV_UYVY_X86_64 1
#endif

namespace {

// Converts the pixels from column x0 on of one output row.
void RowTail(const uint8_t* y, const uint8_t* u, const uint8_t* v, int x0, int width,
             uint8_t* out) {
    int x = x0;
    for (; x + 1 < width; x += 2) {
        uint8_t* o = out + 2 * x;
        o[0] = u[x / 2];
        o[1] = y[x];
        o[2] = v[x / 2];
        o[3] = y[x + 1];
    }
    if (x < width) {
        out[2 * x] = u[x / 2];
        out[2 * x + 1] = y[x];
    }
}

// Converts output rows r and r + 1, which share one chroma row; y1 and out1
// are null for a last, odd row.
using RowPairFn = void (*)(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                           int width, uint8_t* out0, uint8_t* out1);

template <RowPairFn RowPair> void ForEachRowPair(const SPlanarPicture& p, uint8_t* pOut) {
    const long outPitch = 2L * p.nWidth;
    for (int r = 0; r < p.nHeight; r += 2) {
        const bool bPair = r + 1 < p.nHeight;
        const uint8_t* y0 = p.pY + long(r) * p.nLumaPitch;
        uint8_t* out0 = pOut + r * outPitch;
        RowPair(y0, bPair ? y0 + p.nLumaPitch : nullptr, p.pU + long(r / 2) * p.nChromaPitch,
                p.pV + long(r / 2) * p.nChromaPitch, p.nWidth, out0,
                bPair ? out0 + outPitch : nullptr);
    }
}

void RowPairTail(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, int x0,
                 int width, uint8_t* out0, uint8_t* out1) {
    RowTail(y0, u, v, x0, width, out0);
    if (y1)
        RowTail(y1, u, v, x0, width, out1);
}

void RowPairScalar(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                   int width, uint8_t* out0, uint8_t* out1) {
    RowPairTail(y0, y1, u, v, 0, width, out0, out1);
}

#ifdef KAV_UYVY_X86_64

// 16 pixels of one row from the interleaved chroma uv.
inline void Store16Sse2(__m128i uv, const uint8_t* y, uint8_t* out) {
    const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(uv, yy));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(uv, yy));
}

// 16 pixels a step: 8 U and 8 V bytes interleaved once, merged with 16 Y of
// each row of the pair.
void RowPairSse2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                 int width, uint8_t* out0, uint8_t* out1) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i uu = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
        const __m128i vv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
        const __m128i uv = _mm_unpacklo_epi8(uu, vv);
        Store16Sse2(uv, y0 + x, out0 + 2 * x);
        if (y1)
            Store16Sse2(uv, y1 + x, out1 + 2 * x);
    }
    RowPairTail(y0, y1, u, v, x, width, out0, out1);
}

// Streaming stores write whole lines to memory without reading them into
// the cache first, nor pushing out what the decoder keeps there.
template <bool Stream> __attribute__((target("avx2"))) inline void Put32(uint8_t* out, __m256i v) {
    if constexpr (Stream)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out), v);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
}

// 32 pixels of one row; the lane-wise unpacks are put back in order by one
// 128-bit permute per output register.
template <bool Stream>
__attribute__((target("avx2"))) inline void Store32Avx2(__m256i uv, const uint8_t* y,
                                                        uint8_t* out) {
    const __m256i yy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    const __m256i lo = _mm256_unpacklo_epi8(uv, yy);
    const __m256i hi = _mm256_unpackhi_epi8(uv, yy);
    Put32<Stream>(out, _mm256_permute2x128_si256(lo, hi, 0x20));
    Put32<Stream>(out + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
}

template <bool Stream>
__attribute__((target("avx2"))) void RowPairAvx2(const uint8_t* y0, const uint8_t* y1,
                                                 const uint8_t* u, const uint8_t* v, int width,
                                                 uint8_t* out0, uint8_t* out1) {
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        const __m256i uu = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + x / 2));
        const __m256i vv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + x / 2));
        const __m256i lo = _mm256_unpacklo_epi8(uu, vv);
        const __m256i hi = _mm256_unpackhi_epi8(uu, vv);
        const __m256i uvA = _mm256_permute2x128_si256(lo, hi, 0x20);
        const __m256i uvB = _mm256_permute2x128_si256(lo, hi, 0x31);
        Store32Avx2<Stream>(uvA, y0 + x, out0 + 2 * x);
        Store32Avx2<Stream>(uvB, y0 + x + 32, out0 + 2 * x + 64);
        if (y1) {
            Store32Avx2<Stream>(uvA, y1 + x, out1 + 2 * x);
            Store32Avx2<Stream>(uvB, y1 + x + 32, out1 + 2 * x + 64);
        }
    }
    for (; x + 32 <= width; x += 32) {
        const __m128i uu = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2));
        const __m128i vv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2));
        const __m256i uv = _mm256_set_m128i(_mm_unpackhi_epi8(uu, vv), _mm_unpacklo_epi8(uu, vv));
        Store32Avx2<Stream>(uv, y0 + x, out0 + 2 * x);
        if (y1)
            Store32Avx2<Stream>(uv, y1 + x, out1 + 2 * x);
    }
    if (x + 16 <= width) {
        RowPairSse2(y0 + x, y1 ? y1 + x : nullptr, u + x / 2, v + x / 2, width - x, out0 + 2 * x,
                    out1 ? out1 + 2 * x : nullptr);
        return;
    }
    RowPairTail(y0, y1, u, v, x, width, out0, out1);
}

#endif

using ConvertFn = void (*)(const SPlanarPicture&, uint8_t*);

#ifdef KAV_UYVY_X86_64
// A picture is streamed when every 32-byte store of the AVX2 rows falls on
// a 32-byte boundary (the picture and its rows start on one).
bool Streams(const SPlanarPicture& p, const uint8_t* pOut) {
    return 2L * p.nWidth * p.nHeight > kUyvyStreamFromBytes &&
           (reinterpret_cast<uintptr_t>(pOut) | uintptr_t(2 * p.nWidth)) % 32 == 0;
}

void ConvertStreaming(const SPlanarPicture& p, uint8_t* pOut) {
    ForEachRowPair<RowPairAvx2<true>>(p, pOut);
    // The streamed lines are in memory before anyone reads the picture.
    _mm_sfence();
}
#endif

ConvertFn FunctionFor(int nLevel) {
#ifdef KAV_UYVY_X86_64
    if (nLevel == UYVY_AVX2)
        return ForEachRowPair<RowPairAvx2<false>>;
    if (nLevel == UYVY_SSE2)
        return ForEachRowPair<RowPairSse2>;
#endif
    (void)nLevel;
    return ForEachRowPair<RowPairScalar>;
}

int DetectBestLevel() {
#ifdef KAV_UYVY_X86_64
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? UYVY_AVX2 : UYVY_SSE2;
#else
    return UYVY_SCALAR;
#endif
}

} // namespace

int UyvyBestLevel() {
    static const int nBest = DetectBestLevel();
    return nBest;
}

bool UyvyLevelSupported(int nLevel) {
    return nLevel >= UYVY_SCALAR && nLevel <= UyvyBestLevel();
}

void ConvertToUyvy(const SPlanarPicture& picture, uint8_t* pOut) {
    static const ConvertFn pConvert = FunctionFor(UyvyBestLevel());
#ifdef KAV_UYVY_X86_64
    if (UyvyBestLevel() == UYVY_AVX2 && Streams(picture, pOut)) {
        ConvertStreaming(picture, pOut);
        return;
    }
#endif
    pConvert(picture, pOut);
}

void ConvertToUyvyAt(int nLevel, const SPlanarPicture& picture, uint8_t* pOut) {
    FunctionFor(nLevel)(picture, pOut);
}
