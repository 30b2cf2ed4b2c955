// The time line's drawing: a catalog of a month of 16 channels (hourly
// recordings with a frame a minute, a gap of two hours in each), drawn off
// screen for a week in view: the first draw (which reads the activity) and a
// redraw, and a day's view after a zoom.
#include "time_line_panel.h"

#include "kavcatalog.h"
#include "recording_writer.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kSecond = 1000000;
constexpr int64_t kBase = 1796083200LL * kSecond; // 2026-12-01 00:00:00 UTC

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

void WriteHour(const std::string& path, int64_t llStart, char cLead, int nBusyMinute) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> body(4000, 0x5a);
    for (int minute = 0; minute < 60; ++minute) {
        const int64_t t = llStart + minute * 60 * kSecond;
        recwriter::AppendKeyMarker(out, t);
        recwriter::AppendVideo(out, body.data(), minute == nBusyMinute ? 4000 : 400, t, 0, 0,
                               cLead);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    recwriter::WriteAll(f, out);
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const char* pszDir = std::getenv("KAV_BENCH_DIR");
    const std::string root = std::string(pszDir ? pszDir : "/var/tmp") + "/kav-bench-time-line-" +
                             std::to_string(getpid());
    const int nChannels = 16, nHours = 30 * 24;
    for (int c = 0; c < nChannels; ++c) {
        const std::string folder = root + "/rec/ch" + std::to_string(c);
        std::filesystem::create_directories(folder);
        for (int h = 0; h < nHours; ++h)
            if (h % 100 != 50 && h % 100 != 51) // the gaps
                WriteHour(folder + "/" + std::to_string(h) + ".kav", kBase + h * 3600 * kSecond,
                          char('0' + c), (h * 7 + c) % 60);
    }
    const auto catalogStart = Clock::now();
    KV_CATALOG* pCatalog = KV_CATALOG_Open((root + "/catalog.db").c_str());
    const int nFound = KV_CATALOG_AddFolder(pCatalog, (root + "/rec").c_str());
    const double dCatalogMs = Ms(catalogStart);

    CTimeLinePanel panel;
    panel.resize(1200, 16 * 24 + 22);
    const auto loadStart = Clock::now();
    panel.SetCatalog(pCatalog);
    const double dLoadMs = Ms(loadStart);
    panel.ShowTime(kBase + 23 * 24 * 3600 * kSecond, 7 * 24 * 3600 * kSecond);
    auto start = Clock::now();
    panel.grab();
    const double dFirstMs = Ms(start);
    start = Clock::now();
    panel.grab();
    const double dAgainMs = Ms(start);
    panel.ShowTime(kBase + 29 * 24 * 3600 * kSecond, 24 * 3600 * kSecond);
    start = Clock::now();
    panel.grab();
    const double dDayMs = Ms(start);
    std::printf("time line: %d recordings of %d channels over 30 days (catalogued in %.0f ms); "
                "loaded in %.1f ms; a week drawn in %.1f ms (again %.1f ms), a day in %.1f ms\n",
                nFound, nChannels, dCatalogMs, dLoadMs, dFirstMs, dAgainMs, dDayMs);
    KV_CATALOG_Close(pCatalog);
    std::filesystem::remove_all(root);
    return 0;
}
