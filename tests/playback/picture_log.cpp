#include "picture_log.h"

#include "clips.h"

#include <atomic>
#include <mutex>

namespace kavtest {

namespace {
std::mutex g_csLog;
std::vector<ShownPicture> g_log;
std::atomic<bool> g_bHash{false};
} // namespace

void StartPictureLog(bool bHash) {
    std::lock_guard<std::mutex> lock(g_csLog);
    g_log.clear();
    g_log.reserve(8192);
    g_bHash = bHash;
}

int KV_CALL LogPicture(int nPixels, unsigned char* pPicture) {
    const auto now = std::chrono::steady_clock::now();
    const uint64_t hash = g_bHash ? PictureHash(pPicture, size_t(nPixels) * 2) : 0;
    std::lock_guard<std::mutex> lock(g_csLog);
    g_log.push_back({now, hash});
    return 0;
}

std::vector<ShownPicture> PicturesLogged() {
    std::lock_guard<std::mutex> lock(g_csLog);
    return g_log;
}

size_t PicturesLoggedCount() {
    std::lock_guard<std::mutex> lock(g_csLog);
    return g_log.size();
}

double PicturesPerSecond(const std::vector<ShownPicture>& shown, size_t from, size_t to) {
    return double(to - from) / SecondsBetween(shown[from].at, shown[to].at);
}

} // namespace kavtest
