// Exact steps back through libkavplay: time from KV_H264_PrevFrame to the
// picture shown, into the key-frame group before and within a group (from
// kept pictures, or decoded again where the group holds more pictures than
// are kept), on the processors the process is given (`taskset -c 0` for one
// core, `taskset -c 0,1` for two); and the memory that stepping back over
// more pictures than the cap holds adds to the process.
//
//   bench_prev_frame [--groups N] [--size WxH] [--keyint K] [--intra-refresh]
//                    [--every MS] [--log]
//
// N is how many group boundaries the steps back cross (default 4); the
// pictures are 704 x 576 unless WxH says otherwise, in groups of K frames (a
// multiple of 25, default 50), which with --intra-refresh start at recovery
// points (periodic intra refresh) instead of key frames after the first.
// Steps follow each other at once, or MS milliseconds apart (as a user steps,
// while the pictures the next steps want are decoded ahead). --log prints
// each step that takes more than 20 ms, with the played second it lands on.
// Played without a window: drawing is the display's cost, measured in
// bench_draw.
#include "kavplay.h"
#include "test_support.h"
#include "x264_recording.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long> g_nPictures{0};

int KV_CALL OnPicture(int, unsigned char*) {
    ++g_nPictures;
    return 0;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

int CpusGiven() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

void Settle() {
    long count = g_nPictures;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (g_nPictures == count)
            return;
        count = g_nPictures;
    }
}

struct Figures {
    std::vector<double> ms;
    void Print(const char* what) {
        if (ms.empty()) {
            std::printf("  %-34s none\n", what);
            return;
        }
        std::sort(ms.begin(), ms.end());
        std::printf("  %-34s %4zu steps  median %7.2f ms  max %7.2f ms\n", what, ms.size(),
                    ms[ms.size() / 2], ms.back());
    }
};

} // namespace

int main(int argc, char** argv) {
    int groups = 4, width = 704, height = 576, keyint = 50, every = 0;
    bool intraRefresh = false, log = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--groups") == 0 && i + 1 < argc) {
            groups = std::max(2, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc &&
                   std::sscanf(argv[++i], "%dx%d", &width, &height) == 2) {
        } else if (std::strcmp(argv[i], "--keyint") == 0 && i + 1 < argc &&
                   (keyint = std::atoi(argv[++i])) > 0 && keyint % 25 == 0) {
        } else if (std::strcmp(argv[i], "--intra-refresh") == 0) {
            intraRefresh = true;
        } else if (std::strcmp(argv[i], "--log") == 0) {
            log = true;
        } else if (std::strcmp(argv[i], "--every") == 0 && i + 1 < argc) {
            every = std::max(0, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: bench_prev_frame [--groups N] [--size WxH] [--keyint K] "
                                 "[--intra-refresh] [--every MS] [--log]\n");
            return 2;
        }
    }
    // Whole seconds of the played time tell the group: groups of K frames at
    // 25 a second start at whole seconds.
    const int groupSeconds = keyint / 25;
    kavtest::TempDir dir;
    const std::string path =
        MakeX264Recording(dir, {"steps", width, height, groupSeconds * (groups + 2), keyint,
                                intraRefresh ? "intra-refresh=1" : ""});
    if (path.empty()) {
        std::fprintf(stderr, "bench_prev_frame: cannot make the recording\n");
        return 1;
    }
    KV_HANDLE h = KV_H264_OpenFile(path.c_str());
    if (!h || !KV_H264_Play(h, 0)) {
        std::fprintf(stderr, "bench_prev_frame: the recording does not play\n");
        return 1;
    }
    KV_H264_SetCallBackFrameYUVData(h, 1, OnPicture);
    // Play into the last group but one, then pause there.
    KV_H264_SetPlayPos(h, float(100.0 * (groups + 0.5) / (groups + 2)));
    const auto started = Clock::now();
    while (g_nPictures < 15 && Clock::now() - started < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    KV_H264_Pause(h, 1);
    Settle();
    const long rssBefore = ResidentKiB();
    long rssMax = rssBefore;

    Figures first, within, again, across;
    int steps = 0, crossed = 0;
    // The first step also finds the group of the picture on screen. A step
    // within a group that takes more than a kept picture's conversion
    // decoded part of the group again.
    while (crossed < groups) {
        std::this_thread::sleep_for(std::chrono::milliseconds(every));
        const long before = g_nPictures;
        const int group = KV_H264_GetPlayedTime(h) / groupSeconds;
        const auto t0 = Clock::now();
        const int result = KV_H264_PrevFrame(h);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (result != 1 || g_nPictures != before + 1) {
            std::fprintf(stderr, "bench_prev_frame: step %d showed no picture\n", steps + 1);
            return 1;
        }
        ++steps;
        if (log && ms > 20)
            std::printf("  step %3d to %3d s: %7.2f ms\n", steps, KV_H264_GetPlayedTime(h), ms);
        rssMax = std::max(rssMax, ResidentKiB());
        if (steps == 1) {
            first.ms.push_back(ms);
        } else if (KV_H264_GetPlayedTime(h) / groupSeconds != group) {
            across.ms.push_back(ms);
            ++crossed;
        } else {
            (ms > 20 ? again : within).ms.push_back(ms);
        }
    }
    Figures forward;
    for (int n = 0; n < keyint / 2; ++n) {
        const auto t0 = Clock::now();
        KV_H264_OneByOne(h, 0);
        forward.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    KV_H264_Stop(h);
    KV_H264_CloseFile(h);

    std::printf("%dx%d, %d-frame groups%s, steps %d ms apart, %d processors, no window\n", width,
                height, keyint, intraRefresh ? " from recovery points" : "", every, CpusGiven());
    first.Print("first step back (finds the group)");
    within.Print("step back to a kept picture");
    again.Print("step back decoding the group again");
    across.Print("step back into the group before");
    forward.Print("step forward within kept pictures");
    std::printf("  resident memory: %ld MiB before the steps, at most %ld MiB during %d steps "
                "back (%d pictures of %.2f MiB; at most 96 MiB kept, decoded ahead included)\n",
                rssBefore / 1024, rssMax / 1024, steps, steps, width * 1.5 * height / 1048576);
    return 0;
}
