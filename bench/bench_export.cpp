// kavexport against cp: 1 GB of recording (704 x 576 at 25 fps with sound,
// made by kavmux and repeated), once of a calm picture at some 1.3 Mbit/s and
// once at a camera's usual 4 Mbit/s, exported to Matroska, QuickTime (the
// picture and sound copied) and MP4 (the sound encoded to AAC), each timed
// against copying the same file with cp, and with cp and a sync of the copy.
// The file is read once first, so that every run reads it from the page
// cache; each run's output is removed after it, and the disk has written
// everything before the next run starts.
//
//   bench_export [--megabytes N]
#include "recordings.h"
#include "strict_records.h"
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 3;

// The fastest of kRuns runs of a shell command, in seconds; -1 when it fails.
// Each run starts with nothing left for the disk to write, so that no run
// waits for the writes of the one before.
double BestOf(const std::string& command, const std::string& output) {
    double best = -1;
    for (int i = 0; i < kRuns; ++i) {
        std::filesystem::remove(output);
        kavtest::RunCommand("sync");
        const auto start = Clock::now();
        if (kavtest::RunCommand(command + " >/dev/null 2>&1") != 0)
            return -1;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    std::filesystem::remove(output);
    return best;
}

// Times cp and the three exports of one recording repeated to `megabytes`.
int Measure(const std::string& source, const std::string& recording, size_t megabytes,
            const kavtest::TempDir& dir) {
    kavtest::RepeatRecording(source, recording, megabytes * 1000000);
    const double size = double(std::filesystem::file_size(recording)) / 1e6;
    kavtest::RunCommand("cat " + kavtest::ShellQuote(recording) + " >/dev/null");

    const std::string copy = dir.File("copy.kav");
    const double cp =
        BestOf("cp " + kavtest::ShellQuote(recording) + " " + kavtest::ShellQuote(copy), copy);
    // kavexport makes sure its output is on the disk before it gives it its
    // name; cp does not, so cp followed by a sync of the copy is shown too.
    const double cpSync =
        BestOf("cp " + kavtest::ShellQuote(recording) + " " + kavtest::ShellQuote(copy) +
                   " && sync " + kavtest::ShellQuote(copy),
               copy);
    std::printf("cp              %6.2f s  %7.0f MB/s\n", cp, size / cp);
    std::printf("cp + sync       %6.2f s  %7.0f MB/s\n", cpSync, size / cpSync);
    int status = cp > 0 ? 0 : 1;
    for (const char* ending : {".mkv", ".mov", ".mp4"}) {
        const std::string out = dir.File(std::string("export") + ending);
        const double seconds =
            BestOf(kavtest::ShellQuote(kavtest::BinDir() + "/kavexport") + " " +
                       kavtest::ShellQuote(recording) + " " + kavtest::ShellQuote(out),
                   out);
        if (seconds < 0) {
            std::printf("kavexport %s  failed\n", ending);
            status = 1;
            continue;
        }
        std::printf("kavexport %s  %6.2f s  %7.0f MB/s  %.2fx the speed of cp (goal 0.5x), "
                    "%.2fx of cp + sync\n",
                    ending, seconds, size / seconds, cp / seconds, cpSync / seconds);
    }
    std::filesystem::remove(recording);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    size_t megabytes = 1000;
    if (argc == 3 && std::strcmp(argv[1], "--megabytes") == 0)
        megabytes = size_t(std::atol(argv[2]));
    kavtest::TempDir dir;
    kavtest::RecordingSpec spec;
    spec.width = 704;
    spec.height = 576;
    spec.seconds = 10;
    spec.source = "testsrc2";
    const std::string recording = dir.File("bench.kav");
    // A calm picture at some 1.3 Mbit/s: 1 GB holds 1.75 hours of sound,
    // whose AAC encoding bounds the MP4 export.
    std::printf("704x576, 25 fps, some 1.3 Mbit/s with sound, %zu MB:\n", megabytes);
    int status = Measure(kavtest::MakeRecording(dir, spec), recording, megabytes, dir);
    // A camera's usual 4 Mbit/s: 35 minutes of sound a GB.
    const std::string mp4 = dir.File("4mbit.mp4"), camera = dir.File("4mbit.kav");
    if (kavtest::RunCommand(
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=704x576:rate=25:duration=10 "
            "-f lavfi -i sine=frequency=1000:sample_rate=8000:duration=10 -c:v libx264 "
            "-preset veryfast -b:v 4M -minrate 4M -maxrate 4M -bufsize 2M -x264-params nal-hrd=cbr "
            "-g 25 -pix_fmt yuv420p -c:a aac " +
            kavtest::ShellQuote(mp4) + " && " + kavtest::ShellQuote(kavtest::BinDir() + "/kavmux") +
            " -y --start-time @0 " + kavtest::ShellQuote(mp4) + " " + kavtest::ShellQuote(camera) +
            " >/dev/null 2>&1") != 0) {
        std::printf("making the 4 Mbit/s recording failed\n");
        return 1;
    }
    std::printf("704x576, 25 fps, 4 Mbit/s with sound, %zu MB:\n", megabytes);
    return Measure(camera, recording, megabytes, dir) | status;
}
