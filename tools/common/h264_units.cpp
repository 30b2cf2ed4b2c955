#include "h264_units.h"

#include <cstring>

namespace {

constexpr int kNalSlice = 1; // 2 to 4: the partitions of such a slice
constexpr int kNalLastPartition = 4;
constexpr int kNalIdrSlice = 5;

} // namespace

size_t NextStartCode(const uint8_t* p, size_t from, size_t nSize) {
    while (from + 3 <= nSize) {
        const void* one = std::memchr(p + from + 2, 1, nSize - from - 2);
        if (!one)
            return nSize;
        const size_t i = size_t(static_cast<const uint8_t*>(one) - p);
        if (p[i - 1] == 0 && p[i - 2] == 0)
            return i - 2;
        from = i - 1;
    }
    return nSize;
}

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

size_t ToLengthPrefixed(const uint8_t* pUnit, size_t nSize, uint8_t* pOut) {
    size_t out = 0;
    size_t start = NextStartCode(pUnit, 0, nSize);
    while (start < nSize) {
        const size_t body = start + 3;
        const size_t next = NextStartCode(pUnit, body, nSize);
        size_t end = next;
        while (next < nSize && end > body && pUnit[end - 1] == 0)
            --end;
        if (end > body) {
            const size_t length = end - body;
            pOut[out] = uint8_t(length >> 24);
            pOut[out + 1] = uint8_t(length >> 16);
            pOut[out + 2] = uint8_t(length >> 8);
            pOut[out + 3] = uint8_t(length);
            std::memcpy(pOut + out + 4, pUnit + body, length);
            out += 4 + length;
        }
        start = next;
    }
    return out;
}
