// HD recordings through libkavplay on the CPUs the program is given (run it
// under taskset -c 0,1 for two cores; its children inherit them): 1080p at
// 25 fps and 8 Mbit/s, 2160p (3840 x 2160, 4 slices as cameras write it) at
// 25 fps and 16 Mbit/s, each played into a window of its own Xvfb. Per
// stream: the share of frames shown in real time (no later than one frame
// interval after the time its stamp gives, counted from the first picture),
// our CPU against `ffmpeg -threads 2 -re -f null` decoding the same stream,
// and the resident memory the playing handle takes.
//
//   bench_hd [--seconds S] [--runs N] [--glx | --no-window] [--frame-times]
//
// S is the length of each recording (default 20), each played N times
// (default 1), so that a run that falls behind shows among others. Without --glx the server
// has no GLX and pictures take the MIT-SHM path (converted and stretched in
// software); with it Mesa's software GL draws them, whose work is counted.
// --no-window plays without a window: decoding, conversion to UYVY and the
// callback alone. Pictures are timed by a picture callback, which has each
// converted to UYVY for it; with --frame-times frames are timed by the
// frame-time callback as they are taken (just before they are decoded), and
// the pictures go to the window from the decoder's planes.
#include "kavplay.h"
#include "process_usage.h"
#include "test_support.h"
#include "xvfb.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Mesa's software driver draws on threads of these names.
constexpr const char* kRasterThreads = "llvmpipe";

std::mutex g_lock;
std::vector<Clock::time_point> g_shown;

void NoteShown() {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(g_lock);
    g_shown.push_back(now);
}

int KV_CALL OnPicture(int, unsigned char*) {
    NoteShown();
    return 0;
}

bool g_bFrameTimes = false;

int KV_CALL OnFrameTime(int, int) {
    NoteShown();
    return 0;
}

void Run(const std::string& command) {
    std::string output;
    if (kavtest::RunCommand(command + " 2>&1", &output) != 0) {
        std::fprintf(stderr, "bench_hd: failed: %s\n%s", command.c_str(), output.c_str());
        std::exit(1);
    }
}

// CPU seconds of `ffmpeg -threads 2 -re` decoding the source to nothing.
double FfmpegCpu(const std::string& source) {
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-threads", "2", "-re", "-i",
               source.c_str(), "-an", "-f", "null", "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage r{};
    if (pid < 0 || wait4(pid, &status, 0, &r) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_hd: ffmpeg failed\n");
        std::exit(1);
    }
    return CpuSeconds(r);
}

struct Stream {
    const char* name;
    int width, height, kbps;
    const char* x264;
};

enum class DrawPath { kShm, kGlx, kNoWindow };

const char* PathName(DrawPath draw) {
    return draw == DrawPath::kGlx ? "GLX" : draw == DrawPath::kShm ? "MIT-SHM" : "no window";
}

void Play(const Stream& s, const std::string& mp4, const std::string& path, int frames,
          DrawPath draw);

// Makes the recording once and plays it `runs` times.
void Measure(const Stream& s, double seconds, DrawPath draw, int runs) {
    kavtest::TempDir dir;
    const std::string mp4 = dir.File("source.mp4"), path = dir.File("hd.kav");
    const int frames = int(seconds * 25);
    const std::string rate = std::to_string(s.kbps) + "k";
    // A camera's rate control: a buffer of a third of a second keeps key
    // frames well below the chunk limit.
    Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(s.width) + "x" +
        std::to_string(s.height) + ":rate=25 -frames:v " + std::to_string(frames) +
        " -c:v libx264 -preset superfast -bf 0 -g 50 -b:v " + rate + " -maxrate " + rate +
        " -bufsize " + std::to_string(s.kbps / 3) + "k " + s.x264 + " -pix_fmt yuv420p " +
        kavtest::ShellQuote(mp4));
    Run(kavtest::ShellQuote(kavtest::BinDir() + "/kavmux") + " --no-audio " +
        kavtest::ShellQuote(mp4) + " " + kavtest::ShellQuote(path));
    for (int run = 0; run < runs; ++run)
        Play(s, mp4, path, frames, draw);
}

void Play(const Stream& s, const std::string& mp4, const std::string& path, int frames,
          DrawPath draw) {
    const double seconds = frames / 25.0;
    kavtest::Xvfb x(24, draw == DrawPath::kGlx);
    kavtest::TestWindow win(960, 540);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_shown.clear();
        g_shown.reserve(size_t(frames) + 16);
    }
    const long rssBefore = VmRssKiB();
    const double cpuBefore = ProcessCpu();
    const double rasterBefore = ThreadsCpu(kRasterThreads);
    const Clock::time_point start = Clock::now();
    KV_HANDLE h = KV_H264_OpenFile(path.c_str());
    if (!h || KV_H264_Play(h, draw == DrawPath::kNoWindow ? 0 : win.Id()) != 1 ||
        (g_bFrameTimes ? KV_H264_SetCallBackFrameInfo(h, 0, OnFrameTime)
                       : KV_H264_SetCallBackFrameYUVData(h, 0, OnPicture)) != 1) {
        std::fprintf(stderr, "bench_hd: %s does not play\n", s.name);
        std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
    const long rssPlaying = VmRssKiB();
    // The whole recording and a second to spare.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2 + 1.5));
    // Read while the GL context, and with it the rasterizer's threads, lives.
    const double raster = ThreadsCpu(kRasterThreads) - rasterBefore;
    KV_H264_Stop(h);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = ProcessCpu() - cpuBefore;
    KV_H264_CloseFile(h);

    std::vector<Clock::time_point> shown;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        shown = g_shown;
    }
    // The callback is set just after Play: the first picture or two may come
    // before it and are counted as shown at the first one logged.
    int onTime = 0, even = 0, firstLate = -1;
    double worst = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const double late =
            std::chrono::duration<double>(shown[i] - shown[0]).count() - double(i) / 25;
        onTime += late <= 1.0 / 25;
        if (late > 1.0 / 25 && firstLate < 0)
            firstLate = int(i);
        worst = late > worst ? late : worst;
        // No stutter: at most half an interval more than the stamps' step.
        even +=
            i == 0 || std::chrono::duration<double>(shown[i] - shown[i - 1]).count() <= 1.5 / 25;
    }
    const double ffmpeg = FfmpegCpu(mp4);
    std::printf("%s %dx%d %d kbit/s, %s path, %s, %d frames:\n", s.name, s.width, s.height, s.kbps,
                PathName(draw), g_bFrameTimes ? "frame-time callback" : "picture callback", frames);
    std::printf("  shown %zu, in real time %d: share %.3f (goal 1.000); latest %.0f ms behind "
                "the stamps (first more than a frame behind: %d)\n",
                shown.size(), onTime, double(onTime) / frames, worst * 1000, firstLate);
    std::printf("  pictures at most 1.5 intervals after the one before: %d, share %.3f\n", even,
                double(even) / frames);
    std::printf("  CPU: ours %.2f s in %.1f s (%.3f cores), ffmpeg -threads 2 -re -f null %.2f s: "
                "%.2fx (goal at most 1.3x)\n",
                cpu, wall, cpu / wall, ffmpeg, cpu / ffmpeg);
    if (draw == DrawPath::kGlx)
        std::printf("  of which Mesa's software rasterizer threads (a GPU's work) %.2f s; "
                    "without them %.2fx\n",
                    raster, (cpu - raster) / ffmpeg);
    std::printf("  resident memory of the playing handle: %.1f MiB\n",
                double(rssPlaying - rssBefore) / 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    int runs = 1;
    DrawPath draw = DrawPath::kShm;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--glx") == 0)
            draw = DrawPath::kGlx;
        else if (std::strcmp(argv[i], "--no-window") == 0)
            draw = DrawPath::kNoWindow;
        else if (std::strcmp(argv[i], "--frame-times") == 0)
            g_bFrameTimes = true;
        else {
            std::fprintf(stderr, "usage: bench_hd [--seconds S] [--runs N] [--glx | --no-window] "
                                 "[--frame-times]\n");
            return 2;
        }
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
        std::perror("bench_hd: sched_getaffinity");
        return 1;
    }
    std::printf("bench_hd: on %d CPUs\n", CPU_COUNT(&cpus));
    const Stream streams[] = {{"1080p", 1920, 1080, 8000, ""},
                              {"2160p", 3840, 2160, 16000, "-x264-params slices=4"}};
    for (const Stream& s : streams)
        Measure(s, seconds, draw, runs);
    return 0;
}
