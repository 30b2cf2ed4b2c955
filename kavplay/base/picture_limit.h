#pragma once

// The largest picture the player decodes and shows (4096 x 2304), in 16-pixel
// macroblocks: the decoder's limit, and what the tools measure pictures by.
constexpr int kMaxPictureWidthMb = 256;
constexpr int kMaxPictureHeightMb = 144;
constexpr int kMaxPictureWidth = kMaxPictureWidthMb * 16;
constexpr int kMaxPictureHeight = kMaxPictureHeightMb * 16;
