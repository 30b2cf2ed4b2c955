#pragma once

#include <cstddef>
#include <cstdint>

// What the NAL unit headers of an Annex B access unit say, found without
// copying or allocating.

// True when the bytes begin with a start code (00 00 01 or 00 00 00 01)
// followed by a NAL unit header whose forbidden bit is clear.
bool IsAnnexBUnit(const uint8_t* pUnit, size_t nSize);

// True when the access unit holds a slice of an IDR picture, from which
// decoding can start.
bool IsIdrUnit(const uint8_t* pUnit, size_t nSize);

// The most bytes ToLengthPrefixed writes for an access unit of nSize bytes:
// each NAL unit (at least 4 bytes with its start code) grows by at most one.
inline size_t LengthPrefixedBound(size_t nSize) {
    return nSize + nSize / 4 + 4;
}

// Writes the access unit's NAL units to pOut as MP4 and Matroska hold them,
// each behind its length as a 4-byte big-endian number instead of a start
// code; zero bytes in front of a start code are left out. Returns the bytes
// written; pOut has room for LengthPrefixedBound(nSize).
size_t ToLengthPrefixed(const uint8_t* pUnit, size_t nSize, uint8_t* pOut);
