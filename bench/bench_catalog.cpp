// The catalog's costs: cataloguing a folder against reading it with cat,
// warm from the page cache and cold (pages dropped with posix_fadvise), for
// D1 and 4K recordings; the rescan of an unchanged catalog of 10,000
// recordings; a wall-clock seek in it; one recording of two hours, its time
// and the memory the catalog takes for it. The folder is made under
// $KAV_BENCH_DIR (default /var/tmp), which must not be tmpfs for the cold
// figures to mean anything; with $KAV_BENCH_READING_ONLY set only the
// reading of folders is measured.
#include "kavcatalog.h"
#include "process_usage.h"
#include "recording_writer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kSecond = 1000000;
constexpr int64_t kBase = 1798120800LL * kSecond;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// nSeconds of 25 fps video whose frames are nFrameBytes (key frames 4x),
// with 20 ms sound chunks, stamps from llStart on, tags of channel cLead.
void WriteRecording(const std::string& path, int nSeconds, uint32_t nFrameBytes, int64_t llStart,
                    char cLead) {
    std::vector<uint8_t> body(nFrameBytes * 4, 0x5a);
    const std::vector<uint8_t> sound(160, 0xd5);
    std::vector<uint8_t> out;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    for (int64_t frame = 0; frame < nSeconds * 25; ++frame) {
        const int64_t t = llStart + frame * 40000;
        const bool bKey = frame % 25 == 0;
        if (bKey)
            recwriter::AppendKeyMarker(out, t);
        recwriter::AppendVideo(out, body.data(), bKey ? nFrameBytes * 4 : nFrameBytes, t, 0, 0,
                               cLead);
        recwriter::AppendAudio(out, sound.data(), 160, cLead);
        recwriter::AppendAudio(out, sound.data(), 160, cLead);
        if (out.size() > (8u << 20)) {
            recwriter::WriteAll(f, out);
            out.clear();
        }
    }
    recwriter::WriteAll(f, out);
    std::fclose(f);
}

// Pages of the file still in the page cache, by mincore.
size_t ResidentPages(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    const size_t nSize = size_t(lseek(fd, 0, SEEK_END));
    void* p = nSize ? mmap(nullptr, nSize, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    close(fd);
    if (p == MAP_FAILED)
        return 0;
    const size_t nPage = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((nSize + nPage - 1) / nPage);
    size_t nResident = 0;
    if (mincore(p, nSize, pages.data()) == 0)
        for (const unsigned char c : pages)
            nResident += c & 1;
    munmap(p, nSize);
    return nResident;
}

// Drops the folder's pages from the page cache (no root needed) and checks
// with mincore that none are left; answers false when some stayed.
bool DropPages(const std::string& folder) {
    sync();
    size_t nLeft = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        const int fd = open(entry.path().c_str(), O_RDONLY);
        if (fd >= 0) {
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            close(fd);
        }
        nLeft += ResidentPages(entry.path());
    }
    if (nLeft)
        std::fprintf(stderr, "bench_catalog: %zu pages stayed in the page cache\n", nLeft);
    return nLeft == 0;
}

double CatSeconds(const std::string& folder) {
    const auto start = Clock::now();
    const std::string command = "find '" + folder + "' -type f -exec cat {} + > /dev/null";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "bench_catalog: cat failed\n");
    return Seconds(start);
}

double CatalogSeconds(const std::string& folder, const std::string& db) {
    std::filesystem::remove(db);
    std::filesystem::remove(db + "-wal");
    std::filesystem::remove(db + "-shm");
    const auto start = Clock::now();
    KV_CATALOG* c = KV_CATALOG_Open(db.c_str());
    KV_CATALOG_AddFolder(c, folder.c_str());
    KV_CATALOG_Close(c);
    return Seconds(start);
}

// The fastest and slowest of a few passes.
struct SRange {
    double dLow = 1e30;
    double dHigh = 0;
    void Add(double d) {
        dLow = std::min(dLow, d);
        dHigh = std::max(dHigh, d);
    }
};

void PrintRates(const char* pszName, const char* pszState, const char* pszWho,
                const SRange& seconds, double dMB, int nFiles) {
    std::printf("%-4s %-5s %-7s %6.0f-%-6.0f MB/s %8.1f-%-8.1f files/s\n", pszName, pszState,
                pszWho, dMB / seconds.dHigh, dMB / seconds.dLow, nFiles / seconds.dHigh,
                nFiles / seconds.dLow);
}

void BenchReading(const std::string& root, const char* pszName, int nFiles, int nSeconds,
                  uint32_t nFrameBytes) {
    const std::string folder = root + "/" + pszName;
    std::filesystem::create_directories(folder);
    double dBytes = 0;
    for (int i = 0; i < nFiles; ++i) {
        const std::string path = folder + "/" + std::to_string(i) + ".kav";
        WriteRecording(path, nSeconds, nFrameBytes, kBase + i * nSeconds * kSecond, '0');
        dBytes += double(std::filesystem::file_size(path));
    }
    const double dMB = dBytes / 1e6;
    const std::string db = root + "/reading.db";
    const int nPasses = 3;
    SRange catWarm, catalogWarm, catCold, catalogCold, ratioWarm, ratioCold;
    CatSeconds(folder);
    for (int i = 0; i < nPasses; ++i) {
        const double dCat = CatSeconds(folder);
        const double dCatalog = CatalogSeconds(folder, db);
        catWarm.Add(dCat);
        catalogWarm.Add(dCatalog);
        ratioWarm.Add(dCat / dCatalog);
    }
    bool bCold = true;
    for (int i = 0; i < nPasses; ++i) {
        bCold = DropPages(folder) && bCold;
        const double dCat = CatSeconds(folder);
        bCold = DropPages(folder) && bCold;
        const double dCatalog = CatalogSeconds(folder, db);
        catCold.Add(dCat);
        catalogCold.Add(dCatalog);
        ratioCold.Add(dCat / dCatalog);
    }
    std::printf("%s: %d files, %.0f MB, %d passes each\n", pszName, nFiles, dMB, nPasses);
    const char* pszCold = bCold ? "cold" : "cold?";
    PrintRates(pszName, "warm", "catalog", catalogWarm, dMB, nFiles);
    PrintRates(pszName, "warm", "cat", catWarm, dMB, nFiles);
    PrintRates(pszName, pszCold, "catalog", catalogCold, dMB, nFiles);
    PrintRates(pszName, pszCold, "cat", catCold, dMB, nFiles);
    std::printf("%-4s catalog %.2f-%.2fx as fast as cat warm, %.2f-%.2fx cold%s\n", pszName,
                ratioWarm.dLow, ratioWarm.dHigh, ratioCold.dLow, ratioCold.dHigh,
                bCold ? "" : " (some pages stayed in the page cache)");
    std::filesystem::remove_all(folder);
}

void BenchManyRecordings(const std::string& root) {
    const std::string folder = root + "/many";
    const int nChannels = 16, nPerChannel = 625; // 10,000 recordings
    for (int c = 0; c < nChannels; ++c) {
        const std::string sub = folder + "/ch" + std::to_string(c);
        std::filesystem::create_directories(sub);
        for (int i = 0; i < nPerChannel; ++i)
            WriteRecording(sub + "/" + std::to_string(i) + ".kav", 2, 2000,
                           kBase + int64_t(i) * 2 * kSecond, char('0' + c));
    }
    const std::string db = root + "/many.db";
    const double dFirst = CatalogSeconds(folder, db);
    KV_CATALOG* cat = KV_CATALOG_Open(db.c_str());
    const auto start = Clock::now();
    const int nFound = KV_CATALOG_AddFolder(cat, folder.c_str());
    const double dRescan = Seconds(start);
    std::mt19937 random(7);
    const int nSeeks = 1000;
    KV_CATALOG_PLACE place;
    const auto seekStart = Clock::now();
    int nPlaced = 0;
    for (int i = 0; i < nSeeks; ++i) {
        const char name[2] = {char('0' + random() % nChannels), 0};
        nPlaced += KV_CATALOG_FindTime(
            cat, name, kBase + int64_t(random() % (nPerChannel * 2)) * kSecond, &place);
    }
    const double dSeek = Seconds(seekStart) / nSeeks;
    KV_CATALOG_Close(cat);
    std::printf("10,000 recordings (%d found): first catalog %.2f s, rescan unchanged %.3f s, "
                "wall-clock seek %.3f ms (%d of %d placed)\n",
                nFound, dFirst, dRescan, dSeek * 1e3, nPlaced, nSeeks);
    std::filesystem::remove_all(folder);
}

// A recorder's hour file, twice as long: catalogued in a process of its own,
// whose peak resident memory beyond what it held before is the catalog's.
void BenchLongRecording(const std::string& root) {
    const std::string folder = root + "/long";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/two-hours.kav";
    const int nSeconds = 7200;
    WriteRecording(path, nSeconds, 5000, kBase, '0'); // D1 at 2 Mbit/s
    const double dMB = double(std::filesystem::file_size(path)) / 1e6;
    const std::string db = root + "/long.db";
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const long nBeforeKiB = VmRssKiB();
        const double dSeconds = CatalogSeconds(folder, db);
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        KV_CATALOG* cat = KV_CATALOG_Open(db.c_str());
        KV_CATALOG_AddFolder(cat, folder.c_str());
        KV_CATALOG_PLACE place;
        const int nSeeks = 1000;
        int nPlaced = 0;
        const auto seekStart = Clock::now();
        for (int i = 0; i < nSeeks; ++i)
            nPlaced += KV_CATALOG_FindTime(cat, "0", kBase + (3600 + i * 3) * kSecond, &place);
        const double dSeek = Seconds(seekStart) / nSeeks;
        KV_CATALOG_Close(cat);
        std::printf("2-hour recording, %.0f MB: catalog %.2f s (%.0f MB/s), memory %.1f MB at "
                    "most, a seek into its last hour %.3f ms (%d of %d placed)\n",
                    dMB, dSeconds, dMB / dSeconds, double(usage.ru_maxrss - nBeforeKiB) / 1024,
                    dSeek * 1e3, nPlaced, nSeeks);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::filesystem::remove_all(folder);
}

} // namespace

int main(int argc, char** argv) {
    // bench_catalog FOLDER: only the catalog of that folder, for profiling.
    if (argc == 2) {
        std::printf("%.3f s\n", CatalogSeconds(argv[1], std::string(argv[1]) + ".db"));
        return 0;
    }
    const char* pszDir = std::getenv("KAV_BENCH_DIR");
    const std::string root = std::string(pszDir ? pszDir : "/var/tmp") + "/kav-bench-catalog-" +
                             std::to_string(getpid());
    std::filesystem::create_directories(root);
    BenchReading(root, "D1", 8, 600, 5000);  // 8 x 10 min at 2 Mbit/s
    BenchReading(root, "4K", 16, 30, 80000); // 16 x 30 s at 20 Mbit/s
    if (!std::getenv("KAV_BENCH_READING_ONLY")) {
        BenchManyRecordings(root);
        BenchLongRecording(root);
    }
    std::filesystem::remove_all(root);
    return 0;
}
