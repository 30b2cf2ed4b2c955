#pragma once

#include "kavplay.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace kavtest {

// When each picture reached the decoded-picture callback, and, when asked,
// its fingerprint (clips.h). One playback at a time.
struct ShownPicture {
    std::chrono::steady_clock::time_point at;
    uint64_t hash;
};

void StartPictureLog(bool bHash);
int KV_CALL LogPicture(int nPixels, unsigned char* pPicture);
std::vector<ShownPicture> PicturesLogged();
size_t PicturesLoggedCount();

// Seconds from a to b.
inline double SecondsBetween(std::chrono::steady_clock::time_point a,
                             std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Pictures a second from the time between the first and the last of [from, to].
double PicturesPerSecond(const std::vector<ShownPicture>& shown, size_t from, size_t to);

} // namespace kavtest
