#include "snapshot_files.h"

#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

namespace kavtest {

namespace fs = std::filesystem;

std::vector<SnapshotFile> FindSnapshots(const std::string& folder) {
    std::vector<SnapshotFile> found;
    std::error_code error;
    for (const auto& minute : fs::directory_iterator(folder, error)) {
        if (!minute.is_directory())
            continue;
        for (const auto& file : fs::directory_iterator(minute.path(), error)) {
            const std::string stem = file.path().stem().string();
            if (file.path().extension() != ".bmp" || stem.empty() ||
                !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            found.push_back(
                {file.path().string(), minute.path().filename().string(), std::stoi(stem)});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const SnapshotFile& a, const SnapshotFile& b) { return a.number < b.number; });
    return found;
}

bool WaitSnapshots(const std::string& folder, size_t n, int nTimeoutMs) {
    for (int waited = 0; waited <= nTimeoutMs; waited += 10) {
        const std::vector<SnapshotFile> found = FindSnapshots(folder);
        if (found.size() >= n) {
            const std::vector<uint8_t> bytes = ReadFile(found.back().path);
            if (bytes.size() >= 6 && (bytes[2] | bytes[3] << 8 | bytes[4] << 16 |
                                      uint32_t(bytes[5]) << 24) == bytes.size())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string MinuteNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[16];
    std::strftime(name, sizeof name, "%Y%m%d%H%M", &local);
    return name;
}

} // namespace kavtest
