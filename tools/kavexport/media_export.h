#pragma once

#include "joined_source.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Copies a recording's stream-0 picture, never re-encoded, with its sound
// into an MP4, Matroska or QuickTime file: the whole recording or a range of
// its time line (CStampTimeline). Used by kavexport and by kavview.

struct SExportRequest {
    // The recording, or with `sources` what they are (a folder's channel),
    // for messages.
    std::string strInput;
    // Byte ranges of recordings read one after another as one recording
    // (the recordings of a time line); empty: strInput whole.
    std::vector<SSourceRange> sources;
    std::string strOutput; // its ending (.mp4, .mkv, .mov) chooses the container
    // Microseconds from the recording's first frame. The range starts at the
    // key frame at or before llFrom (the first key frame when none is) and
    // ends with the last frame at or before llTo; llTo < 0: at the end.
    int64_t llFrom = 0;
    int64_t llTo = -1;
    // The range also ends before the first frame stamped after this, in
    // file order (a wall-clock time).
    int64_t llToStamp = INT64_MAX;
    bool bReplace = false; // an existing output is replaced only when set
};

struct SExportReport {
    int64_t llStart = 0;  // time of the key frame the range starts at
    int64_t llLength = 0; // of the picture written, microseconds
    int64_t nFrames = 0;
    int64_t llSoundSamples = 0; // 8000 a second
    int64_t nDamaged = 0;       // chunks passed over because they cannot be used
    int64_t llFirstStamp = 0;   // the stamps of the first and the last frame written
    int64_t llLastStamp = 0;
    bool bCancelled = false;
    std::string strError; // why the export failed; empty on success
};

// Called now and then with the share of the recording read, 0 to 1, on the
// thread that exports; returning false cancels the export.
using ExportProgress = std::function<bool(double)>;

// The container for an output's name ("mp4", "matroska" or "mov" in FFmpeg's
// names), or null when its ending is none of .mp4, .mkv and .mov.
const char* ExportContainer(const std::string& strOutput);

// Writes the export under a temporary name beside the output and renames it
// at the end; on failure or cancel nothing is left. True on success; the
// report says what was written, or why not.
bool ExportRecording(const SExportRequest& request, const ExportProgress& progress,
                     SExportReport* pReport);
