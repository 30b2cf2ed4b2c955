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
