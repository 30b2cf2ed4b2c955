#pragma once

#include "test_support.h"

#include <string>

// A recording of ffmpeg's testsrc2 pattern at 25 frames a second, encoded by
// ffmpeg's libx264 without B-frames and copied into a recording by kavmux,
// so that libx264's own options (such as periodic intra refresh) reach it.
struct SX264Recording {
    const char* name;
    int width, height, seconds, keyint;
    const char* x264; // -x264-params, or "" for none
};

// Makes it in dir: its path, or "" when ffmpeg or kavmux failed.
std::string MakeX264Recording(const kavtest::TempDir& dir, const SX264Recording& spec);
