// Playback through libkavplay under load: sixteen recordings at 25 fps
// (704 x 288 unless told) played at once into sixteen windows of one Xvfb,
// against ffmpeg decoding the same H.264 at real time; a paused handle; a
// handle at rate 4; resident memory per playing handle.
//
//   bench_playback [--seconds S] [--size WxH] [--bitrate B] [--glx] [--frame-times]
//
// S is how long the sixteen play (default 60); ffmpeg runs as long, at least
// 5 s, its usage read while it runs once it has started. B is
// libx264's bitrate (as ffmpeg's -b:v takes it, 2M for D1 as cameras record
// it); without it libx264 chooses by quality. The server has no GLX unless
// --glx is given: Xvfb's GL is Mesa's software renderer, whose work would be
// counted as ours although a real GPU would do it. Pictures are counted by a
// picture callback, which has each picture converted to UYVY for it; with
// --frame-times frames are counted by the frame-time callback instead, as
// they are taken, and pictures that nothing else needs in UYVY go to the
// windows from the decoder's planes. Run it under `taskset -c 0,1` for the
// figures of a two-core machine.
#include "kavplay.h"
#include "playback_measure.h"
#include "process_usage.h"
#include "test_support.h"
#include "xvfb.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStreams = 16;
constexpr int kFps = 25;
// The screen of kavtest::Xvfb is 1280 x 1024: a 4 x 4 grid of these.
constexpr int kWindowWidth = 320, kWindowHeight = 256;
constexpr int kRate4Seconds = 4;
constexpr int kPausedSeconds = 5;

// --frame-times: frames counted by the frame-time callback, by stream.
bool g_bFrameTimes = false;

double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void Run(const std::string& command) {
    RunOrExit(command, "bench_playback");
}

KV_HANDLE StartPlaying(const std::string& path, unsigned long window, int nStream = 0) {
    return PlayCounted(path, window, "bench_playback", g_bFrameTimes ? nStream : -1);
}

void Close(KV_HANDLE h) {
    KV_H264_SetPlayRate(h, 0);
    KV_H264_Stop(h);
    KV_H264_CloseFile(h);
}

struct Sixteen {
    double presentedShare = 0; // presented frames / the streams' frames
    long worstStream = 0, bestStream = 0;
    double expectedPerStream = 0;
    double cpu = 0;               // seconds per second of playing
    double switchesPerHandle = 0; // context switches per second of one handle's threads
    double rssPerHandleMiB = 0;
};

Sixteen PlaySixteen(const std::vector<std::string>& paths, double seconds) {
    std::vector<std::unique_ptr<kavtest::TestWindow>> windows;
    for (int i = 0; i < kStreams; ++i) {
        windows.push_back(std::make_unique<kavtest::TestWindow>(kWindowWidth, kWindowHeight));
        kavtest::TestWindow& win = *windows.back();
        if (!win.Ok()) {
            std::fprintf(stderr, "bench_playback: no window\n");
            std::exit(1);
        }
        XMoveWindow(win.Dpy(), win.Id(), (i % 4) * kWindowWidth, (i / 4) * kWindowHeight);
        XSync(win.Dpy(), False);
    }
    PicturesCounted().Clear();
    const long rssBefore = VmRssKiB();
    std::vector<KV_HANDLE> handles;
    for (int i = 0; i < kStreams; ++i)
        handles.push_back(StartPlaying(paths[size_t(i)], windows[size_t(i)]->Id(), i));
    // Every stream past its first picture and the buffers filled.
    if (!WaitForPictures(kStreams * kFps, 10)) {
        std::fprintf(stderr, "bench_playback: the sixteen do not start\n");
        std::exit(1);
    }
    Sleep(1);
    const std::array<long, kStreams> before = PicturesCounted().Snapshot();
    const double cpuBefore = ProcessCpu();
    const long switchesBefore = OtherThreadsSwitches();
    const auto start = Clock::now();
    Sleep(seconds / 2);
    const long rssPlaying = VmRssKiB();
    Sleep(seconds / 2);
    const double wall = Since(start);
    const double cpu = ProcessCpu() - cpuBefore;
    const long switches = OtherThreadsSwitches() - switchesBefore;
    const std::array<long, kStreams> after = PicturesCounted().Snapshot();
    for (KV_HANDLE h : handles)
        Close(h);

    Sixteen r;
    r.expectedPerStream = wall * kFps;
    long total = 0;
    r.worstStream = after[0] - before[0];
    for (int i = 0; i < kStreams; ++i) {
        const long n = after[size_t(i)] - before[size_t(i)];
        total += n;
        r.worstStream = std::min(r.worstStream, n);
        r.bestStream = std::max(r.bestStream, n);
    }
    r.presentedShare = double(total) / (r.expectedPerStream * kStreams);
    r.cpu = cpu / wall;
    r.switchesPerHandle = double(switches) / wall / kStreams;
    r.rssPerHandleMiB = double(rssPlaying - rssBefore) / 1024.0 / kStreams;
    return r;
}

// CPU share of a core used by one handle that is paused once it plays, and
// its threads' context switches per second (each one a wake).
struct Paused {
    double cpu = 0;
    double switches = 0;
};

Paused PausedUsage(const std::string& path, unsigned long window) {
    PicturesCounted().Clear();
    KV_HANDLE h = StartPlaying(path, window);
    if (!WaitForPictures(kFps, 10)) {
        std::fprintf(stderr, "bench_playback: the paused handle does not start\n");
        std::exit(1);
    }
    KV_H264_Pause(h, 1);
    Sleep(2); // what was buffered plays out
    const double cpuBefore = ProcessCpu();
    const long switchesBefore = OtherThreadsSwitches();
    const auto start = Clock::now();
    Sleep(kPausedSeconds);
    Paused r;
    const double wall = Since(start);
    r.cpu = (ProcessCpu() - cpuBefore) / wall;
    r.switches = double(OtherThreadsSwitches() - switchesBefore) / wall;
    Close(h);
    return r;
}

// Pictures per second presented by one handle at rate 4.
double Rate4Fps(const std::string& path, unsigned long window) {
    PicturesCounted().Clear();
    KV_HANDLE h = StartPlaying(path, window);
    if (!WaitForPictures(1, 10)) {
        std::fprintf(stderr, "bench_playback: the handle at rate 4 does not start\n");
        std::exit(1);
    }
    KV_H264_SetPlayRate(h, 4);
    Sleep(1);
    const long before = PicturesCounted().Total();
    const auto start = Clock::now();
    Sleep(kRate4Seconds);
    const double fps = double(PicturesCounted().Total() - before) / Since(start);
    Close(h);
    return fps;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    bool glx = false;
    int nWidth = 704, nHeight = 288;
    std::string bitrate;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc && std::atof(argv[i + 1]) > 0) {
            seconds = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--size") && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%dx%d", &nWidth, &nHeight) == 2 && nWidth > 0 &&
                   nHeight > 0) {
            ++i;
        } else if (!std::strcmp(argv[i], "--bitrate") && i + 1 < argc) {
            bitrate = argv[++i];
        } else if (!std::strcmp(argv[i], "--frame-times")) {
            g_bFrameTimes = true;
        } else if (!std::strcmp(argv[i], "--glx")) {
            glx = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_playback [--seconds S] [--size WxH] [--bitrate B] [--glx] "
                         "[--frame-times]\n");
            return 2;
        }
    }
    // As long as the sixteen play, so that a change in the machine's load
    // weighs on both alike.
    const double ffmpegSeconds = std::max(5.0, seconds);

    kavtest::TempDir dir;
    // Long enough for the run, and for rate 4 (eight times the pace) to
    // find frames all through its measurement.
    const double recordSeconds = std::max(seconds, 8.0 * (kRate4Seconds + 2)) + 6;
    const std::string source = dir.File("source.mp4");
    Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(nWidth) + "x" +
        std::to_string(nHeight) + ":rate=" + std::to_string(kFps) + " -t " +
        std::to_string(recordSeconds) +
        " -c:v libx264 -preset veryfast -bf 0 -g 25 -pix_fmt yuv420p " +
        (bitrate.empty()
             ? std::string()
             : "-b:v " + bitrate + " -maxrate " + bitrate + " -bufsize " + bitrate + " ") +
        kavtest::ShellQuote(source));
    const std::string first = dir.File("0.kav");
    Run(kavtest::ShellQuote(kavtest::BinDir() + "/kavmux") + " --no-audio " +
        kavtest::ShellQuote(source) + " " + kavtest::ShellQuote(first));
    std::vector<std::string> paths{first};
    for (int i = 1; i < kStreams; ++i) {
        paths.push_back(dir.File(std::to_string(i) + ".kav"));
        kavtest::WriteFile(paths.back(), kavtest::ReadFile(first));
    }

    kavtest::Xvfb server(24, glx);
    if (!server.Running()) {
        std::fprintf(stderr, "bench_playback: no Xvfb\n");
        return 1;
    }
    const Sixteen ours = PlaySixteen(paths, seconds);
    const SRates rates = FfmpegRates(source, kStreams, 1, ffmpegSeconds, "bench_playback");
    const double theirs = rates.cpu;
    const double theirsSwitches = rates.switches / kStreams;
    kavtest::TestWindow window(kWindowWidth * 2, kWindowHeight * 2);
    const Paused paused = PausedUsage(first, window.Id());
    const double fps4 = Rate4Fps(first, window.Id());

    std::printf("%d recordings %dx%d at %d fps (%s) into %d windows of %dx%d (%s path, %s), "
                "%.0f s:\n",
                kStreams, nWidth, nHeight, kFps,
                bitrate.empty() ? "x264 by quality" : bitrate.c_str(), kStreams, kWindowWidth,
                kWindowHeight, glx ? "GLX" : "MIT-SHM",
                g_bFrameTimes ? "frame-time callback" : "picture callback", seconds);
    std::printf("  presented frames against the streams': %.4f (per stream %ld to %ld of %.0f)\n",
                ours.presentedShare, ours.worstStream, ours.bestStream, ours.expectedPerStream);
    std::printf("  CPU: ours %.3f cores, sixteen ffmpeg -re -threads 1 -f null %.3f cores "
                "(%.1f s of their %.0f s, the first %.0f left out): ratio %.2f (goal at most "
                "1.05)\n",
                ours.cpu, theirs, ffmpegSeconds - kFfmpegSettleSeconds - kFfmpegTailSeconds,
                ffmpegSeconds, kFfmpegSettleSeconds, ours.cpu / theirs);
    std::printf("  context switches per second: ours %.1f per handle, ffmpeg's %.1f per process: "
                "ratio %.2f (goal at most 1.0)\n",
                ours.switchesPerHandle, theirsSwitches, ours.switchesPerHandle / theirsSwitches);
    std::printf("  resident memory per playing handle: %.1f MiB\n", ours.rssPerHandleMiB);
    std::printf("one paused handle: %.2f%% of a core (goal at most 0.5%%), %.1f wakes/s (goal 0)\n",
                paused.cpu * 100, paused.switches);
    // Rate 4 runs 1 + 4 render steps per frame interval; the interface calls it 8x.
    std::printf("one handle at rate 4: %.1f pictures/s against 5 steps x %d = %d: ratio %.2f; "
                "against 8 x %d = %d: ratio %.2f\n",
                fps4, kFps, 5 * kFps, fps4 / (5 * kFps), kFps, 8 * kFps, fps4 / (8 * kFps));
    return 0;
}
