// Pace of camera-like recordings through libkavplay, with sound: 704 x 576,
// frame rates 24 to 60 at 2 Mbit/s and bitrates 0.5 to 30 Mbit/s at 25 fps,
// each played to its end. Prints one table row a recording: pictures shown
// of those recorded, the measured pace against the stamps', the samples the
// sound queue dropped and the underruns after the first second, and how long
// after the last picture the end message came.
//
//   bench_pace [--seconds S]     (default 30)
#include "clips.h"
#include "device_watch.h"
#include "kavplay.h"
#include "kavsound_counters.h"
#include "picture_log.h"
#include "playback_probes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Case {
    double fps;
    int kbps;
};

constexpr Case kCases[] = {{24, 2000}, {25, 2000}, {29.97, 2000}, {30, 2000},
                           {50, 2000}, {60, 2000}, {25, 500},     {25, 1000},
                           {25, 4000}, {25, 8000}, {25, 16000},   {25, 30000}};

KV_SOUND_COUNTERS Counters() {
    KV_SOUND_COUNTERS c{};
    KV_KavsoundGetCounters(&c);
    return c;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 30;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atoi(argv[i + 1]);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1); // SDL's audio start would look for one
    kavtest::Xvfb x;
    if (!x.Running()) {
        std::fprintf(stderr, "bench_pace: no Xvfb\n");
        return 1;
    }
    kavtest::TestWindow win(64, 64);
    // The pictures keep the sound output's pace, which SDL's dummy driver
    // sets by its sleeps: "sound" is its seconds of sound a second.
    std::printf("| fps | Mbit/s | pictures | pace (pictures/s) | sound | pace / stamps / sound | "
                "dropped samples | underruns | end after last picture |\n"
                "|---|---|---|---|---|---|---|---|---|\n");
    int status = 0;
    for (const Case& c : kCases) {
        kavtest::TempDir dir;
        const kavtest::Clip clip =
            kavtest::MakeClip(dir, kavtest::CameraClip(c.fps, c.kbps, seconds));
        const int frames = clip.frames;
        KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
        if (!h) {
            std::fprintf(stderr, "bench_pace: cannot open %s\n", clip.path.c_str());
            return 1;
        }
        kavtest::DiscardEvents(win);
        KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage);
        kavtest::StartPictureLog(false);
        KV_H264_Pause(h, 1);
        KV_H264_Play(h, 0);
        KV_H264_SetCallBackFrameYUVData(h, 0, kavtest::LogPicture);
        kavtest::DeviceWatch device;
        KV_H264_OpenSound(h);
        KV_H264_Pause(h, 0);
        kavtest::SleepMs(1000);
        const KV_SOUND_COUNTERS settled = Counters();
        // Until the sound read ahead of the pictures runs out.
        kavtest::SleepMs(seconds * 1000 - 1800);
        const KV_SOUND_COUNTERS late = Counters();
        const bool ended = kavtest::WaitEndMessage(win, 10000);
        const auto endedAt = std::chrono::steady_clock::now();
        device.Stop();
        KV_H264_CloseFile(h);
        double a, b;
        device.Fit(endedAt, &a, &b);
        const double sound = 1.0 / (8000 * b);
        const std::vector<kavtest::ShownPicture> shown = kavtest::PicturesLogged();
        const size_t from = size_t(std::lround(c.fps));
        const double pace =
            shown.size() > from + 1 ? kavtest::PicturesPerSecond(shown, from, shown.size() - 1) : 0;
        std::printf(
            "| %.2f | %.1f | %zu / %d | %.3f | %.4f | %.4f | %llu | %llu | %s |\n", c.fps,
            c.kbps / 1000.0, shown.size(), frames, pace, sound, pace / c.fps / sound,
            (unsigned long long)(late.ullDroppedSamples - settled.ullDroppedSamples),
            (unsigned long long)(late.ullUnderruns - settled.ullUnderruns),
            ended && !shown.empty()
                ? (std::to_string(int(1000 * kavtest::SecondsBetween(shown.back().at, endedAt))) +
                   " ms")
                      .c_str()
                : "none");
        std::fflush(stdout);
        if (int(shown.size()) != frames || std::fabs(pace / c.fps / sound - 1) > 0.005 || !ended)
            status = 1;
    }
    return status;
}
