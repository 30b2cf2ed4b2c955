#pragma once

#include <string>

class CFilePlayer;
struct CRecordingCensus;

// Why the player would not open the file at `path`, found before its own try:
// as words to follow the file's name ("is a folder, not a recording"), or ""
// when nothing speaks against it.
std::string RefusalBeforeOpen(const char* path);
// Why the player found no first chunk in a file that passed
// RefusalBeforeOpen, from what a full scan of it saw.
std::string RefusalAfterScan(const CRecordingCensus& census);
// Opens the recording at `path` in `player` as KV_H264_OpenFile does. Returns
// "" when it opens; otherwise why the player refuses it, as kavinfo says it.
std::string OpenOrSayWhy(const char* path, CFilePlayer& player);
