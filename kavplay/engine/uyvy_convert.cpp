#include "engine/uyvy_convert.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KAV_UYVY_X86 1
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

using RowFn = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                       uint8_t* out);

// Runs the row converter for every output row; each chroma row serves two.
template <RowFn Row> void ForEachRow(const SPlanarPicture& p, uint8_t* pOut) {
    const long outPitch = 2L * p.nWidth;
    for (int r = 0; r < p.nHeight; ++r)
        Row(p.pY + long(r) * p.nLumaPitch, p.pU + long(r / 2) * p.nChromaPitch,
            p.pV + long(r / 2) * p.nChromaPitch, p.nWidth, pOut + r * outPitch);
}

void RowScalar(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, uint8_t* out) {
    RowTail(y, u, v, 0, width, out);
}

#ifdef KAV_UYVY_X86

// 16 pixels a step: 8 U and 8 V bytes interleaved once, merged with 16 Y.
void RowSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, uint8_t* out) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i uu = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
        const __m128i vv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
        const __m128i uv = _mm_unpacklo_epi8(uu, vv);
        const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(uv, yy));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(uv, yy));
    }
    RowTail(y, u, v, x, width, out);
}

// 32 pixels a step; the lane-wise unpacks are put back in order by one
// 128-bit permute per output register.
__attribute__((target("avx2"))) void RowAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                             int width, uint8_t* out) {
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m128i uu = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2));
        const __m128i vv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2));
        const __m256i uv = _mm256_set_m128i(_mm_unpackhi_epi8(uu, vv), _mm_unpacklo_epi8(uu, vv));
        const __m256i yy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x));
        const __m256i lo = _mm256_unpacklo_epi8(uv, yy);
        const __m256i hi = _mm256_unpackhi_epi8(uv, yy);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x),
                            _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x + 32),
                            _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    if (x + 16 <= width) {
        RowSse2(y + x, u + x / 2, v + x / 2, width - x, out + 2 * x);
        return;
    }
    RowTail(y, u, v, x, width, out);
}

#endif

using ConvertFn = void (*)(const SPlanarPicture&, uint8_t*);

ConvertFn FunctionFor(int nLevel) {
#ifdef KAV_UYVY_X86
    if (nLevel == UYVY_AVX2)
        return ForEachRow<RowAvx2>;
    if (nLevel == UYVY_SSE2)
        return ForEachRow<RowSse2>;
#endif
    (void)nLevel;
    return ForEachRow<RowScalar>;
}

int DetectBestLevel() {
#ifdef KAV_UYVY_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return UYVY_AVX2;
    if (__builtin_cpu_supports("sse2"))
        return UYVY_SSE2;
#endif
    return UYVY_SCALAR;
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
    pConvert(picture, pOut);
}

void ConvertToUyvyAt(int nLevel, const SPlanarPicture& picture, uint8_t* pOut) {
    FunctionFor(nLevel)(picture, pOut);
}
