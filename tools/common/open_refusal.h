#pragma once

#include <string>

class CRecordingFile;
struct SRecordingCounts;

// Why the player found no first chunk in a file it could open and search,
// from what a full scan of it saw.
std::string RefusalAfterScan(const SRecordingCounts& counts);
// Opens the recording at `path` as KV_H264_OpenFile does. Returns "" when it
// opens; otherwise why the player refuses it, as words to follow the file's
// name ("is a folder, not a recording").
std::string OpenOrSayWhy(const char* path, CRecordingFile& recording);
