#include "catalog_report.h"

#include "json_output.h"
#include "png_strip.h"
#include "wall_time.h"

#include "kavcatalog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int64_t kMinute = 60000000;
constexpr double kHour = 3600e6;
// The strip: one pixel a minute across, this many a channel down.
constexpr int kPlotRowHeight = 24;
// Activity figures at or above this are drawn at full brightness.
constexpr float kPlotFullScale = 4.0f;

using CatalogPtr = std::unique_ptr<KV_CATALOG, decltype(&KV_CATALOG_Close)>;

// The user's catalog with the folder (or recording) added; null after saying why.
CatalogPtr OpenWith(const std::string& path, int* pFound) {
    CatalogPtr catalog(KV_CATALOG_Open(nullptr), KV_CATALOG_Close);
    if (!catalog) {
        std::fprintf(stderr, "kavinfo: the catalog in the cache folder cannot be opened\n");
        return catalog;
    }
    *pFound = KV_CATALOG_AddFolder(catalog.get(), path.c_str());
    if (*pFound < 0) {
        std::fprintf(stderr, "kavinfo: %s cannot be read: %s\n", path.c_str(),
                     KV_CATALOG_LastError(catalog.get()) == KV_CATALOG_ERROR_FOLDER
                         ? std::strerror(errno ? errno : ENOENT)
                         : "the catalog cannot be written");
        catalog.reset();
    }
    return catalog;
}

std::vector<KV_CATALOG_CHANNEL> ChannelsOf(KV_CATALOG* pCatalog) {
    std::vector<KV_CATALOG_CHANNEL> channels(
        size_t(std::max(0, KV_CATALOG_GetChannels(pCatalog, nullptr, 0))));
    KV_CATALOG_GetChannels(pCatalog, channels.data(), int(channels.size()));
    return channels;
}

std::vector<KV_CATALOG_GAP> GapsOf(KV_CATALOG* pCatalog, const char* pszChannel) {
    std::vector<KV_CATALOG_GAP> gaps(
        size_t(std::max(0, KV_CATALOG_GetGaps(pCatalog, pszChannel, nullptr, 0))));
    KV_CATALOG_GetGaps(pCatalog, pszChannel, gaps.data(), int(gaps.size()));
    return gaps;
}

int64_t MinuteOf(int64_t llTime) {
    return llTime / kMinute - (llTime % kMinute < 0 ? 1 : 0);
}

int Flushed() {
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kavinfo: cannot write the report: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace

int ReportCatalog(const std::string& folder, bool bJson) {
    int nFound = 0;
    CatalogPtr catalog = OpenWith(folder, &nFound);
    if (!catalog)
        return 1;
    const std::vector<KV_CATALOG_CHANNEL> channels = ChannelsOf(catalog.get());
    double dTotalHours = 0;
    JsonObject list = JsonObject::array();
    if (!bJson)
        std::printf("folder           %s\nrecordings       %d\nchannels         %zu\n",
                    folder.c_str(), nFound, channels.size());
    for (const KV_CATALOG_CHANNEL& c : channels) {
        const std::vector<KV_CATALOG_GAP> gaps = GapsOf(catalog.get(), c.szName);
        const double dHours = double(c.llRecordedTime) / kHour;
        dTotalHours += dHours;
        if (bJson) {
            JsonObject o;
            o["channel"] = c.szName;
            o["recordings"] = c.nRecordings;
            o["first_time"] = c.llFirstTime;
            o["last_time"] = c.llLastTime;
            o["first"] = WallTimeText(c.llFirstTime);
            o["last"] = WallTimeText(c.llLastTime);
            o["recorded_us"] = c.llRecordedTime;
            o["hours"] = dHours;
            JsonObject g = JsonObject::array();
            for (const KV_CATALOG_GAP& gap : gaps)
                g.push_back({{"from_time", gap.llFrom},
                             {"to_time", gap.llTo},
                             {"from", WallTimeText(gap.llFrom)},
                             {"to", WallTimeText(gap.llTo)}});
            o["gaps"] = g;
            list.push_back(o);
            continue;
        }
        std::printf("channel %-8s %d recordings, %s to %s, %.3f hours recorded, %zu gaps\n",
                    c.szName, c.nRecordings, WallTimeText(c.llFirstTime).c_str(),
                    WallTimeText(c.llLastTime).c_str(), dHours, gaps.size());
        for (const KV_CATALOG_GAP& gap : gaps)
            std::printf("  gap            %s to %s\n", WallTimeText(gap.llFrom).c_str(),
                        WallTimeText(gap.llTo).c_str());
    }
    if (bJson) {
        JsonObject o;
        PutFileName(&o, folder);
        o["recordings"] = nFound;
        o["channels"] = list;
        o["hours"] = dTotalHours;
        PrintJson(o);
    } else {
        std::printf("total            %.3f hours recorded\n", dTotalHours);
    }
    return Flushed();
}

int ReportActivity(const std::string& path, const std::string& plot) {
    int nFound = 0;
    CatalogPtr catalog = OpenWith(path, &nFound);
    if (!catalog)
        return 1;
    if (nFound == 0) {
        std::fprintf(stderr, "kavinfo: %s holds no recording\n", path.c_str());
        return 1;
    }
    const std::vector<KV_CATALOG_CHANNEL> channels = ChannelsOf(catalog.get());
    int64_t llFirstMinute = INT64_MAX, llLastMinute = INT64_MIN;
    for (const KV_CATALOG_CHANNEL& c : channels) {
        llFirstMinute = std::min(llFirstMinute, MinuteOf(c.llFirstTime));
        llLastMinute = std::max(llLastMinute, MinuteOf(c.llLastTime));
    }
    // One time axis for every channel, so that the strip's rows line up.
    const int nMinutes = int(std::min<int64_t>(llLastMinute - llFirstMinute + 1, 1 << 20));
    JsonObject list = JsonObject::array();
    std::vector<uint8_t> rgb;
    for (const KV_CATALOG_CHANNEL& c : channels) {
        std::vector<float> figures(static_cast<size_t>(nMinutes));
        if (KV_CATALOG_GetActivity(catalog.get(), c.szName, llFirstMinute * kMinute, kMinute,
                                   nMinutes, figures.data()) != nMinutes) {
            std::fprintf(stderr, "kavinfo: the catalog cannot be read\n");
            return 1;
        }
        JsonObject minutes = JsonObject::array();
        std::vector<uint8_t> row(size_t(nMinutes) * 3);
        for (int i = 0; i < nMinutes; ++i) {
            const float f = figures[size_t(i)];
            const int64_t llTime = (llFirstMinute + i) * kMinute;
            minutes.push_back({{"time", llTime},
                               {"minute", WallTimeText(llTime).substr(0, 16)},
                               {"activity", f < 0 ? JsonObject() : JsonObject(double(f))}});
            // Unrecorded minutes are dark red; recorded ones grey, brighter for more.
            const uint8_t level =
                uint8_t(40 + 215 * std::min(1.0f, std::max(0.0f, f) / kPlotFullScale));
            row[size_t(i) * 3 + 0] = f < 0 ? 90 : level;
            row[size_t(i) * 3 + 1] = f < 0 ? 0 : level;
            row[size_t(i) * 3 + 2] = f < 0 ? 0 : level;
        }
        for (int y = 0; y < kPlotRowHeight; ++y)
            rgb.insert(rgb.end(), row.begin(), row.end());
        list.push_back({{"channel", c.szName}, {"minutes", minutes}});
    }
    if (!plot.empty() && !WritePng(plot, nMinutes, int(channels.size()) * kPlotRowHeight, rgb)) {
        std::fprintf(stderr, "kavinfo: cannot write %s: %s\n", plot.c_str(), std::strerror(errno));
        return 1;
    }
    JsonObject o;
    PutFileName(&o, path);
    o["first_minute"] = llFirstMinute * kMinute;
    o["channels"] = list;
    PrintJson(o);
    return Flushed();
}
