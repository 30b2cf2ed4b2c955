// Cost of painting 16 bytes of on-screen text into one 704 x 576 UYVY
// picture, beside the row copy that every shown picture costs anyway.
#include "video/osd_overlay.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 704, kHeight = 576, kPitch = 2 * kWidth;

void DrawText(benchmark::State& state, const char* pszText, bool bSurface) {
    std::vector<uint8_t> picture(static_cast<size_t>(kPitch) * kHeight, 0x50);
    COsdOverlay osd;
    osd.SetOsdText(1, pszText, 3);
    for (auto _ : state) {
        if (bSurface)
            osd.DrawOsdOnSurface(picture.data(), kPitch, kWidth, kHeight);
        else
            osd.DrawOsdOnPicture(picture.data(), kWidth, kHeight);
        benchmark::ClobberMemory();
    }
}

void BM_DrawOsd_16SingleByte_Surface(benchmark::State& state) {
    DrawText(state, "2026-12-24 01:59", true);
}
void BM_DrawOsd_8Gb2312_Surface(benchmark::State& state) {
    DrawText(state, "\xD6\xD0\xCE\xC4\xD7\xD6\xC4\xBB\xB2\xE2\xCA\xD4\xCD\xBC\xCF\xF1", true);
}
void BM_DrawOsd_16SingleByte_Picture(benchmark::State& state) {
    DrawText(state, "2026-12-24 01:59", false);
}

void BM_CopyPicture(benchmark::State& state) {
    std::vector<uint8_t> source(static_cast<size_t>(kPitch) * kHeight, 0x50);
    std::vector<uint8_t> target(source.size());
    for (auto _ : state) {
        for (int row = 0; row < kHeight; ++row)
            std::memcpy(target.data() + row * kPitch, source.data() + row * kPitch, kPitch);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_DrawOsd_16SingleByte_Surface);
BENCHMARK(BM_DrawOsd_8Gb2312_Surface);
BENCHMARK(BM_DrawOsd_16SingleByte_Picture);
BENCHMARK(BM_CopyPicture);
