#include "playback_probes.h"

#include <filesystem>

namespace kavtest {

namespace {
std::atomic<int> g_nPictures{0};
} // namespace

int KV_CALL CountPicture(int, unsigned char*) {
    ++g_nPictures;
    return 0;
}

int PicturesCounted() {
    return g_nPictures;
}

void ResetPictureCount() {
    g_nPictures = 0;
}

bool WaitPictures(int n, int nTimeoutMs) {
    return WaitUntil([n] { return g_nPictures >= n; }, nTimeoutMs);
}

bool WaitEndMessage(TestWindow& win, int nTimeoutMs) {
    const Atom atom = XInternAtom(win.Dpy(), KV_END_MESSAGE_ATOM, False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    XEvent ev;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !win.WaitEvent(ClientMessage, &ev, int(left)))
            return false;
        if (ev.xclient.message_type == atom && ev.xclient.data.l[0] == long(kEndMessage) &&
            ev.xclient.data.l[1] == 0 && ev.xclient.data.l[2] == 0)
            return true;
    }
}

int CountEndMessages(TestWindow& win, int nMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    int n = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !WaitEndMessage(win, int(left)))
            return n;
        ++n;
    }
}

void DiscardEvents(TestWindow& win) {
    XSync(win.Dpy(), False);
    XEvent ev;
    while (XPending(win.Dpy()))
        XNextEvent(win.Dpy(), &ev);
}

int CountFiles(const std::string& dir, const std::string& suffix) {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().string();
        if (it->is_regular_file() && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            ++n;
    }
    return n;
}

} // namespace kavtest
