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
// Gives the video chunks the presentation times of `source`'s packets (a
// file ffprobe reads, holding the same frames in the same order), as a
// recorder that stamps frames with their presentation times does: with
// B-frames the stamps then go back and forth in file order.
void StampInPresentationOrder(const std::string& path, const std::string& source);

// Opens and plays with the picture log running from the first picture on:
// the callback is set while paused, before anything is fed; Pause(0) starts.
KV_HANDLE PlayLogged(const std::string& path, bool bHash, KV_WINDOW hWnd = 0);
bool WaitLogged(size_t n, int nTimeoutMs = 5000);
std::vector<uint64_t> Hashes(const std::vector<ShownPicture>& shown);

} // namespace kavtest
