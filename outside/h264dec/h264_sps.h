#pragma once

#include "annexb_units.h"

#include <cstddef>
#include <cstdint>

// What an H.264 sequence parameter set says of the pictures that follow it,
// read from the NAL unit's own bytes (emulation prevention bytes skipped).
struct SH264Sps {
    int nProfileIdc = 0;
    int nConstraintFlags = 0; // constraint_set0..5 in bits 7..2
    int nLevelIdc = 0;
    int nSpsId = 0;
    int nChromaFormatIdc = 1;
    bool bSeparatePlanes = false; // separate_colour_plane_flag
    bool bFrameMbsOnly = true;
    int nFrameNumBits = 4; // log2_max_frame_num
    int nPocType = 0;      // pic_order_cnt_type, 0 to 2
    int nPocLsbBits = 4;   // log2_max_pic_order_cnt_lsb, for type 0
    int nWidth = 0;        // after frame cropping
    int nHeight = 0;
    // The most pictures that may come before a picture in decode order and
    // after it in presentation order: max_num_reorder_frames where the VUI
    // gives it, else the level's picture buffer size in frames.
    int nReorderDepth = 0;
};

// Parses the SPS NAL unit at pNal (its header byte first, kNalSequence): true with
// *pSps filled, false for another unit, a truncated or inconsistent one.
bool ParseH264Sps(const uint8_t* pNal, size_t nLen, SH264Sps* pSps);

// The first SPS of Annex B bytes (00 00 01 start codes): true when one parsed.
bool FindH264Sps(const uint8_t* pBytes, size_t nLen, SH264Sps* pSps);

// slice_type of the slice NAL unit at pNal (types 1 and 5) reduced to 0..4
// (0 P, 1 B, 2 I, 3 SP, 4 SI), or -1 for another unit or a damaged header.
int H264SliceType(const uint8_t* pNal, size_t nLen);

// "High", "Main", "Constrained Baseline" ...; "Unknown" for other profiles.
const char* H264ProfileName(const SH264Sps& sps);
