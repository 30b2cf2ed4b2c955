#include "stream/h264_clean_start.h"

namespace {

// nal_unit_type, the low five bits of a NAL unit's first byte.
constexpr uint8_t kNalTypeMask = 0x1f;
constexpr uint8_t kNalSlice = 1;
constexpr uint8_t kNalIdrSlice = 5;

} // namespace

bool StartsAtIdr(const uint8_t* pData, int nSize) {
    // Each NAL unit follows a start code 00 00 01 (a fourth leading zero
    // belongs to the code as well).
    for (int i = 0; i + 3 < nSize; ++i) {
        if (pData[i] != 0 || pData[i + 1] != 0 || pData[i + 2] != 1)
            continue;
        const uint8_t type = pData[i + 3] & kNalTypeMask;
        if (type >= kNalSlice && type <= kNalIdrSlice)
            return type == kNalIdrSlice;
        i += 2;
    }
    return false;
}
