#pragma once

#include <string>
#include <vector>

namespace kavtest {

// A snapshot file found below a folder: FOLDER/MINUTE/NUMBER.bmp.
struct SnapshotFile {
    std::string path;
    std::string minute; // the sub-folder's name, YYYYMMDDhhmm
    int number = -1;
};

// Every snapshot file below the folder, by number.
std::vector<SnapshotFile> FindSnapshots(const std::string& folder);

// Waits up to nTimeoutMs until at least n snapshot files are below the folder
// and the newest is complete (its size as its header says).
bool WaitSnapshots(const std::string& folder, size_t n, int nTimeoutMs);

// YYYYMMDDhhmm of the local time now.
std::string MinuteNow();

} // namespace kavtest
