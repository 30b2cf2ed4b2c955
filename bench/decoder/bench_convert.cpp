// One 704 x 576 picture to UYVY: CH264Decoder::GetYUV422 against libswscale's
// unscaled yuv420p to uyvy422 path. Exits non-zero when the outputs differ.
#include "bench_common.h"
#include "engine/h264_decoder.h"
#include "recording_writer.h"
#include "video/uyvy_convert.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

constexpr int kWidth = 704;
constexpr int kHeight = 576;
constexpr int kRuns = 15;
constexpr int kIterations = 400;

// Best per-call time over several runs, in seconds.
template <typename Fn> double BestTime(Fn fn) {
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const double start = kavbench::Seconds();
        for (int i = 0; i < kIterations; ++i)
            fn();
        best = std::min(best, (kavbench::Seconds() - start) / kIterations);
    }
    return best;
}

const char* LevelName(int level) {
    return level == UYVY_AVX2 ? "avx2" : level == UYVY_SSE2 ? "sse2" : "scalar";
}

} // namespace

int main() {
    kavbench::ScratchDir dir;
    const std::string stream = dir.File("picture.h264");
    if (!dir.Ok() || !kavbench::MakeStream(stream, kWidth, kHeight, 1)) {
        std::fprintf(stderr, "bench_convert: cannot make a test stream with ffmpeg\n");
        return 1;
    }
    const auto units = kavbench::ReadAccessUnits(stream);
    CH264Decoder decoder;
    std::vector<uint8_t> chunk;
    if (!units.empty())
        recwriter::AppendVideo(chunk, units[0].data(), uint32_t(units[0].size()), 0);
    if (units.empty() || !decoder.DecoderInit() ||
        !decoder.Decode(chunk.data(), int(chunk.size()), 0)) {
        std::fprintf(stderr, "bench_convert: the test picture does not decode\n");
        return 1;
    }
    const Hi264DecPicture& picture = decoder.GetPicture();
    const size_t nBytes = size_t(2) * kWidth * kHeight;

    SwsContext* pSws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight,
                                      AV_PIX_FMT_UYVY422, SWS_POINT, nullptr, nullptr, nullptr);
    if (!pSws) {
        std::fprintf(stderr, "bench_convert: libswscale has no yuv420p to uyvy422 path\n");
        return 1;
    }
    std::vector<uint8_t> swsOut(nBytes);
    const uint8_t* const src[3] = {picture.pY, picture.pU, picture.pV};
    const int srcPitch[3] = {int(picture.uLumaPitch), int(picture.uLumaPitch / 2),
                             int(picture.uLumaPitch / 2)};
    uint8_t* const dst[1] = {swsOut.data()};
    const int dstPitch[1] = {2 * kWidth};
    auto runSws = [&] { sws_scale(pSws, src, srcPitch, 0, kHeight, dst, dstPitch); };
    runSws();
    const uint8_t* ours = decoder.GetYUV422();
    if (std::memcmp(ours, swsOut.data(), nBytes) != 0) {
        std::fprintf(stderr, "bench_convert: GetYUV422 and libswscale differ\n");
        sws_freeContext(pSws);
        return 1;
    }

    const double tSws = BestTime(runSws);
    const double tOurs = BestTime([&] { decoder.GetYUV422(); });
    std::printf("picture %dx%d, %d x %d calls, best run\n", kWidth, kHeight, kRuns, kIterations);
    std::printf("libswscale (SWS_POINT):  %8.1f us\n", tSws * 1e6);
    std::printf("GetYUV422 (%s):        %8.1f us\n", LevelName(UyvyBestLevel()), tOurs * 1e6);
    sws_freeContext(pSws);
    std::printf("uyvy conversion: %.2f x libswscale\n", tSws / tOurs);
    return 0;
}
