#pragma once

#include "h264_sps.h"
#include "json_output.h"

#include <cstdint>
#include <string>

// What a recording's stream-0 video is: the picture size, profile and level
// of its first key frame's sequence parameter set, the frame rate its stamps
// give, and whether it has B-frames (any slice of type B).
class CStreamProfile {
public:
    // One video chunk of stream 0: its coded bytes (Annex B) and its stamp.
    void Take(const uint8_t* pBody, int nSize, int64_t llTime);

    bool HasSps() const { return m_bHasSps; }
    const SH264Sps& Sps() const { return m_Sps; }
    // Frames per second over the stamps' span (stamps in any order); 0 with
    // fewer than two frames or no span.
    double FrameRate() const;
    // The mean step between the stamps, microseconds; 0 when FrameRate is.
    int64_t FrameInterval() const;
    bool HasBFrames() const { return m_bBFrames; }
    // "4.1", or "1b" for level 11 marked as 1b in Baseline and Main.
    std::string Level() const;

    // The text report's lines, and the members of the JSON report.
    std::string TextLines() const;
    void PutJson(JsonObject* pObject) const;

private:
    bool m_bHasSps = false;
    SH264Sps m_Sps;
    bool m_bBFrames = false;
    int64_t m_nFrames = 0;
    int64_t m_llMinTime = 0;
    int64_t m_llMaxTime = 0;
};
