#pragma once

#include "kavplay.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>

// What the playback benchmarks measure the same way: pictures presented per
// playback, and what real-time ffmpeg decodes of the same H.264 use.

// Pictures presented, counted per picture buffer (each playback has its own).
class CPictureCounter {
public:
    static constexpr int kSlots = 16;
    void Count(const void* pKey);
    std::array<long, kSlots> Snapshot() const;
    long Total() const;
    void Clear();

private:
    std::mutex m_Lock;
    std::array<std::atomic<const void*>, kSlots> m_Keys{};
    std::array<std::atomic<long>, kSlots> m_Counts{};
};

// The counter that CountPicture counts into.
CPictureCounter& PicturesCounted();
int KV_CALL CountPicture(int nPixels, unsigned char* pPicture);

// Runs a shell command; on failure prints what it said, as pszProgram, and
// ends the program.
void RunOrExit(const std::string& command, const char* pszProgram);

// Opens a recording and plays it into the window with CountPicture set; ends
// the program when it cannot.
KV_HANDLE PlayCounted(const std::string& path, unsigned long window, const char* pszProgram);

// Waits up to `seconds` for the counter to reach n pictures in all.
bool WaitForPictures(long n, double seconds);

struct SUsage {
    double cpu = 0;    // CPU seconds
    long switches = 0; // context switches, voluntary and not
};

// What nCount `ffmpeg -re -threads nThreads` decoding `seconds` of the
// source at once to nothing used, from their own resource usage.
SUsage FfmpegDecodes(const std::string& source, int nCount, int nThreads, double seconds,
                     const char* pszProgram);

// CPU seconds per second of nCount such decodes, their start (probing,
// setting up: the cost of decoding one frame's worth at nFps) left out, as
// the player's start is.
double FfmpegCores(const std::string& source, int nCount, int nThreads, double seconds, int nFps,
                   const char* pszProgram, SUsage* pStart = nullptr, SUsage* pTotal = nullptr);
