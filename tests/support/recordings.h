#pragma once

#include "test_support.h"

#include <cstdint>
#include <string>

namespace kavtest {

// What MakeRecording makes: a short recording of a generated picture with a
// 1 kHz tone, encoded with libx264 and written by kavmux.
struct RecordingSpec {
    int width = 352;
    int height = 288;
    double seconds = 1;
    double rate = 25;
    bool audio = true;
    int keyint = 0; // 0: kavmux's default, one key frame a second
    int64_t timeOffset = 0;
    int stream = 0;
    std::string profile; // empty: libx264's default
    int bframes = 0;
    // An ffmpeg lavfi video source such as "smptebars" or "color=c=blue";
    // empty: kavmux's own test pattern (testsrc2).
    std::string source;
    std::string name = "recording.kav"; // file name inside the TempDir
};

// Makes the recording in `dir` and returns its path; throws with kavmux's or
// ffmpeg's messages when that fails, which fails the calling test.
std::string MakeRecording(const TempDir& dir, const RecordingSpec& spec);

} // namespace kavtest
