// Cost of one CDisplay::Draw of a 704 x 576 picture into a 1024 x 768 window,
// on the GPU path (GLX) and on the image path (MIT-SHM), each on an Xvfb of its
// own. The GPU path hands a picture without a text to the driver from where it
// lies, so that the driver's upload is its one CPU copy (Mesa's software
// renderer does all the GPU's work on top); with a text the picture is copied
// into the staging memory first, to paint the text there. Both are timed, and
// the staging copy on its own, counted for sixteen D1 playbacks. The image
// path's stretch is also timed alone at a few sizes (down, up, field
// pictures, 4K), window formats and picture layouts, against memset of its
// output bytes, at the best level the processor has and at AVX2; `--stretch`
// times only that.
#include "video/color_tables.h"
#include "video/display.h"
#include "video/stretch_convert.h"
#include "xvfb.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 704, kHeight = 576;
constexpr int kWarmUp = 10, kDraws = 200;

// Mean milliseconds per Draw, or a negative value when the path was not had.
double TimeDraw(bool bGlx, DrawMode wantMode, bool bText) {
    kavtest::Xvfb server(24, bGlx);
    kavtest::TestWindow window(1024, 768);
    CDisplay display;
    if (!window.Ok() || display.Create(window.Id(), kWidth, kHeight) != 1 ||
        display.Mode() != wantMode || (bText && display.SetOsdText(1, "12:34:56", 0) != 1))
        return -1.0;
    std::vector<uint8_t> picture(static_cast<size_t>(2) * kWidth * kHeight);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>(i * 7 + (i / 1408) * 3);
    for (int i = 0; i < kWarmUp; ++i)
        display.Draw(picture.data());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kDraws; ++i)
        display.Draw(picture.data());
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    return elapsed.count() / kDraws;
}

// Mean milliseconds of copying one picture row by row, as the GPU path does
// into its staging memory for a text.
double TimeCopy() {
    std::vector<uint8_t> picture(static_cast<size_t>(2) * kWidth * kHeight, 0x80);
    std::vector<uint8_t> surface(picture.size());
    const size_t nRow = static_cast<size_t>(2) * kWidth;
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kDraws; ++n) {
        picture[static_cast<size_t>(n)] = static_cast<uint8_t>(n);
        for (int i = 0; i < kHeight; ++i)
            std::memcpy(&surface[i * nRow], &picture[i * nRow], nRow);
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    // Read back, so that the copies are not taken away as unused.
    return surface[static_cast<size_t>(kDraws) % surface.size()] == 0xFF ? -1.0
                                                                         : elapsed.count() / kDraws;
}

// Milliseconds of the software path's stretch alone (CStretchConverter into an
// image of the window's size) and of writing the same bytes with memset, the
// memory's own speed. Each is the best mean of a few batches, so that other
// work on the machine weighs on neither.
struct SStretchCase {
    int nWidth, nHeight;    // the picture
    int nTargetW, nTargetH; // the window
};

const SStretchCase kStretchCases[] = {
    {704, 576, 1024, 768},
    {1920, 1080, 1280, 720},
    {704, 288, 704, 576},
    {3840, 2160, 1920, 1080},
};

struct SStretchFormat {
    const char* pszName;
    SImageFormat format;
};

// The window formats an X server gives: 32-bit first, which the figures quote.
const SStretchFormat kStretchFormats[] = {
    {"32-bit", {4, 0xFF0000, 0x00FF00, 0x0000FF, 0}},
    {"24-bit", {3, 0xFF0000, 0x00FF00, 0x0000FF, 0}},
    {"16-bit", {2, 0xF800, 0x07E0, 0x001F, 0}},
};

struct SStretchCost {
    double dStretch; // at the best level
    double dAvx2;    // at STRETCH_AVX2, where that is not the best; else negative
    double dMemset;
};

template <typename Step> double BestMean(Step step) {
    constexpr int kBatches = 7, kPerBatch = 40;
    double dBest = 1e30;
    for (int n = 0; n < kBatches; ++n) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPerBatch; ++i)
            step(n * kPerBatch + i);
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        dBest = std::min(dBest, elapsed.count() / kPerBatch);
    }
    return dBest;
}

// The stretch of a UYVY picture, or of a 4:2:0 one read from its planes as
// playback hands it over.
SStretchCost TimeStretch(const SStretchCase& c, const SImageFormat& format, bool bPlanar) {
    BuildColourTables();
    // UYVY rows, or the luma plane followed by the two chroma planes.
    const int nChromaW = (c.nWidth + 1) / 2, nChromaH = (c.nHeight + 1) / 2;
    const size_t nBytes = bPlanar ? static_cast<size_t>(c.nWidth) * c.nHeight +
                                        static_cast<size_t>(2) * nChromaW * nChromaH
                                  : static_cast<size_t>(2) * c.nWidth * c.nHeight;
    std::vector<uint8_t> picture(nBytes);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>(i * 7 + (i / 1408) * 3);
    const uint8_t* pU = picture.data() + static_cast<size_t>(c.nWidth) * c.nHeight;
    const SPlanarPicture planes = {
        picture.data(), pU,      pU + static_cast<size_t>(nChromaW) * nChromaH, c.nWidth, c.nHeight,
        c.nWidth,       nChromaW};
    const int nPixelBytes = format.nBytesPerPixel;
    std::vector<uint8_t> image(static_cast<size_t>(nPixelBytes) * c.nTargetW * c.nTargetH);
    const SImageTarget target = {image.data(), nPixelBytes * c.nTargetW, c.nTargetW, c.nTargetH,
                                 format};
    const auto timeLevel = [&](int nLevel) {
        CStretchConverter converter;
        const auto draw = [&] {
            if (bPlanar)
                converter.ConvertPlanarAt(nLevel, planes, target);
            else
                converter.ConvertAt(nLevel, picture.data(), c.nWidth, c.nHeight, target);
        };
        for (int i = 0; i < kWarmUp; ++i)
            draw();
        return BestMean([&](int i) {
            picture[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
            draw();
        });
    };
    const double dStretch = timeLevel(StretchBestLevel());
    const double dAvx2 = StretchBestLevel() > STRETCH_AVX2 ? timeLevel(STRETCH_AVX2) : -1.0;
    const double dFill = BestMean([&](int i) { std::memset(image.data(), i, image.size()); });
    // Read back, so that the writes are not taken away as unused.
    if (image[static_cast<size_t>(kDraws) % image.size()] == 0xFF)
        return {-1.0, -1.0, -1.0};
    return {dStretch, dAvx2, dFill};
}

void PrintStretchCosts() {
    std::printf("MIT-SHM path, the stretch alone against memset of its bytes:\n");
    for (const SStretchCase& c : kStretchCases)
        for (const SStretchFormat& f : kStretchFormats)
            for (const bool bPlanar : {false, true}) {
                const SStretchCost cost = TimeStretch(c, f.format, bPlanar);
                std::printf("  %dx%d %s into %dx%d %s: stretch %.3f ms, memset %.3f ms, %.2f x "
                            "memset",
                            c.nWidth, c.nHeight, bPlanar ? "4:2:0" : "UYVY ", c.nTargetW,
                            c.nTargetH, f.pszName, cost.dStretch, cost.dMemset,
                            cost.dStretch / cost.dMemset);
                if (cost.dAvx2 > 0)
                    std::printf(" (level AVX2 %.3f ms, %.2f x)", cost.dAvx2,
                                cost.dAvx2 / cost.dMemset);
                std::printf("\n");
            }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--stretch") == 0) {
        PrintStretchCosts();
        return 0;
    }
    const double dGpu = TimeDraw(true, DrawMode::Gpu, false);
    const double dGpuText = TimeDraw(true, DrawMode::Gpu, true);
    const double dImage = TimeDraw(false, DrawMode::Image, false);
    if (dGpu < 0 || dGpuText < 0 || dImage < 0) {
        std::fprintf(stderr, "bench_draw: a drawing path could not be set up (GLX %s, images %s)\n",
                     dGpu < 0 || dGpuText < 0 ? "failed" : "ok", dImage < 0 ? "failed" : "ok");
        return 1;
    }
    std::printf("Draw %dx%d into 1024x768, mean of %d:\n", kWidth, kHeight, kDraws);
    std::printf("  GLX (UYVY texture, shader conversion): %.3f ms; with a text %.3f ms\n", dGpu,
                dGpuText);
    std::printf("  MIT-SHM (sampled pixels converted into the window format): %.3f ms\n", dImage);
    std::printf("draw: GLX path %.2f x the cost of the MIT-SHM path\n", dGpu / dImage);
    PrintStretchCosts();
    const double dCopy = TimeCopy();
    std::printf("GLX path, CPU copies of a picture: 1 (the driver's upload) without a text, 2 "
                "with one (the staging copy first: %.3f ms; for sixteen D1 playbacks at 25 fps "
                "%.3f cores)\n",
                dCopy, 16 * 25 * dCopy / 1000);
    return 0;
}
