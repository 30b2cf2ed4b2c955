#include "h264_sps.h"

#include "h264_rbsp.h"

namespace {

bool HasChromaInfo(int nProfileIdc) {
    switch (nProfileIdc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    default:
        return false;
    }
}

void SkipScalingList(CRbspReader& r, int nSize) {
    int nLast = 8, nNext = 8;
    for (int j = 0; j < nSize && !r.Failed(); ++j) {
        if (nNext != 0)
            nNext = (nLast + r.Se() + 256) % 256;
        nLast = nNext == 0 ? nLast : nNext;
    }
}

// Largest picture side in macroblocks taken as plausible (16384 pixels).
constexpr uint32_t kMaxMbs = 1024;

} // namespace

bool ParseH264Sps(const uint8_t* pNal, size_t nLen, SH264Sps* pSps) {
    if (nLen < 4 || (pNal[0] & 0x1f) != 7)
        return false;
    CRbspReader r(pNal + 1, nLen - 1);
    SH264Sps sps;
    sps.nProfileIdc = int(r.Bits(8));
    sps.nConstraintFlags = int(r.Bits(8));
    sps.nLevelIdc = int(r.Bits(8));
    const uint32_t nSpsId = r.Ue();
    if (nSpsId > 31)
        return false;
    sps.nSpsId = int(nSpsId);
    if (HasChromaInfo(sps.nProfileIdc)) {
        const uint32_t nChroma = r.Ue();
        if (nChroma > 3)
            return false;
        sps.nChromaFormatIdc = int(nChroma);
        if (nChroma == 3)
            sps.bSeparatePlanes = r.Bit() != 0;
        if (r.Ue() > 6 || r.Ue() > 6) // bit depths of luma and chroma, less 8
            return false;
        r.Bit(); // qpprime_y_zero_transform_bypass_flag
        if (r.Bit()) {
            const int nLists = nChroma != 3 ? 8 : 12;
            for (int i = 0; i < nLists && !r.Failed(); ++i)
                if (r.Bit())
                    SkipScalingList(r, i < 6 ? 16 : 64);
        }
    }
    const uint32_t nFrameNumMinus4 = r.Ue(); // log2_max_frame_num_minus4
    if (nFrameNumMinus4 > 12)
        return false;
    sps.nFrameNumBits = int(nFrameNumMinus4) + 4;
    const uint32_t nPocType = r.Ue();
    sps.nPocType = int(nPocType);
    if (nPocType == 0) {
        const uint32_t nPocLsbMinus4 = r.Ue();
        if (nPocLsbMinus4 > 12)
            return false;
        sps.nPocLsbBits = int(nPocLsbMinus4) + 4;
    } else if (nPocType == 1) {
        r.Bit();
        r.Se();
        r.Se();
        const uint32_t nCycle = r.Ue();
        if (nCycle > 255)
            return false;
        for (uint32_t i = 0; i < nCycle && !r.Failed(); ++i)
            r.Se();
    } else if (nPocType != 2) {
        return false;
    }
    r.Ue();  // max_num_ref_frames
    r.Bit(); // gaps_in_frame_num_value_allowed_flag
    const uint32_t nWidthMbs = r.Ue() + 1;
    const uint32_t nHeightMapUnits = r.Ue() + 1;
    sps.bFrameMbsOnly = r.Bit() != 0;
    if (!sps.bFrameMbsOnly)
        r.Bit(); // mb_adaptive_frame_field_flag
    r.Bit();     // direct_8x8_inference_flag
    const uint32_t nFrameHeightMbs = (sps.bFrameMbsOnly ? 1 : 2) * nHeightMapUnits;
    if (r.Failed() || nWidthMbs > kMaxMbs || nFrameHeightMbs > kMaxMbs)
        return false;
    int64_t nWidth = int64_t(nWidthMbs) * 16;
    int64_t nHeight = int64_t(nFrameHeightMbs) * 16;
    if (r.Bit()) {
        const int nChromaArray = sps.bSeparatePlanes ? 0 : sps.nChromaFormatIdc;
        const int nSubWidth = nChromaArray == 1 || nChromaArray == 2 ? 2 : 1;
        const int nSubHeight = nChromaArray == 1 ? 2 : 1;
        const int64_t nCropX = nChromaArray == 0 ? 1 : nSubWidth;
        const int64_t nCropY = (nChromaArray == 0 ? 1 : nSubHeight) * (sps.bFrameMbsOnly ? 1 : 2);
        const int64_t nLeft = r.Ue(), nRight = r.Ue(), nTop = r.Ue(), nBottom = r.Ue();
        nWidth -= nCropX * (nLeft + nRight);
        nHeight -= nCropY * (nTop + nBottom);
    }
    if (r.Failed() || nWidth <= 0 || nHeight <= 0)
        return false;
    sps.nWidth = int(nWidth);
    sps.nHeight = int(nHeight);
    *pSps = sps;
    return true;
}

bool FindH264Sps(const uint8_t* pBytes, size_t nLen, SH264Sps* pSps) {
    for (CAnnexBUnits units(pBytes, nLen); units.Next();)
        if (units.Type() == 7 &&
            ParseH264Sps(pBytes + units.Header(), units.End() - units.Header(), pSps))
            return true;
    return false;
}

int H264SliceType(const uint8_t* pNal, size_t nLen) {
    const int type = nLen > 1 ? pNal[0] & 0x1f : 0;
    if (type != 1 && type != 5)
        return -1;
    CRbspReader r(pNal + 1, nLen - 1);
    r.Ue(); // first_mb_in_slice
    const uint32_t nSliceType = r.Ue();
    if (r.Failed() || nSliceType > 9)
        return -1;
    return int(nSliceType % 5);
}

const char* H264ProfileName(const SH264Sps& sps) {
    const bool bSet1 = (sps.nConstraintFlags & 0x40) != 0;
    const bool bSet3 = (sps.nConstraintFlags & 0x10) != 0;
    switch (sps.nProfileIdc) {
    case 66:
        return bSet1 ? "Constrained Baseline" : "Baseline";
    case 77:
        return "Main";
    case 88:
        return "Extended";
    case 100:
        return "High";
    case 110:
        return bSet3 ? "High 10 Intra" : "High 10";
    case 122:
        return bSet3 ? "High 4:2:2 Intra" : "High 4:2:2";
    case 244:
        return bSet3 ? "High 4:4:4 Intra" : "High 4:4:4 Predictive";
    case 44:
        return "CAVLC 4:4:4 Intra";
    default:
        return "Unknown";
    }
}
