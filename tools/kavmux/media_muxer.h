#pragma once

#include "recording_output.h"
#include "stream/byte_source.h"

#include <cstdint>
#include <string>

struct SMuxOptions {
    std::string input; // empty with a test pattern; "-" is standard input
    // The input is read once, as it comes (standard input, a pipe or a
    // device): FFmpeg gets the bytes read ahead through our own reader.
    bool bStreamedInput = false;
    double dPatternSeconds = 0;
    double dPatternRate = 25;
    bool bNoAudio = false;
    int nWidth = 0; // 0: the input's size, fitted into the player's largest picture
    int nHeight = 0;
    int nKeyint = 0; // 0: one key frame a second
    int64_t llTimeOffset = 0;
    bool bStartTime =
        false; // --start-time given: llStartTime is the wall time of the input's start
    int64_t llStartTime = 0; // microseconds since 1970, UTC
    int nAudioTrack = 0;     // which sound track, counted from 0 in file order
    int64_t llCutStart = 0;  // a recording is copied from its first key frame this far in (us)
    bool bCutEnd = false;    // ... up to llCutEnd (us) into it
    int64_t llCutEnd = 0;
    int nStream = 0;
    int nBFrames = 0;
    std::string profile;    // empty: libx264's choice
    bool bReencode = false; // H.264 input is encoded too, not copied
    bool bProgress = false;
    bool bTell = true; // say on standard error where the stamps start and which sound is taken
};

// Reads the input (or a generated test pattern) and writes its video and
// sound as recording records to `output`. pStdin: the bytes of standard input
// when the input is "-". False with the reason in *pError.
bool MuxRecording(const SMuxOptions& options, CByteSource* pStdin, CRecordingOutput& output,
                  std::string* pError);
