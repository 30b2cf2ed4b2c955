#pragma once

#include <cstdint>

// Whether the coded frame in pData (Annex B bytes) starts a stream that
// decodes on its own: its first slice is an IDR slice. A key frame that is
// only a recovery point (periodic intra refresh) is not: its pictures need
// those of the frames before it until the refresh is complete.
bool StartsAtIdr(const uint8_t* pData, int nSize);

// The recovery_frame_cnt of the recovery point that the coded frame in pData
// (Annex B bytes) announces in its SEI, before its first slice: decoded from
// this frame on, the pictures from that many frames later on are right. -1
// when it announces none.
int RecoveryFrameCount(const uint8_t* pData, int nSize);
