#include "h264_sps.h"

#include "h264_rbsp.h"

#include <iterator>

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

// The most frames a decoded picture buffer holds, whatever the level.
constexpr int kMaxDpbFrames = 16;
// aspect_ratio_idc of a ratio given as two numbers.
constexpr uint32_t kExtendedSar = 255;

void SkipHrd(CRbspReader& r) {
    const uint32_t nCpbs = r.Ue() + 1;
    r.Bits(8); // bit_rate_scale, cpb_size_scale
    for (uint32_t i = 0; i < nCpbs && i < 32 && !r.Failed(); ++i) {
        r.Ue();  // bit_rate_value_minus1
        r.Ue();  // cpb_size_value_minus1
        r.Bit(); // cbr_flag
    }
    r.Bits(20); // four delay and offset lengths of 5 bits
}

// max_num_reorder_frames of the VUI's bitstream restriction, or -1 when the
// VUI does not say.
int VuiReorderFrames(CRbspReader& r) {
    if (r.Bit()) { // aspect_ratio_info_present_flag
        if (r.Bits(8) == kExtendedSar)
            r.Bits(32);
    }
    if (r.Bit()) // overscan_info_present_flag
        r.Bit();
    if (r.Bit()) { // video_signal_type_present_flag
        r.Bits(4);
        if (r.Bit())
            r.Bits(24); // primaries, transfer, matrix
    }
    if (r.Bit()) { // chroma_loc_info_present_flag
        r.Ue();
        r.Ue();
    }
    if (r.Bit()) {  // timing_info_present_flag
        r.Bits(32); // num_units_in_tick
        r.Bits(32); // time_scale
        r.Bit();    // fixed_frame_rate_flag
    }
    const bool bNalHrd = r.Bit() != 0;
    if (bNalHrd)
        SkipHrd(r);
    const bool bVclHrd = r.Bit() != 0;
    if (bVclHrd)
        SkipHrd(r);
    if (bNalHrd || bVclHrd)
        r.Bit();                // low_delay_hrd_flag
    r.Bit();                    // pic_struct_present_flag
    if (!r.Bit() || r.Failed()) // bitstream_restriction_flag
        return -1;
    r.Bit(); // motion_vectors_over_pic_boundaries_flag
    for (int i = 0; i < 4; ++i)
        r.Ue(); // bytes and bits limits, motion vector lengths
    const uint32_t nReorder = r.Ue();
    const uint32_t nBuffering = r.Ue(); // max_dec_frame_buffering, at least the reorder depth
    if (r.Failed() || nReorder > nBuffering || nBuffering > uint32_t(kMaxDpbFrames))
        return -1;
    return int(nReorder);
}

// MaxDpbMbs of the level's limits; level 1b is level 11 with constraint_set3
// in the Baseline, Main and Extended profiles.
int64_t MaxDpbMbs(const SH264Sps& sps) {
    const bool bLevel1b = sps.nLevelIdc == 11 && (sps.nConstraintFlags & 0x10) &&
                          (sps.nProfileIdc == 66 || sps.nProfileIdc == 77 || sps.nProfileIdc == 88);
    if (sps.nLevelIdc == 9 || bLevel1b)
        return 396;
    static constexpr struct {
        int nLevel;
        int64_t llMbs;
    } kLevels[] = {{10, 396},    {11, 900},    {12, 2376},   {13, 2376},   {20, 2376},
                   {21, 4752},   {22, 8100},   {30, 8100},   {31, 18000},  {32, 20480},
                   {40, 32768},  {41, 32768},  {42, 34816},  {50, 110400}, {51, 184320},
                   {52, 184320}, {60, 696320}, {61, 696320}, {62, 696320}};
    for (const auto& level : kLevels)
        if (sps.nLevelIdc <= level.nLevel)
            return level.llMbs;
    return kLevels[std::size(kLevels) - 1].llMbs;
}

int LevelDpbFrames(const SH264Sps& sps, int64_t llFrameMbs) {
    const int64_t llFrames = MaxDpbMbs(sps) / llFrameMbs;
    return int(llFrames < kMaxDpbFrames ? llFrames : kMaxDpbFrames);
}

} // namespace

bool ParseH264Sps(const uint8_t* pNal, size_t nLen, SH264Sps* pSps) {
    if (nLen < 4 || (pNal[0] & 0x1f) != kNalSequence)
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
    // A VUI cut short or inconsistent says nothing: the level's limit holds.
    const int nVuiReorder = r.Bit() ? VuiReorderFrames(r) : -1;
    sps.nReorderDepth = nVuiReorder >= 0 && !r.Failed()
                            ? nVuiReorder
                            : LevelDpbFrames(sps, int64_t(nWidthMbs) * nFrameHeightMbs);
    *pSps = sps;
    return true;
}

bool FindH264Sps(const uint8_t* pBytes, size_t nLen, SH264Sps* pSps) {
    for (CAnnexBUnits units(pBytes, nLen); units.Next();)
        if (units.Type() == kNalSequence &&
            ParseH264Sps(pBytes + units.Header(), units.End() - units.Header(), pSps))
            return true;
    return false;
}

int H264SliceType(const uint8_t* pNal, size_t nLen) {
    const int type = nLen > 1 ? pNal[0] & 0x1f : 0;
    if (type != kNalSlice && type != kNalIdrSlice)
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
