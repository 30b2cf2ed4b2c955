// Seeks through libkavplay: time from KV_H264_SetPlayPos to the first picture
// at the new place, paused (the picture comes alone) and playing, for D1 and
// 1080p with one-second groups, 2560 x 1440 with ten-second groups, and D1
// and 1080p whose only clean starts after the first are recovery points
// (periodic intra refresh). Runs on the processors it is given: `taskset -c 0,1
// bench_seek` measures two cores.
//
//   bench_seek [--seeks N] [--only NAME]
//
// N seeks of each kind per recording (default 10), spread over the file.
// Played without a window: drawing is the display's cost, measured in
// bench_draw.
#include "kavplay.h"
#include "test_support.h"
#include "x264_recording.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long> g_nPictures{0};
// Pictures shown while the frame taken last lay in the seconds from
// g_nPlaceFrom to g_nPlaceTo: those of the place a seek went to, not those
// of the place it left, which may still come out while it starts.
std::atomic<long> g_nAtPlace{0};
std::atomic<int> g_nTakenSecond{0};
std::atomic<int> g_nPlaceFrom{0};
std::atomic<int> g_nPlaceTo{-1};

int KV_CALL OnFrame(int, int nSecond) {
    g_nTakenSecond = nSecond;
    return 0;
}

int KV_CALL OnPicture(int, unsigned char*) {
    ++g_nPictures;
    const int taken = g_nTakenSecond;
    if (taken >= g_nPlaceFrom && taken <= g_nPlaceTo)
        ++g_nAtPlace;
    return 0;
}

constexpr SX264Recording kStreams[] = {
    {"d1", 704, 576, 20, 25, ""},
    {"1080p", 1920, 1080, 20, 25, ""},
    {"4mp-long-group", 2560, 1440, 30, 250, ""},
    {"d1-intra-refresh", 704, 576, 20, 50, "intra-refresh=1"},
    {"1080p-intra-refresh", 1920, 1080, 20, 50, "intra-refresh=1"},
};

void Settle() {
    long count = g_nPictures;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (g_nPictures == count)
            return;
        count = g_nPictures;
    }
}

// Milliseconds until a picture of the place comes, or -1 after 5 s.
double WaitPicture(Clock::time_point t0) {
    while (g_nAtPlace == 0) {
        if (Clock::now() - t0 > std::chrono::seconds(5))
            return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Figures {
    std::vector<double> ms;
    int missed = 0;
    void Add(double v) {
        if (v < 0)
            ++missed;
        else
            ms.push_back(v);
    }
    void Print(const char* what) const {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        if (v.empty())
            std::printf("    %-24s none (%d without a picture)\n", what, missed);
        else
            std::printf("    %-24s %3zu seeks  median %7.1f ms  max %7.1f ms%s\n", what, v.size(),
                        v[v.size() / 2], v.back(), missed ? "  (some showed nothing)" : "");
    }
};

int CpusGiven() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

int Measure(const SX264Recording& s, const std::string& path, int seeks) {
    KV_HANDLE h = KV_H264_OpenFile(path.c_str());
    if (!h || !KV_H264_Play(h, 0)) {
        std::fprintf(stderr, "bench_seek: %s does not play\n", s.name);
        return 1;
    }
    KV_H264_SetCallBackFrameInfo(h, 1, OnFrame);
    KV_H264_SetCallBackFrameYUVData(h, 1, OnPicture);
    // Paused, every picture after the seek is of the new place. Playing, the
    // frame under way may still show one of the old place: the pictures of
    // the new one come with frames taken in other seconds. The new place lies
    // 40% of the recording away, further than a group before it, so that its
    // key frame is two seconds or more from the frames taken before.
    const auto place = [&](bool bPlaying, bool bLater) {
        const int taken = g_nTakenSecond;
        g_nPlaceFrom = INT_MAX;
        g_nPlaceTo = !bPlaying || bLater ? INT_MAX : taken - 1;
        g_nPlaceFrom = !bPlaying || !bLater ? INT_MIN : taken + 2;
        g_nAtPlace = 0;
    };
    Figures paused, playing;
    for (int i = 0; i < seeks; ++i) {
        // Spread over the file, never twice at the same place.
        const float at = float(5.0 + 90.0 * (i * 7 % seeks) / seeks);
        KV_H264_Pause(h, 1);
        Settle();
        place(false, true);
        auto t0 = Clock::now();
        KV_H264_SetPlayPos(h, at);
        paused.Add(WaitPicture(t0));
        KV_H264_Pause(h, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const float again = at > 50 ? at - 40.0f : at + 40.0f;
        place(true, again > at);
        t0 = Clock::now();
        KV_H264_SetPlayPos(h, again);
        playing.Add(WaitPicture(t0));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    KV_H264_Stop(h);
    KV_H264_CloseFile(h);
    std::printf("  %s: %dx%d, %d-frame groups%s\n", s.name, s.width, s.height, s.keyint,
                *s.x264 ? ", recovery points only" : "");
    paused.Print("paused, to the picture");
    playing.Print("playing, to a picture");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int seeks = 10;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seeks") == 0 && i + 1 < argc) {
            seeks = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: bench_seek [--seeks N] [--only NAME]\n");
            return 2;
        }
    }
    std::printf("seek to the first picture at the new place, %d processors, no window\n",
                CpusGiven());
    kavtest::TempDir dir;
    for (const SX264Recording& s : kStreams) {
        if (only && std::strcmp(only, s.name) != 0)
            continue;
        const std::string path = MakeX264Recording(dir, s);
        if (path.empty()) {
            std::fprintf(stderr, "bench_seek: cannot make the %s recording\n", s.name);
            return 1;
        }
        if (Measure(s, path, seeks) != 0)
            return 1;
    }
    return 0;
}
