#include "h264_units.h"

#include "annexb_units.h"

#include <cstring>

bool IsAnnexBUnit(const uint8_t* pUnit, size_t nSize) {
    size_t lead = 0;
    while (lead < nSize && lead < 3 && pUnit[lead] == 0)
        ++lead;
    return lead >= 2 && lead + 1 < nSize && pUnit[lead] == 1 && (pUnit[lead + 1] & 0x80) == 0;
}

bool IsIdrUnit(const uint8_t* pUnit, size_t nSize) {
    // The slices of one picture are all IDR or all not, so the first slice
    // decides; the units in front of it (sets, SEI) are short.
    for (CAnnexBUnits units(pUnit, nSize); units.Next();) {
        const int type = units.Type();
        if (type == kNalIdrSlice)
            return true;
        if (type >= kNalSlice && type <= kNalLastPartition)
            return false;
    }
    return false;
}

size_t ToLengthPrefixed(const uint8_t* pUnit, size_t nSize, uint8_t* pOut) {
    size_t out = 0;
    for (CAnnexBUnits units(pUnit, nSize); units.Next();) {
        const size_t body = units.Header();
        const size_t end = units.End();
        if (end == body)
            continue;
        const size_t length = end - body;
        pOut[out] = uint8_t(length >> 24);
        pOut[out + 1] = uint8_t(length >> 16);
        pOut[out + 2] = uint8_t(length >> 8);
        pOut[out + 3] = uint8_t(length);
        std::memcpy(pOut + out + 4, pUnit + body, length);
        out += 4 + length;
    }
    return out;
}
