#include "stream_profile.h"

#include "base/stamp_math.h"

#include <cmath>
#include <cstdio>

void CStreamProfile::Take(const uint8_t* pBody, int nSize, int64_t llTime) {
    if (m_nFrames++ == 0) {
        m_llMinTime = m_llMaxTime = llTime;
    } else {
        m_llMinTime = llTime < m_llMinTime ? llTime : m_llMinTime;
        m_llMaxTime = llTime > m_llMaxTime ? llTime : m_llMaxTime;
    }
    const size_t n = nSize > 0 ? size_t(nSize) : 0;
    bool bKey = false;
    SH264Sps sps;
    bool bSps = false;
    for (CAnnexBUnits units(pBody, n); units.Next();) {
        const size_t nal = units.Header();
        const int type = units.Type();
        bKey = bKey || type == 5;
        if (type == 7 && !bSps)
            bSps = ParseH264Sps(pBody + nal, units.End() - nal, &sps);
        // A slice header lies at the slice's front: its end is not searched for.
        if (!m_bBFrames && H264SliceType(pBody + nal, n - nal) == 1)
            m_bBFrames = true;
    }
    if (!m_bHasSps && bKey && bSps) {
        m_bHasSps = true;
        m_Sps = sps;
    }
}

double CStreamProfile::FrameRate() const {
    if (m_nFrames < 2 || m_llMaxTime <= m_llMinTime)
        return 0;
    return double(m_nFrames - 1) * 1e6 / double(StampDiff(m_llMaxTime, m_llMinTime));
}

int64_t CStreamProfile::FrameInterval() const {
    if (FrameRate() == 0)
        return 0;
    return StampDiff(m_llMaxTime, m_llMinTime) / (m_nFrames - 1);
}

std::string CStreamProfile::Level() const {
    if (!m_bHasSps)
        return "";
    const bool bLevel1b = m_Sps.nLevelIdc == 11 && (m_Sps.nConstraintFlags & 0x10) &&
                          (m_Sps.nProfileIdc == 66 || m_Sps.nProfileIdc == 77);
    if (bLevel1b || m_Sps.nLevelIdc == 9)
        return "1b";
    char text[16];
    if (m_Sps.nLevelIdc % 10)
        std::snprintf(text, sizeof text, "%d.%d", m_Sps.nLevelIdc / 10, m_Sps.nLevelIdc % 10);
    else
        std::snprintf(text, sizeof text, "%d", m_Sps.nLevelIdc / 10);
    return text;
}

std::string CStreamProfile::TextLines() const {
    char text[256];
    std::string out;
    if (m_bHasSps) {
        std::snprintf(text, sizeof text, "picture          %dx%d%s, %s profile, level %s\n",
                      m_Sps.nWidth, m_Sps.nHeight, m_Sps.bFrameMbsOnly ? "" : " (interlaced)",
                      H264ProfileName(m_Sps), Level().c_str());
        out += text;
    } else {
        out += "picture          unknown (no key frame with a sequence parameter set)\n";
    }
    std::snprintf(text, sizeof text, "frame rate       %.3f fps (from the stamps)\n", FrameRate());
    out += text;
    out += m_bBFrames ? "B-frames         yes\n" : "B-frames         no\n";
    return out;
}

void CStreamProfile::PutJson(JsonObject* pObject) const {
    JsonObject& o = *pObject;
    const JsonObject unknown; // null
    o["picture_width"] = m_bHasSps ? JsonObject(m_Sps.nWidth) : unknown;
    o["picture_height"] = m_bHasSps ? JsonObject(m_Sps.nHeight) : unknown;
    o["interlaced"] = m_bHasSps ? JsonObject(!m_Sps.bFrameMbsOnly) : unknown;
    o["profile"] = m_bHasSps ? JsonObject(H264ProfileName(m_Sps)) : unknown;
    o["profile_idc"] = m_bHasSps ? JsonObject(m_Sps.nProfileIdc) : unknown;
    o["level"] = m_bHasSps ? JsonObject(Level()) : unknown;
    // To the thousandth, as the text has it.
    o["frame_rate"] = std::round(FrameRate() * 1000) / 1000;
    o["b_frames"] = m_bBFrames;
}
