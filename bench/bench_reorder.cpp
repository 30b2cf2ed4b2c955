// Pace of recordings with B-frames through libkavplay: each B-frame layout
// libx264 makes, stamped in decode order (as kavmux writes them) and in
// presentation order, played to its end without a window. Prints one table
// row a recording: pictures shown of those recorded, the longest interval
// between two pictures against the frame interval (and the picture it came
// before), and the time from the first picture to the last against the
// stamps' span.
//
//   bench_reorder [--seconds S]     (default 8)
#include "camera_probes.h"
#include "clips.h"
#include "kavplay.h"
#include "picture_log.h"
#include "playback_probes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Case {
    const char* name;
    int width, height;
    double fps;
    int bframes;
    const char* x264;
};

constexpr Case kCases[] = {
    {"adaptive, main profile", 2560, 1440, 15, 2, "b-adapt=1"},
    {"adaptive, main profile", 704, 576, 25, 2, "b-adapt=1"},
    {"fixed", 704, 576, 25, 2, "b-adapt=0:b-pyramid=none"},
    {"adaptive, best", 704, 576, 25, 3, "b-adapt=2:b-pyramid=none"},
    {"pyramid", 704, 576, 25, 3, "b-adapt=2:b-pyramid=normal"},
    {"open groups", 704, 576, 25, 3, "open-gop=1"},
};

} // namespace

int main(int argc, char** argv) {
    int seconds = 8;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atoi(argv[i + 1]);
    kavtest::Xvfb x;
    if (!x.Running()) {
        std::fprintf(stderr, "bench_reorder: no Xvfb\n");
        return 1;
    }
    kavtest::TestWindow win(64, 64);
    std::printf("| B-frames | size | fps | stamps | pictures | longest interval / frame interval "
                "(before picture) | first to last picture / stamps' span |\n"
                "|---|---|---|---|---|---|---|\n");
    int status = 0;
    for (const Case& c : kCases) {
        for (const bool presentation : {false, true}) {
            kavtest::TempDir dir;
            kavtest::ClipSpec spec;
            spec.width = c.width;
            spec.height = c.height;
            spec.fps = c.fps;
            spec.frames = int(c.fps * seconds);
            spec.keyint = int(c.fps);
            spec.bframes = c.bframes;
            spec.x264 = c.x264;
            spec.pictures = false;
            const kavtest::Clip clip = kavtest::MakeClip(dir, spec);
            if (presentation)
                kavtest::StampInPresentationOrder(clip.path, dir.File("clip.mp4"));
            kavtest::DiscardEvents(win);
            KV_HANDLE h = kavtest::PlayLogged(clip.path, false, 0);
            if (!h)
                return 1;
            KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage);
            KV_H264_Pause(h, 0);
            const bool ended = kavtest::WaitEndMessage(win, 4 * seconds * 1000);
            KV_H264_CloseFile(h);
            const std::vector<kavtest::ShownPicture> shown = kavtest::PicturesLogged();
            double longest = 0;
            size_t longestAt = 0;
            for (size_t i = 1; i < shown.size(); ++i)
                if (kavtest::SecondsBetween(shown[i - 1].at, shown[i].at) > longest) {
                    longest = kavtest::SecondsBetween(shown[i - 1].at, shown[i].at);
                    longestAt = i;
                }
            const double played =
                shown.empty() ? 0 : kavtest::SecondsBetween(shown.front().at, shown.back().at);
            const double span = double(clip.frames - 1) / c.fps;
            std::printf(
                "| %s | %dx%d | %g | %s | %zu / %d | %.0f ms / %.0f ms (%zu) | %.2f s / %.2f s |\n",
                c.name, c.width, c.height, c.fps,
                presentation ? "presentation order" : "decode order", shown.size(), clip.frames,
                1000 * longest, 1000 / c.fps, longestAt, played, span);
            std::fflush(stdout);
            if (int(shown.size()) != clip.frames || !ended || longest > 2 / c.fps)
                status = 1;
        }
    }
    return status;
}
