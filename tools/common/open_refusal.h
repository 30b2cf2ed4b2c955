#pragma once

#include <string>

class CFilePlayer;

// Opens the recording at `path` in `player` as KV_H264_OpenFile does. Returns
// "" when it opens; otherwise why the player refuses it, as words to follow
// the file's name ("is a folder, not a recording").
std::string OpenOrSayWhy(const char* path, CFilePlayer& player);
