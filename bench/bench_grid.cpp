// Playing in step, as a grid shows it: the members of one group drawn into
// child windows of one top-level X window, against ffmpeg decoding the same
// H.264 at real time with one thread per stream.
//
//   bench_grid [--seconds S] [--hd] [--glx]
//
// Without --hd: sixteen D1 recordings (704 x 576, 25 fps, 2 Mbit/s as cameras
// record) in a 4 x 4 grid of 320 x 256 cells, against sixteen
// `ffmpeg -re -threads 1 -f null`; run it under `taskset -c 0,1` for the
// figures of a two-core machine. With --hd: four 1080p recordings (8 Mbit/s)
// in a 2 x 2 grid of 640 x 512 cells against four such decodes; run it under
// `taskset -c 0-3`. S is how long the group plays (default 30). The server has
// no GLX unless --glx is given (Mesa's software GL would be counted as ours).
#include "kavplay.h"
#include "playback_measure.h"
#include "process_usage.h"
#include "test_support.h"
#include "xvfb.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kProgram = "bench_grid";
constexpr int kFps = 25;
constexpr int64_t kStart = 1766563200000000; // 2025-12-24 08:00 UTC
constexpr double kPausedSeconds = 3;

struct Grid {
    int members, columns, width, height, cellWidth, cellHeight;
    const char* bitrate;
};

constexpr Grid kD1 = {16, 4, 704, 576, 320, 256, "2M"};
constexpr Grid kHd = {4, 2, 1920, 1080, 640, 512, "8M"};

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

int64_t GroupNow(KV_GROUP group) {
    int64_t now = 0;
    KV_H264_GroupGetStamp(group, &now);
    return now;
}

struct Result {
    double expected = 0;          // frames of each stream due in the measured time
    long worst = 0, best = 0;     // pictures presented by a stream meanwhile
    double cpu = 0;               // cores
    double switchesPerMember = 0; // context switches a second of one member's threads
    double pausedWakes = 0;       // context switches a second of all threads, paused
};

Result PlayGrid(const Grid& grid, const std::vector<std::string>& paths, double seconds) {
    const int rows = grid.members / grid.columns;
    kavtest::TestWindow top(grid.columns * grid.cellWidth, rows * grid.cellHeight);
    if (!top.Ok()) {
        std::fprintf(stderr, "%s: no window\n", kProgram);
        std::exit(1);
    }
    std::vector<Window> cells;
    for (int i = 0; i < grid.members; ++i) {
        cells.push_back(XCreateSimpleWindow(
            top.Dpy(), top.Id(), (i % grid.columns) * grid.cellWidth,
            (i / grid.columns) * grid.cellHeight, grid.cellWidth, grid.cellHeight, 0, 0, 0));
        XMapWindow(top.Dpy(), cells.back());
    }
    XSync(top.Dpy(), False);
    PicturesCounted().Clear();
    KV_GROUP group = KV_H264_CreateGroup();
    std::vector<KV_HANDLE> handles;
    for (int i = 0; i < grid.members; ++i) {
        handles.push_back(PlayCounted(paths[size_t(i)], cells[size_t(i)], kProgram));
        if (KV_H264_JoinGroup(group, handles.back()) != 1) {
            std::fprintf(stderr, "%s: cannot join the group\n", kProgram);
            std::exit(1);
        }
    }
    KV_H264_GroupPause(group, 0);
    if (!WaitForPictures(long(grid.members) * kFps, 20)) {
        std::fprintf(stderr, "%s: the group does not start\n", kProgram);
        std::exit(1);
    }
    Sleep(1);
    const auto before = PicturesCounted().Snapshot();
    const int64_t stampBefore = GroupNow(group);
    const double cpuBefore = ProcessCpu();
    const long switchesBefore = OtherThreadsSwitches();
    const auto start = std::chrono::steady_clock::now();
    Sleep(seconds);
    const double cpu = ProcessCpu() - cpuBefore;
    const long switches = OtherThreadsSwitches() - switchesBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int64_t stampAfter = GroupNow(group);
    const auto after = PicturesCounted().Snapshot();
    // Paused, the group's threads sleep until they are woken.
    KV_H264_GroupPause(group, 1);
    Sleep(1);
    const long pausedBefore = OtherThreadsSwitches();
    Sleep(kPausedSeconds);
    const long pausedSwitches = OtherThreadsSwitches() - pausedBefore;
    for (KV_HANDLE h : handles)
        KV_H264_CloseFile(h);
    KV_H264_DestroyGroup(group);

    Result r;
    r.expected = double(stampAfter - stampBefore) * kFps / 1e6;
    r.worst = after[0] - before[0];
    for (int i = 0; i < grid.members; ++i) {
        const long n = after[size_t(i)] - before[size_t(i)];
        r.worst = std::min(r.worst, n);
        r.best = std::max(r.best, n);
    }
    r.cpu = cpu / wall;
    r.switchesPerMember = double(switches) / wall / grid.members;
    r.pausedWakes = double(pausedSwitches) / kPausedSeconds;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 30;
    bool glx = false;
    Grid grid = kD1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc && std::atof(argv[i + 1]) > 0) {
            seconds = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--hd")) {
            grid = kHd;
        } else if (!std::strcmp(argv[i], "--glx")) {
            glx = true;
        } else {
            std::fprintf(stderr, "usage: bench_grid [--seconds S] [--hd] [--glx]\n");
            return 2;
        }
    }
    kavtest::TempDir dir;
    const std::string source = dir.File("source.mp4");
    const std::string rate = grid.bitrate;
    RunOrExit("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" +
                  std::to_string(grid.width) + "x" + std::to_string(grid.height) +
                  ":rate=" + std::to_string(kFps) + " -t " + std::to_string(seconds + 10) +
                  " -c:v libx264 -preset veryfast -bf 0 -g 25 -b:v " + rate + " -maxrate " + rate +
                  " -bufsize " + rate + " -pix_fmt yuv420p " + kavtest::ShellQuote(source),
              kProgram);
    // The same stamps for all: each cell shows the same moment.
    const std::string first = dir.File("0.kav");
    RunOrExit(kavtest::ShellQuote(kavtest::BinDir() + "/kavmux") +
                  " --no-audio --start-time @0 --time-offset " + std::to_string(kStart) + " " +
                  kavtest::ShellQuote(source) + " " + kavtest::ShellQuote(first),
              kProgram);
    std::vector<std::string> paths{first};
    for (int i = 1; i < grid.members; ++i) {
        paths.push_back(dir.File(std::to_string(i) + ".kav"));
        kavtest::WriteFile(paths.back(), kavtest::ReadFile(first));
    }
    kavtest::Xvfb server(24, glx);
    if (!server.Running()) {
        std::fprintf(stderr, "%s: no Xvfb\n", kProgram);
        return 1;
    }
    const Result ours = PlayGrid(grid, paths, seconds);
    const double ffmpegSeconds = std::max(5.0, seconds / 3);
    const SRates rates = FfmpegRates(source, grid.members, 1, ffmpegSeconds, kProgram);
    const double theirs = rates.cpu;
    const double theirsSwitches = rates.switches / grid.members;
    std::printf("%d members %dx%d at %d fps (%s) in one group, %d cells of %dx%d in one window "
                "(%s path), %.0f s:\n",
                grid.members, grid.width, grid.height, kFps, grid.bitrate, grid.members,
                grid.cellWidth, grid.cellHeight, glx ? "GLX" : "MIT-SHM", seconds);
    std::printf("  pictures presented per member %ld to %ld of the %.0f due by the group's time: "
                "share %.4f to %.4f (goal 1)\n",
                ours.worst, ours.best, ours.expected, ours.worst / ours.expected,
                ours.best / ours.expected);
    std::printf("  CPU: ours %.3f cores, %d ffmpeg -re -threads 1 -f null %.3f cores: ratio %.2f "
                "(goal at most 1.3)\n",
                ours.cpu, grid.members, theirs, ours.cpu / theirs);
    std::printf("  context switches per second: ours %.1f per member, ffmpeg's %.1f per process: "
                "ratio %.2f\n",
                ours.switchesPerMember, theirsSwitches, ours.switchesPerMember / theirsSwitches);
    std::printf("  the group paused: %.1f wakes/s of all its threads (goal 0)\n", ours.pausedWakes);
    return 0;
}
