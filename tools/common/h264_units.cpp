#include "h264_units.h"

#include <cstring>

namespace {

constexpr int kNalSlice = 1; // 2 to 4: the partitions of such a slice
constexpr int kNalLastPartition = 4;
constexpr int kNalIdrSlice = 5;

} // namespace

bool IsAnnexBUnit(const uint8_t* pUnit, size_t nSize) {
    size_t lead = 0;
    while (lead < nSize && lead < 3 && pUnit[lead] == 0)
        ++lead;
    return lead >= 2 && lead + 1 < nSize && pUnit[lead] == 1 && (pUnit[lead + 1] & 0x80) == 0;
}

bool IsIdrUnit(const uint8_t* pUnit, size_t nSize) {
    // The slices of one picture are all IDR or all not, so the first slice
    // decides; the units in front of it (sets, SEI) are short.
    size_t from = 2;
    while (from + 1 < nSize) {
        const void* one = std::memchr(pUnit + from, 1, nSize - 1 - from);
        if (!one)
            return false;
        const size_t i = size_t(static_cast<const uint8_t*>(one) - pUnit);
        if (pUnit[i - 1] == 0 && pUnit[i - 2] == 0) {
            const int type = pUnit[i + 1] & 0x1F;
            if (type == kNalIdrSlice)
                return true;
            if (type >= kNalSlice && type <= kNalLastPartition)
                return false;
        }
        from = i + 1;
    }
    return false;
}
