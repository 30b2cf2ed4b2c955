#pragma once

#include "test_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kavtest {

// A recording made by kavmux from an H.264 clip that ffmpeg encoded from its
// testsrc2 pattern, with the fingerprint of every picture as ffmpeg decodes
// the same clip, in UYVY at the height the player shows it.
struct Clip {
    std::string path;
    int width = 0;
    int height = 0;
    int frames = 0;
    std::vector<uint64_t> pictures;
};

struct ClipSpec {
    int width = 352;
    int height = 288;
    int frames = 25;
    double fps = 25;
    int keyint = 25;
    int64_t timeOffset = 0; // microseconds added to every stamp
    bool audio = false;
    int qp = -1; // fixed quantiser (0 to 51) for large frames; -1: x264's default quality
    std::string source = "testsrc2"; // an ffmpeg lavfi video source, e.g. "color=c=blue"
    int kbps = 0;         // constant bitrate (filler data makes it up); 0: quality decides
    int bframes = 0;      // B-frames between references (stamps then go back and forth)
    bool pictures = true; // fingerprint every picture (ffmpeg decodes the clip once more)
    // libx264's own options (-x264-params; not with kbps), e.g. "b-pyramid=none"
    // or "intra-refresh=1".
    std::string x264 = "";
};

Clip MakeClip(const TempDir& dir, const ClipSpec& spec, const std::string& name = "clip");

// One recording of the clips one after the other, each an H.264 stream that
// starts with a key frame and its own parameter sets, so that the picture
// size may change where one ends (as when a camera's resolution is changed
// while it records); no sound. The fingerprints run over all the parts; the
// size is the last part's.
Clip MakeJoinedClip(const TempDir& dir, const std::vector<ClipSpec>& parts,
                    const std::string& name = "joined");
// Where MakeJoinedClip left the H.264 stream of part nPart.
std::string PartStream(const TempDir& dir, const std::string& name, int nPart);

// What a camera records: 704 x 576 at a constant bitrate, a key frame a
// second, with sound; no fingerprints.
ClipSpec CameraClip(double fps, int kbps, int seconds);

// Fingerprint of a shown UYVY picture.
uint64_t PictureHash(const uint8_t* picture, size_t bytes);

} // namespace kavtest
