#pragma once

#include "h264_sps.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The picture order count of each picture of an H.264 stream, read from its
// sequence and picture parameter sets and the header of each picture's first
// slice, so that pictures stored in decode order can be put in the order in
// which they are shown. Only the fields that this needs are read.

// What Take made of an access unit.
enum class PictureOrderResult {
    Picture,   // a picture: Count() and Idr() tell where it stands
    Damaged,   // no slice whose header can be read, or one whose sets are missing
    Unordered, // a stream whose order is not worked out here: Error() says why
};

// Counts the pictures of one stream, taken in decode order. Counts compare
// only between pictures from one IDR picture to the next: smaller is shown
// earlier. Picture order count type 0 (pic_order_cnt_lsb with its wrap) and
// type 2 (shown in decode order) are worked out; type 1 is refused.
class CPictureOrder {
public:
    CPictureOrder();

    // Reads the parameter sets the Annex B access unit carries and the header
    // of its first slice.
    PictureOrderResult Take(const uint8_t* pUnit, size_t nSize);

    int64_t Count() const { return m_llCount; }
    bool Idr() const { return m_bIdr; }
    // The reorder depth of the sequence the last picture belongs to.
    int ReorderDepth() const { return m_nReorderDepth; }
    const std::string& Error() const { return m_Error; }

private:
    static constexpr int kSequences = 32;
    static constexpr int kPictureSets = 256;

    void TakePictureSet(const uint8_t* pNal, size_t nSize);
    PictureOrderResult TakeSlice(const uint8_t* pNal, size_t nSize, int nType, int nRefIdc);

    SH264Sps m_Sequences[kSequences];
    bool m_bKnown[kSequences] = {};
    int16_t m_PictureSets[kPictureSets]; // the sequence each refers to; -1 unknown
    int64_t m_llPrevMsb = 0;             // of the last reference picture, for type 0
    int64_t m_llPrevLsb = 0;
    int64_t m_llDecoded = 0; // pictures since the last IDR picture, for type 2
    int64_t m_llCount = 0;
    bool m_bIdr = false;
    int m_nReorderDepth = 0;
    std::string m_Error;
};
