#pragma once

#include "kavplay.h"
#include "picture_log.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kavtest {

uint32_t LE32(const uint8_t* p);

// Offsets of the video chunks of a well-formed recording, in file order.
std::vector<size_t> VideoChunks(const std::vector<uint8_t>& file);
// The time stamp of the video chunk at that offset.
int64_t StampAt(const std::vector<uint8_t>& file, size_t chunk);
// Gives the video chunks their stamps in rising order, as a recorder that
// stamps frames as they are coded does: the n-th chunk gets the n-th
// smallest stamp.
void StampInFileOrder(const std::string& path);

// Opens and plays with the picture log running from the first picture on:
// the callback is set while paused, before anything is fed; Pause(0) starts.
KV_HANDLE PlayLogged(const std::string& path, bool bHash, KV_WINDOW hWnd = 0);
bool WaitLogged(size_t n, int nTimeoutMs = 5000);
std::vector<uint64_t> Hashes(const std::vector<ShownPicture>& shown);

} // namespace kavtest
