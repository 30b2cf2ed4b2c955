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

// Counts a frame taken into the counter, by the stream's number given as the
// frame-time callback's user value (0 to kSlots - 1).
int KV_CALL CountFrame(int nStream, int nSeconds);

// Opens a recording and plays it into the window with CountPicture set, or
// with nFrameStream >= 0 with CountFrame for that stream instead (a picture
// callback has every picture converted to UYVY for it; frame times do not);
// ends the program when it cannot.
KV_HANDLE PlayCounted(const std::string& path, unsigned long window, const char* pszProgram,
                      int nFrameStream = -1);

// Waits up to `seconds` for the counter to reach n pictures in all.
bool WaitForPictures(long n, double seconds);

// What real-time ffmpeg decodes use per second, all of them together.
struct SRates {
    double cpu = 0;      // CPU seconds
    double switches = 0; // context switches, voluntary and not
};

// What nCount `ffmpeg -re -threads nThreads` decoding `seconds` of the source
// at once to nothing use per second, read from the running processes from
// kFfmpegSettleSeconds after their start until kFfmpegTailSeconds before
// their end, so that their start (probing, setting up) and end are left out
// as the player's are. `seconds` must exceed both together.
constexpr double kFfmpegSettleSeconds = 2.0;
constexpr double kFfmpegTailSeconds = 0.5;
SRates FfmpegRates(const std::string& source, int nCount, int nThreads, double seconds,
                   const char* pszProgram);
