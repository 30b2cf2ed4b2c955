#pragma once

#include <string>

class CRecordingFile;

// "cannot be read: " with the system's reason for errno `err`.
std::string CannotBeRead(int err);
// Opens the recording at `path` as KV_H264_OpenFile does. Returns "" when it
// opens; otherwise why the player refuses it, as words to follow the file's
// name ("is a folder, not a recording").
std::string OpenOrSayWhy(const char* path, CRecordingFile& recording);
