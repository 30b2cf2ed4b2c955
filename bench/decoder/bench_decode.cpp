// Decode and convert throughput of CH264Decoder over the decoder library,
// against `ffmpeg -threads 1 -i STREAM -f null -` on the same stream.
#include "bench_common.h"
#include "engine/h264_decoder.h"
#include "recording_writer.h"

#include <algorithm>

namespace {

constexpr int kWidth = 704;
constexpr int kHeight = 576;
constexpr int kFrames = 500;
constexpr int kRuns = 3;

} // namespace

int main() {
    kavbench::ScratchDir dir;
    const std::string stream = dir.File("stream.h264");
    if (!dir.Ok() || !kavbench::MakeStream(stream, kWidth, kHeight, kFrames)) {
        std::fprintf(stderr, "bench_decode: cannot make a test stream with ffmpeg\n");
        return 1;
    }
    std::vector<std::vector<uint8_t>> chunks;
    for (const auto& unit : kavbench::ReadAccessUnits(stream)) {
        chunks.emplace_back();
        recwriter::AppendVideo(chunks.back(), unit.data(), uint32_t(unit.size()), 0);
    }

    double tOurs = 1e9;
    int nPictures = 0;
    for (int run = 0; run < kRuns; ++run) {
        CH264Decoder decoder;
        if (!decoder.DecoderInit()) {
            std::fprintf(stderr, "bench_decode: DecoderInit failed\n");
            return 1;
        }
        nPictures = 0;
        const double start = kavbench::Seconds();
        for (const auto& chunk : chunks)
            if (decoder.Decode(chunk.data(), int(chunk.size()), 0) && decoder.GetYUV422())
                ++nPictures;
        tOurs = std::min(tOurs, kavbench::Seconds() - start);
    }
    if (nPictures != kFrames) {
        std::fprintf(stderr, "bench_decode: %d of %d frames decoded\n", nPictures, kFrames);
        return 1;
    }

    double tFfmpeg = 1e9;
    const std::string command = "ffmpeg -nostdin -v error -threads 1 -i '" + stream + "' -f null -";
    for (int run = 0; run < kRuns; ++run) {
        const double start = kavbench::Seconds();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "bench_decode: ffmpeg failed\n");
            return 1;
        }
        tFfmpeg = std::min(tFfmpeg, kavbench::Seconds() - start);
    }
    std::printf("%d frames %dx%d, best of %d runs\n", kFrames, kWidth, kHeight, kRuns);
    std::printf("CH264Decoder decode + GetYUV422: %7.3f s (%.0f fps)\n", tOurs, kFrames / tOurs);
    std::printf("ffmpeg -threads 1 -f null:       %7.3f s (%.0f fps)\n", tFfmpeg,
                kFrames / tFfmpeg);
    std::printf("decode+convert: %.2f x ffmpeg\n", tFfmpeg / tOurs);
    return 0;
}
