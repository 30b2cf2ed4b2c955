// The H.264 parameter set reader: hand-made sets that reach every branch
// (scaling lists, both stamp counting kinds, field coding, cropping in each
// chroma format, emulation prevention), damaged sets, and libx264's own.
#include <gtest/gtest.h>

#include "h264_sps.h"
#include "nal_writer.h"
#include "test_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using kavtest::CNalWriter;

struct SpsCase {
    const char* name;
    int profile;
    int chromaFormat; // for profiles with chroma information
    bool scalingLists;
    int pocType;
    bool frameMbsOnly;
    int widthMbs, heightMapUnits;
    int cropLeft, cropRight, cropTop, cropBottom;
    int wantWidth, wantHeight;
    uint32_t refFrames = 4;
    int frameNumBits = 4; // log2_max_frame_num
};

Bytes MakeSps(const SpsCase& c) {
    CNalWriter w;
    w.Bits(uint32_t(c.profile), 8);
    w.Bits(0x40, 8); // constraint_set1
    w.Bits(40, 8);   // level 4.0
    w.Ue(0);         // seq_parameter_set_id
    if (c.profile == 100 || c.profile == 122 || c.profile == 244) {
        w.Ue(uint32_t(c.chromaFormat));
        if (c.chromaFormat == 3)
            w.Bit(0); // separate_colour_plane_flag
        w.Ue(0);
        w.Ue(0);
        w.Bit(0);
        w.Bit(c.scalingLists);
        if (c.scalingLists) {
            const int lists = c.chromaFormat == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                const bool present = i % 3 == 0;
                w.Bit(present);
                if (present)
                    for (int j = 0; j < (i < 6 ? 16 : 64); ++j)
                        w.Se(j == 5 ? -8 : 1); // nextScale 0 after the sixth: list ends early
            }
        }
    }
    w.Ue(uint32_t(c.frameNumBits - 4));
    w.Ue(uint32_t(c.pocType));
    if (c.pocType == 0) {
        w.Ue(2); // log2_max_pic_order_cnt_lsb_minus4
    } else if (c.pocType == 1) {
        w.Bit(0);
        w.Se(-3);
        w.Se(2);
        w.Ue(3);
        for (int i = 0; i < 3; ++i)
            w.Se(i - 1);
    }
    w.Ue(c.refFrames);
    w.Bit(0); // gaps
    w.Ue(uint32_t(c.widthMbs - 1));
    w.Ue(uint32_t(c.heightMapUnits - 1));
    w.Bit(c.frameMbsOnly);
    if (!c.frameMbsOnly)
        w.Bit(1);
    w.Bit(1); // direct_8x8_inference_flag
    const bool crop = c.cropLeft || c.cropRight || c.cropTop || c.cropBottom;
    w.Bit(crop);
    if (crop) {
        w.Ue(uint32_t(c.cropLeft));
        w.Ue(uint32_t(c.cropRight));
        w.Ue(uint32_t(c.cropTop));
        w.Ue(uint32_t(c.cropBottom));
    }
    w.Bit(0); // vui_parameters_present_flag
    return w.Nal(0x67);
}

class SpsCases : public testing::TestWithParam<SpsCase> {};

TEST_P(SpsCases, SizeAndFieldsAreRead) {
    const SpsCase& c = GetParam();
    const Bytes nal = MakeSps(c);
    SH264Sps sps;
    ASSERT_TRUE(ParseH264Sps(nal.data(), nal.size(), &sps));
    EXPECT_EQ(sps.nProfileIdc, c.profile);
    EXPECT_EQ(sps.nConstraintFlags, 0x40);
    EXPECT_EQ(sps.nLevelIdc, 40);
    EXPECT_EQ(sps.bFrameMbsOnly, c.frameMbsOnly);
    EXPECT_FALSE(sps.bSeparatePlanes);
    EXPECT_EQ(sps.nFrameNumBits, c.frameNumBits);
    EXPECT_EQ(sps.nPocType, c.pocType);
    if (c.pocType == 0) {
        EXPECT_EQ(sps.nPocLsbBits, 6);
    }
    EXPECT_EQ(sps.nWidth, c.wantWidth);
    EXPECT_EQ(sps.nHeight, c.wantHeight);
    // Cut anywhere before its last byte (which may hold nothing but the
    // unread VUI flag and the stop bit), it is refused, never read past.
    for (size_t n = 0; n + 2 <= nal.size(); ++n) {
        const Bytes cut(nal.begin(), nal.begin() + long(n));
        SH264Sps partial;
        EXPECT_FALSE(ParseH264Sps(cut.data(), cut.size(), &partial)) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hand, SpsCases,
    testing::Values(
        SpsCase{"Baseline1080p", 66, 1, false, 2, true, 120, 68, 0, 0, 0, 4, 1920, 1080},
        SpsCase{"HighScalingLists", 100, 1, true, 0, true, 80, 45, 0, 0, 0, 0, 1280, 720, 4, 9},
        SpsCase{"HighPocCycleCropAll", 100, 1, false, 1, true, 45, 36, 4, 4, 2, 2, 704, 568},
        // Field coding: map units are field macroblock rows, crop rows count twice.
        SpsCase{"Interlaced576", 77, 1, false, 0, false, 45, 18, 0, 0, 0, 0, 720, 576},
        SpsCase{"InterlacedCropped1080", 100, 1, false, 0, false, 120, 34, 0, 0, 0, 2, 1920, 1080},
        SpsCase{"Chroma422Crop", 122, 2, false, 0, true, 10, 10, 1, 1, 1, 1, 156, 158},
        SpsCase{"Chroma444Lists", 244, 3, true, 2, true, 10, 10, 1, 0, 0, 1, 159, 159},
        SpsCase{"Max4K", 100, 1, false, 0, true, 256, 144, 0, 0, 0, 0, 4096, 2304, 4, 16},
        SpsCase{"OneMacroblock", 66, 1, false, 0, true, 1, 1, 0, 0, 0, 0, 16, 16}),
    [](const testing::TestParamInfo<SpsCase>& info) { return std::string(info.param.name); });

// Each unit's start (a zero in front of 00 00 01 included), header byte and
// end (zeros in front of the next start code left out, those at the very end
// kept), also for an empty unit and a start code with nothing after it.
TEST(AnnexBUnits, StartHeaderAndEndOfEveryUnit) {
    struct Unit {
        size_t start, header, end;
        int type;
    };
    const struct {
        Bytes bytes;
        std::vector<Unit> units;
    } cases[] = {
        {{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 0, 0, 1, 0x65, 9, 9, 0, 0},
         {{0, 4, 7, 7}, {7, 10, 12, 8}, {14, 18, 23, 5}}},
        {{0, 0, 1, 0, 0, 1, 0x41, 5}, {{0, 3, 3, 0}, {3, 6, 8, 1}}},
        {{7, 7, 0, 0, 1, 0x06, 0, 0, 1}, {{2, 5, 6, 6}}},
        {{1, 2, 3, 0, 0, 2}, {}},
    };
    for (const auto& c : cases) {
        std::vector<Unit> got;
        for (CAnnexBUnits units(c.bytes.data(), c.bytes.size()); units.Next();)
            got.push_back({units.Start(), units.Header(), units.End(), units.Type()});
        ASSERT_EQ(got.size(), c.units.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, c.units[i].start) << i;
            EXPECT_EQ(got[i].header, c.units[i].header) << i;
            EXPECT_EQ(got[i].end, c.units[i].end) << i;
            EXPECT_EQ(got[i].type, c.units[i].type) << i;
        }
    }
}

// A start code at every place of a slice-like run of bytes (single zeros and
// 00 00 03 escapes, which are no start codes), found from before it, not
// from after it, and not where it reaches past the end given.
TEST(H264Sps, StartCodeSearchFindsEveryPlaceAndNothingElse) {
    Bytes slice(300);
    uint32_t seed = 12345;
    for (size_t i = 0; i < slice.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        slice[i] = uint8_t(1 + (seed >> 16) % 255);
        if (i % 37 == 5)
            slice[i] = 0;
    }
    for (size_t i = 20; i + 3 < slice.size(); i += 41) {
        slice[i] = slice[i + 1] = 0;
        slice[i + 2] = 3;
    }
    EXPECT_EQ(FindH264StartCode(slice.data(), 0, slice.size()), slice.size());
    for (size_t at = 0; at + 3 <= slice.size(); ++at) {
        Bytes bytes = slice;
        bytes[at] = bytes[at + 1] = 0;
        bytes[at + 2] = 1;
        const size_t n = bytes.size();
        EXPECT_EQ(FindH264StartCode(bytes.data(), 0, n), at) << at;
        EXPECT_EQ(FindH264StartCode(bytes.data(), at, n), at) << at;
        EXPECT_EQ(FindH264StartCode(bytes.data(), at + 1, n), n) << at;
        EXPECT_EQ(FindH264StartCode(bytes.data(), 0, at + 2), at + 2) << at;
    }
}

TEST(H264Sps, EmulationPreventionBytesAreSkipped) {
    // 2^24 reference frames: 24 zero bits in a row, so the payload holds
    // 00 00 followed by 00 or 01 and the unit carries an 03 there.
    const Bytes nal =
        MakeSps({"", 66, 1, false, 0, true, 1, 1, 0, 0, 0, 0, 16, 16, uint32_t(1) << 24});
    bool hasEscape = false;
    for (size_t i = 2; i < nal.size(); ++i)
        hasEscape = hasEscape || (nal[i - 2] == 0 && nal[i - 1] == 0 && nal[i] == 3);
    ASSERT_TRUE(hasEscape);
    SH264Sps sps;
    ASSERT_TRUE(ParseH264Sps(nal.data(), nal.size(), &sps));
    EXPECT_EQ(sps.nWidth, 16);
}

TEST(H264Sps, OtherUnitsAndImpossibleSetsAreRefused) {
    SH264Sps sps;
    Bytes pps = MakeSps({"", 66, 1, false, 0, true, 10, 10, 0, 0, 0, 0, 160, 160});
    pps[0] = 0x68;
    EXPECT_FALSE(ParseH264Sps(pps.data(), pps.size(), &sps));
    // Cropping everything away, and sides of more than 16384 pixels.
    const Bytes cropped = MakeSps({"", 66, 1, false, 0, true, 2, 2, 8, 8, 0, 0, 0, 0});
    EXPECT_FALSE(ParseH264Sps(cropped.data(), cropped.size(), &sps));
    const Bytes huge = MakeSps({"", 66, 1, false, 0, true, 1025, 2, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(ParseH264Sps(huge.data(), huge.size(), &sps));
    // frame_num of more than 16 bits.
    const Bytes longFrameNum =
        MakeSps({"", 66, 1, false, 0, true, 10, 10, 0, 0, 0, 0, 160, 160, 4, 17});
    EXPECT_FALSE(ParseH264Sps(longFrameNum.data(), longFrameNum.size(), &sps));
    // An exp-Golomb code of more than 32 bits.
    Bytes nal{0x67, 66, 0, 30};
    nal.insert(nal.end(), 16, 0);
    EXPECT_FALSE(ParseH264Sps(nal.data(), nal.size(), &sps));
}

Bytes X264Stream(const kavtest::TempDir& dir, const std::string& size, const std::string& opts) {
    const std::string path = dir.File(size + ".h264");
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size +
                                ":rate=25 -frames:v 4 -c:v libx264 -preset ultrafast " + opts +
                                " -f h264 " + kavtest::ShellQuote(path);
    EXPECT_EQ(kavtest::RunCommand(command), 0) << command;
    return kavtest::ReadFile(path);
}

TEST(H264Sps, Libx264StreamsAreReadAsFfmpegMadeThem) {
    kavtest::TempDir dir;
    const Bytes hd = X264Stream(dir, "1920x1080", "-profile:v high -level 4.1 -bf 2 -preset fast");
    SH264Sps sps;
    ASSERT_TRUE(FindH264Sps(hd.data(), hd.size(), &sps));
    EXPECT_EQ(sps.nWidth, 1920);
    EXPECT_EQ(sps.nHeight, 1080); // 1088 coded rows less 8 cropped
    EXPECT_EQ(sps.nProfileIdc, 100);
    EXPECT_STREQ(H264ProfileName(sps), "High");
    EXPECT_EQ(sps.nLevelIdc, 41);
    std::vector<int> types;
    for (CAnnexBUnits units(hd.data(), hd.size()); units.Next();) {
        const int t = H264SliceType(hd.data() + units.Header(), units.End() - units.Header());
        if (t >= 0)
            types.push_back(t);
    }
    ASSERT_EQ(types.size(), 4u);
    EXPECT_EQ(types[0], 2);                                           // I
    EXPECT_NE(std::find(types.begin(), types.end(), 1), types.end()); // a B slice

    const Bytes odd = X264Stream(dir, "1000x562", "-profile:v baseline");
    ASSERT_TRUE(FindH264Sps(odd.data(), odd.size(), &sps));
    EXPECT_EQ(sps.nWidth, 1000);
    EXPECT_EQ(sps.nHeight, 562);
    EXPECT_STREQ(H264ProfileName(sps), "Constrained Baseline");
}

// How many pictures may be shown after one decoded after them: what libx264
// writes into the VUI for each B-frame layout, and, without a VUI, what the
// level's picture buffer holds of pictures of that size (Baseline 1080p at
// level 4.0: 32768 macroblocks hold 4 frames of 8160; CIF at 4.0 more than
// the most of 16; 4096 x 2304 at 4.0 not one).
TEST(H264Sps, ReorderDepthFromTheVuiOrTheLevel) {
    kavtest::TempDir dir;
    const struct {
        const char* opts;
        int want;
    } x264[] = {{"-bf 0", 0},
                {"-bf 2 -x264-params b-pyramid=none:b-adapt=0", 1},
                {"-bf 3 -x264-params b-pyramid=normal", 2},
                {"-bf 3 -x264-params b-pyramid=none:open-gop=1", 1}};
    for (const auto& c : x264) {
        const Bytes stream = X264Stream(dir, "352x288", std::string("-profile:v main ") + c.opts);
        SH264Sps sps;
        ASSERT_TRUE(FindH264Sps(stream.data(), stream.size(), &sps)) << c.opts;
        EXPECT_EQ(sps.nReorderDepth, c.want) << c.opts;
    }
    const struct {
        SpsCase sps;
        int want;
    } noVui[] = {{{"", 66, 1, false, 2, true, 120, 68, 0, 0, 0, 4, 1920, 1080}, 4},
                 {{"", 66, 1, false, 0, true, 22, 18, 0, 0, 0, 0, 352, 288}, 16},
                 {{"", 100, 1, false, 0, true, 256, 144, 0, 0, 0, 0, 4096, 2304}, 0}};
    for (const auto& c : noVui) {
        const Bytes nal = MakeSps(c.sps);
        SH264Sps sps;
        ASSERT_TRUE(ParseH264Sps(nal.data(), nal.size(), &sps));
        EXPECT_EQ(sps.nReorderDepth, c.want) << sps.nWidth;
    }
}

} // namespace
