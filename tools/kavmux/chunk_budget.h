#pragma once

#include "stream/chunk_format.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct AVCodecContext;

// How large a frame a recording may hold for the player to read it whole
// every time, and what kavmux does about larger ones: H.264 input whose
// frames would not fit is encoded anew with a bitrate cap, and a frame that
// still does not fit stops kavmux with the reason.

// The largest coded frame (parameter sets included) of a video chunk the
// player never loses.
constexpr size_t kMaxSafeFrame = kMaxSafeVideoChunk - kVideoHeaderSize;

// The largest video packet of a regular file's video stream `nStream`,
// read without decoding; -1 when it cannot be read twice (a pipe) or fails.
int64_t LargestVideoPacket(const std::string& input, int nStream);

// Whether copying frames of nLargest bytes (plus parameter sets that kavmux
// puts in front of each key frame) could make a chunk the player loses.
bool CopyWouldOverflow(int64_t nLargest);

// Caps libx264's frames far enough below kMaxSafeFrame (a VBV buffer of
// that size and a matching maximum rate for the frame rate): set before
// the encoder is opened.
void CapEncoder(AVCodecContext* pEncoder, double dFrameRate);

// The message for a frame that does not fit.
std::string OversizedFrameError(size_t nSize, int64_t nFrame, bool bCopied);
