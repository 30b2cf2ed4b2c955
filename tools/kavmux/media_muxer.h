#pragma once

#include "recording_output.h"

#include <cstdint>
#include <string>

struct SMuxOptions {
    std::string input; // empty with a test pattern
    double dPatternSeconds = 0;
    double dPatternRate = 25;
    bool bNoAudio = false;
    int nWidth = 0; // 0: the input's size, fitted into 4096 x 2304
    int nHeight = 0;
    int nKeyint = 0; // 0: one key frame a second
    int64_t llTimeOffset = 0;
    int nStream = 0;
    int nBFrames = 0;
    std::string profile;    // empty: libx264's choice
    bool bReencode = false; // H.264 input is encoded too, not copied
    bool bProgress = false;
};

// Reads the input (or a generated test pattern) and writes its video and
// sound as recording records to `output`. False with the reason in *pError.
bool MuxRecording(const SMuxOptions& options, CRecordingOutput& output, std::string* pError);
