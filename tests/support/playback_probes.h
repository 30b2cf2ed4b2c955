#pragma once

#include "kavplay.h"
#include "xvfb.h"

#include <atomic>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace kavtest {

// What tests of playback watch for: pictures coming, and the end-of-file
// message arriving on a window.

// The message number the tests ask for at the end of a recording.
constexpr uint32_t kEndMessage = 5120;

// Waits up to nTimeoutMs for the end-of-file message (kEndMessage, both
// parameters 0) on the window.
bool WaitEndMessage(TestWindow& win, int nTimeoutMs);

// End-of-file messages that arrive on the window within nMs.
int CountEndMessages(TestWindow& win, int nMs);

// Drops every event the window has been sent so far, such as end messages
// of an earlier playback.
void DiscardEvents(TestWindow& win);

// Files below dir (at any depth) whose paths end in suffix.
int CountFiles(const std::string& dir, const std::string& suffix);

template <typename F> bool WaitUntil(F done, int nTimeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A picture callback that counts the pictures of every handle.
int KV_CALL CountPicture(int nPixels, unsigned char* pPicture);
int PicturesCounted();
void ResetPictureCount();
// Waits until at least n pictures were counted. The first picture of a
// playback may take half a second: a render thread that finds no frame yet
// waits that long before it looks again.
bool WaitPictures(int n, int nTimeoutMs = 5000);

} // namespace kavtest
