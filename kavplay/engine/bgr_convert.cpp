#include "engine/bgr_convert.h"

#include "video/color_tables.h"
#include "video/uyvy_convert.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KAV_BGR_X86_64 1
#endif

namespace {

void PairsScalar(const uint8_t* p, int nPairs, uint8_t* pOut) {
    for (int i = 0; i < nPairs; ++i, p += 4, pOut += 6) {
        UyvyToBgr(p[1], p[0], p[2], pOut);
        UyvyToBgr(p[3], p[0], p[2], pOut + 3);
    }
}

#ifdef KAV_BGR_X86_64

// Eight pixels (four pairs, 16 bytes) a step into 24 bytes. The even pixels
// and the odd ones are worked in two vectors that share the pairs' chroma
// products; the last shuffle puts the pixels back in order.
__attribute__((target("avx2"))) void PairsAvx2(const uint8_t* p, int nPairs, uint8_t* pOut) {
    const __m128i pickYEven =
        _mm_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1);
    const __m128i pickYOdd =
        _mm_setr_epi8(3, -1, -1, -1, 7, -1, -1, -1, 11, -1, -1, -1, 15, -1, -1, -1);
    const __m128i pickU =
        _mm_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1);
    const __m128i pickV =
        _mm_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
    // From b0 b2 b4 b6 b1 b3 b5 b7, the same of g, and of r: b g r of pixels
    // 0 to 4 and b of 5 in the first 16 bytes, the rest in the next 8.
    const __m128i bgLo = _mm_setr_epi8(0, 8, -1, 4, 12, -1, 1, 9, -1, 5, 13, -1, 2, 10, -1, 6);
    const __m128i rLo = _mm_setr_epi8(-1, -1, 0, -1, -1, 4, -1, -1, 1, -1, -1, 5, -1, -1, 2, -1);
    const __m128i bgHi =
        _mm_setr_epi8(14, -1, 3, 11, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i rHi = _mm_setr_epi8(-1, 6, -1, -1, 3, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i c16 = _mm_set1_epi32(16), c128 = _mm_set1_epi32(128);
    const __m128i cY = _mm_set1_epi32(kYFix), cHalf = _mm_set1_epi32(kFixHalf);
    const __m128i cCrToR = _mm_set1_epi32(kCrToRFix), cCrToG = _mm_set1_epi32(kCrToGFix);
    const __m128i cCbToG = _mm_set1_epi32(kCbToGFix), cCbToB = _mm_set1_epi32(kCbToBFix);
    int i = 0;
    for (; i + 4 <= nPairs; i += 4, p += 16, pOut += 24) {
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // The table sums in 32 bits: exact, so every level gives the same bytes.
        const __m128i uu = _mm_sub_epi32(_mm_shuffle_epi8(q, pickU), c128);
        const __m128i vv = _mm_sub_epi32(_mm_shuffle_epi8(q, pickV), c128);
        const __m128i toR = _mm_mullo_epi32(vv, cCrToR);
        const __m128i toG = _mm_add_epi32(_mm_mullo_epi32(vv, cCrToG), _mm_mullo_epi32(uu, cCbToG));
        const __m128i toB = _mm_mullo_epi32(uu, cCbToB);
        __m128i aB[2], aG[2], aR[2];
        const __m128i aPickY[2] = {pickYEven, pickYOdd};
        for (int h = 0; h < 2; ++h) {
            const __m128i yy = _mm_add_epi32(
                _mm_mullo_epi32(_mm_sub_epi32(_mm_shuffle_epi8(q, aPickY[h]), c16), cY), cHalf);
            // The packs below clamp as the byte clamp does.
            aR[h] = _mm_srai_epi32(_mm_add_epi32(yy, toR), 16);
            aG[h] = _mm_srai_epi32(_mm_sub_epi32(yy, toG), 16);
            aB[h] = _mm_srai_epi32(_mm_add_epi32(yy, toB), 16);
        }
        const __m128i bg =
            _mm_packus_epi16(_mm_packus_epi32(aB[0], aB[1]), _mm_packus_epi32(aG[0], aG[1]));
        const __m128i r16 = _mm_packus_epi32(aR[0], aR[1]);
        const __m128i r = _mm_packus_epi16(r16, r16);
        const __m128i lo = _mm_or_si128(_mm_shuffle_epi8(bg, bgLo), _mm_shuffle_epi8(r, rLo));
        const __m128i hi = _mm_or_si128(_mm_shuffle_epi8(bg, bgHi), _mm_shuffle_epi8(r, rHi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), lo);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pOut + 16), hi);
    }
    PairsScalar(p, nPairs - i, pOut);
}

#endif

} // namespace

void UyvyToBgr(uint8_t y, uint8_t u, uint8_t v, uint8_t* pBgr) {
    const SRgb rgb = VideoRangeRgb(y, u, v);
    pBgr[0] = rgb.b;
    pBgr[1] = rgb.g;
    pBgr[2] = rgb.r;
}

bool BgrLevelSupported(int nLevel) {
    return nLevel == UYVY_SCALAR || (nLevel == UYVY_AVX2 && UyvyLevelSupported(UYVY_AVX2));
}

int BgrBestLevel() {
    static const int nBest = BgrLevelSupported(UYVY_AVX2) ? UYVY_AVX2 : UYVY_SCALAR;
    return nBest;
}

void ConvertPairsToBgr(const uint8_t* pPairs, int nPairs, uint8_t* pOut) {
    ConvertPairsToBgrAt(BgrBestLevel(), pPairs, nPairs, pOut);
}

void ConvertPairsToBgrAt(int nLevel, const uint8_t* pPairs, int nPairs, uint8_t* pOut) {
#ifdef KAV_BGR_X86_64
    if (nLevel == UYVY_AVX2) {
        PairsAvx2(pPairs, nPairs, pOut);
        return;
    }
#endif
    (void)nLevel;
    PairsScalar(pPairs, nPairs, pOut);
}
