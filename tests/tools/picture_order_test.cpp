// Picture order counts read from hand-made H.264 parameter sets and slice
// headers: the wrap of pic_order_cnt_lsb, decode order, refusals and damage.
#include "nal_writer.h"
#include "picture_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using kavtest::CNalWriter;

// A baseline sequence parameter set with 4-bit frame numbers and, for order
// count type 0, 4-bit pic_order_cnt_lsb; then the picture parameter set.
std::vector<uint8_t> Sets(int nOrderType) {
    CNalWriter sps;
    sps.Bits(66, 8);
    sps.Bits(0, 8);
    sps.Bits(30, 8);
    sps.Ue(0); // id
    sps.Ue(0); // log2_max_frame_num - 4
    sps.Ue(uint32_t(nOrderType));
    if (nOrderType == 0) {
        sps.Ue(0); // log2_max_pic_order_cnt_lsb - 4
    } else if (nOrderType == 1) {
        sps.Bit(0);
        sps.Ue(0); // offset_for_non_ref_pic, se(0)
        sps.Ue(0);
        sps.Ue(0);
    }
    sps.Ue(2); // reference frames
    sps.Bit(0);
    sps.Ue(19); // 320x240
    sps.Ue(14);
    sps.Bit(1); // frames only
    CNalWriter pps;
    pps.Ue(0);
    pps.Ue(0);
    std::vector<uint8_t> out = sps.Unit(3, 7);
    const std::vector<uint8_t> p = pps.Unit(3, 8);
    out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> Slice(bool bIdr, bool bReference, uint32_t nFrameNum, uint32_t nLsb) {
    CNalWriter slice;
    slice.Ue(0);                             // first macroblock
    slice.Ue(bIdr ? 7 : bReference ? 5 : 6); // I, P or B
    slice.Ue(0);                             // picture parameter set
    slice.Bits(nFrameNum, 4);
    if (bIdr)
        slice.Ue(0);
    slice.Bits(nLsb, 4);
    slice.Bits(0xAAAA, 16); // the rest of the slice
    return slice.Unit(bReference ? 2 : 0, bIdr ? 5 : 1);
}

std::vector<uint8_t> Joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct SPicture {
    bool bIdr;
    bool bReference;
    uint32_t nLsb;
    int64_t llCount; // expected
};

TEST(PictureOrder, LsbWrapsAcrossReferencePicturesAndRestartsAtIdr) {
    // 4-bit lsb: the counts pass 16 twice; non-reference B pictures do not
    // move the reference point.
    const SPicture pictures[] = {
        {true, true, 0, 0},     {false, true, 6, 6},   {false, false, 2, 2},
        {false, false, 4, 4},   {false, true, 12, 12}, {false, false, 8, 8},
        {false, false, 10, 10}, {false, true, 2, 18},  {false, false, 14, 14},
        {false, false, 0, 16},  {false, true, 8, 24},  {false, false, 4, 20},
        {true, true, 4, 4},     {false, true, 10, 10}, {false, false, 6, 6},
    };
    CPictureOrder order;
    uint32_t frameNum = 0;
    for (const SPicture& p : pictures) {
        frameNum = p.bIdr ? 0 : frameNum + (p.bReference ? 1 : 0);
        std::vector<uint8_t> unit = Slice(p.bIdr, p.bReference, frameNum & 15, p.nLsb);
        if (p.bIdr)
            unit = Joined(Sets(0), unit);
        ASSERT_EQ(order.Take(unit.data(), unit.size()), PictureOrderResult::Picture);
        EXPECT_EQ(order.Count(), p.llCount) << "lsb " << p.nLsb;
        EXPECT_EQ(order.Idr(), p.bIdr);
    }
}

TEST(PictureOrder, TypeTwoIsDecodeOrderAndTypeOneIsRefused) {
    CPictureOrder decodeOrder;
    for (int i = 0; i < 6; ++i) {
        const bool idr = i % 3 == 0;
        // Type 2 has no lsb field; the bits that follow are the slice's own.
        std::vector<uint8_t> unit = Slice(idr, true, uint32_t(i % 3), 0);
        if (idr)
            unit = Joined(Sets(2), unit);
        ASSERT_EQ(decodeOrder.Take(unit.data(), unit.size()), PictureOrderResult::Picture);
        EXPECT_EQ(decodeOrder.Count(), i % 3);
    }
    CPictureOrder typeOne;
    const std::vector<uint8_t> unit = Joined(Sets(1), Slice(true, true, 0, 0));
    EXPECT_EQ(typeOne.Take(unit.data(), unit.size()), PictureOrderResult::Unordered);
    EXPECT_NE(typeOne.Error().find("type 1"), std::string::npos) << typeOne.Error();
}

TEST(PictureOrder, SlicesWithoutTheirSetsOrCutShortAreDamaged) {
    CPictureOrder order;
    const std::vector<uint8_t> orphan = Slice(true, true, 0, 0);
    EXPECT_EQ(order.Take(orphan.data(), orphan.size()), PictureOrderResult::Damaged);
    const std::vector<uint8_t> setsOnly = Sets(0);
    EXPECT_EQ(order.Take(setsOnly.data(), setsOnly.size()), PictureOrderResult::Damaged);
    // The sets stay known: a slice of their stream is a picture, one cut
    // within its header is not.
    const std::vector<uint8_t> slice = Slice(true, true, 0, 5);
    EXPECT_EQ(order.Take(slice.data(), slice.size()), PictureOrderResult::Picture);
    EXPECT_EQ(order.Count(), 5);
    EXPECT_EQ(order.Take(slice.data(), 7), PictureOrderResult::Damaged);
}

} // namespace
