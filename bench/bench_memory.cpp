// Resident memory over many short playbacks at once: rounds of eight handles
// that play into eight windows of one Xvfb until each has shown a few
// pictures, then stop and close. A viewer that runs for weeks does this over
// and over; its memory must stay where it was after the first rounds.
//
//   bench_memory [--rounds N] [--pictures P] [--size WxH] [--glx]
//
// N rounds (default 1000, at least 20) of P pictures a handle (default 3);
// the resident memory after round 10 is set against that after round N. The server has no GLX
// unless --glx is given, as in bench_playback.
#include "kavplay.h"
#include "process_usage.h"
#include "test_support.h"
#include "xvfb.h"

#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHandles = 8;
constexpr int kEarlyRound = 10;
constexpr int kWindowWidth = 320, kWindowHeight = 256;
constexpr double kRoundLimitSeconds = 10;

// Pictures shown in this round, counted per picture buffer (each playback
// has its own).
class PictureCounter {
public:
    void Count(const void* pKey) {
        std::lock_guard<std::mutex> g(m_Lock);
        for (int i = 0; i < kHandles; ++i) {
            if (m_Keys[size_t(i)] == pKey || !m_Keys[size_t(i)]) {
                m_Keys[size_t(i)] = pKey;
                ++m_Counts[size_t(i)];
                return;
            }
        }
    }
    // True when kHandles playbacks have each shown n pictures.
    bool AllReached(int n) {
        std::lock_guard<std::mutex> g(m_Lock);
        for (int c : m_Counts)
            if (c < n)
                return false;
        return true;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(m_Lock);
        m_Keys = {};
        m_Counts = {};
    }

private:
    std::mutex m_Lock;
    std::array<const void*, kHandles> m_Keys{};
    std::array<int, kHandles> m_Counts{};
};

PictureCounter g_counter;

int KV_CALL OnPicture(int, unsigned char* pPicture) {
    g_counter.Count(pPicture);
    return 0;
}

void Run(const std::string& command) {
    std::string output;
    if (kavtest::RunCommand(command + " 2>&1", &output) != 0) {
        std::fprintf(stderr, "bench_memory: failed: %s\n%s", command.c_str(), output.c_str());
        std::exit(1);
    }
}

// One round: every handle opened, playing and shown its pictures, then
// stopped and closed.
void PlayRound(const std::vector<std::string>& paths,
               const std::vector<std::unique_ptr<kavtest::TestWindow>>& windows, int nPictures) {
    g_counter.Clear();
    std::array<KV_HANDLE, kHandles> handles{};
    for (int i = 0; i < kHandles; ++i) {
        KV_HANDLE h = KV_H264_OpenFile(paths[size_t(i)].c_str());
        if (!h || KV_H264_Play(h, windows[size_t(i)]->Id()) != 1 ||
            KV_H264_SetCallBackFrameYUVData(h, 0, OnPicture) != 1) {
            std::fprintf(stderr, "bench_memory: cannot play %s\n", paths[size_t(i)].c_str());
            std::exit(1);
        }
        handles[size_t(i)] = h;
    }
    const auto start = Clock::now();
    while (!g_counter.AllReached(nPictures)) {
        if (std::chrono::duration<double>(Clock::now() - start).count() > kRoundLimitSeconds) {
            std::fprintf(stderr, "bench_memory: the handles do not show their pictures\n");
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (KV_HANDLE h : handles) {
        KV_H264_Stop(h);
        KV_H264_CloseFile(h);
    }
}

} // namespace

int main(int argc, char** argv) {
    int nRounds = 1000;
    int nPictures = 3;
    bool glx = false;
    int nWidth = 704, nHeight = 576;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc && std::atoi(argv[i + 1]) >= 20) {
            nRounds = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--pictures") && i + 1 < argc &&
                   std::atoi(argv[i + 1]) > 0) {
            nPictures = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--size") && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%dx%d", &nWidth, &nHeight) == 2 && nWidth > 0 &&
                   nHeight > 0) {
            ++i;
        } else if (!std::strcmp(argv[i], "--glx")) {
            glx = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_memory [--rounds N] [--pictures P] [--size WxH] [--glx]\n");
            return 2;
        }
    }

    kavtest::TempDir dir;
    const std::string source = dir.File("source.mp4");
    Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(nWidth) + "x" +
        std::to_string(nHeight) + ":rate=25 -t " + std::to_string(4 + nPictures / 25) +
        " -c:v libx264 -preset veryfast -bf 0 -g 25 -pix_fmt yuv420p " +
        kavtest::ShellQuote(source));
    const std::string first = dir.File("0.kav");
    Run(kavtest::ShellQuote(kavtest::BinDir() + "/kavmux") + " --no-audio " +
        kavtest::ShellQuote(source) + " " + kavtest::ShellQuote(first));
    std::vector<std::string> paths{first};
    for (int i = 1; i < kHandles; ++i) {
        paths.push_back(dir.File(std::to_string(i) + ".kav"));
        kavtest::WriteFile(paths.back(), kavtest::ReadFile(first));
    }

    kavtest::Xvfb server(24, glx);
    if (!server.Running()) {
        std::fprintf(stderr, "bench_memory: no Xvfb\n");
        return 1;
    }
    std::vector<std::unique_ptr<kavtest::TestWindow>> windows;
    for (int i = 0; i < kHandles; ++i) {
        windows.push_back(std::make_unique<kavtest::TestWindow>(kWindowWidth, kWindowHeight));
        kavtest::TestWindow& win = *windows.back();
        if (!win.Ok()) {
            std::fprintf(stderr, "bench_memory: no window\n");
            return 1;
        }
        XMoveWindow(win.Dpy(), win.Id(), (i % 4) * kWindowWidth, (i / 4) * kWindowHeight);
        XSync(win.Dpy(), False);
    }

    const auto start = Clock::now();
    long rssEarly = 0;
    for (int round = 1; round <= nRounds; ++round) {
        PlayRound(paths, windows, nPictures);
        if (round == kEarlyRound)
            rssEarly = VmRssKiB();
    }
    const long rssLast = VmRssKiB();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double ratio = double(rssLast) / double(rssEarly);
    std::printf("%d rounds of %d handles %dx%d (%s path) playing %d pictures each, then stopped "
                "and closed, %.0f s:\n",
                nRounds, kHandles, nWidth, nHeight, glx ? "GLX" : "MIT-SHM", nPictures, seconds);
    std::printf("  resident memory after round %d: %.1f MiB, after round %d: %.1f MiB: ratio %.3f "
                "(goal at most 1.10)\n",
                kEarlyRound, double(rssEarly) / 1024.0, nRounds, double(rssLast) / 1024.0, ratio);
    return 0;
}
