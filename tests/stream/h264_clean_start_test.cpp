#include "nal_writer.h"
#include "recording_writer.h"
#include "stream/h264_clean_start.h"
#include "stream/key_marker_before.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

int UeBits(uint32_t v) {
    int n = 0;
    while (((uint64_t(v) + 1) >> (n + 1)) != 0)
        ++n;
    return 2 * n + 1;
}

// SEI messages of one unit, each as its type, size and payload bits.
struct CSei {
    kavtest::CNalWriter w;
    void Number(int n) {
        for (; n >= 255; n -= 255)
            w.Bits(0xff, 8);
        w.Bits(uint32_t(n), 8);
    }
    void RecoveryPoint(uint32_t count) {
        const int bits = UeBits(count) + 4;
        Number(6);
        Number((bits + 7) / 8);
        w.Ue(count);
        w.Bits(0, 4); // exact match, broken link, slice group change
        w.Bits(0, (8 - bits % 8) % 8);
    }
    // Zero bytes, which the unit carries with emulation prevention bytes.
    void Other(int type, int size) {
        Number(type);
        Number(size);
        for (int i = 0; i < size; ++i)
            w.Bits(0, 8);
    }
};

Bytes Slice(int type) {
    kavtest::CNalWriter w;
    w.Ue(0); // first_mb_in_slice
    w.Ue(0);
    return w.Unit(type == 5 ? 3 : 2, type);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct CleanStartCase {
    std::string name;
    Bytes frame;
    bool idr;
    int recoveryFrames;
};

std::vector<CleanStartCase> Cases() {
    std::vector<CleanStartCase> cases;
    for (const uint32_t count : {0u, 20u, 49u, 300u}) {
        CSei sei;
        sei.Other(5, 24);
        sei.RecoveryPoint(count);
        cases.push_back({"RecoveryPoint" + std::to_string(count) + "AfterUserData",
                         Join({sei.w.Unit(0, 6), Slice(1)}), false, int(count)});
    }
    {
        CSei other, recovery;
        other.Other(300, 3); // a type beyond 255 is written with an FF byte
        recovery.RecoveryPoint(7);
        cases.push_back({"RecoveryPointInASecondUnit",
                         Join({other.w.Unit(0, 6), recovery.w.Unit(0, 6), Slice(1)}), false, 7});
    }
    {
        CSei sei;
        sei.RecoveryPoint(5);
        cases.push_back({"RecoveryPointAfterTheSliceIsNotTheFrames",
                         Join({Slice(1), sei.w.Unit(0, 6)}), false, -1});
    }
    {
        CSei sei;
        sei.Other(5, 16);
        cases.push_back({"IdrWithoutRecoveryPoint", Join({sei.w.Unit(0, 6), Slice(5)}), true, -1});
    }
    cases.push_back({"PlainSlice", Slice(1), false, -1});
    return cases;
}

class CleanStart : public ::testing::TestWithParam<CleanStartCase> {};

} // namespace

TEST_P(CleanStart, TellsIdrPicturesAndTheRecoveryPointsCount) {
    const CleanStartCase& c = GetParam();
    EXPECT_EQ(StartsAtIdr(c.frame.data(), int(c.frame.size())), c.idr);
    EXPECT_EQ(RecoveryFrameCount(c.frame.data(), int(c.frame.size())), c.recoveryFrames);
    // Cut anywhere, a frame gives no count it does not hold whole.
    for (size_t n = 0; n < c.frame.size(); ++n) {
        const int cut = RecoveryFrameCount(c.frame.data(), int(n));
        EXPECT_TRUE(cut == -1 || cut == c.recoveryFrames) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, CleanStart, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// What a seek that starts at a key-frame marker finds in the frame after it:
// the frames that a recovery point's refresh takes, or none to wait for.
TEST(CleanStartPeek, TellsTheRefreshOfTheFrameAfterTheMarker) {
    auto recovery = [](uint32_t count, int sliceType) {
        CSei sei;
        sei.RecoveryPoint(count);
        return Join({sei.w.Unit(0, 6), Slice(sliceType)});
    };
    CSei large;
    large.Other(5, 5000);
    large.RecoveryPoint(49);
    const Bytes sound(160, 0x55);
    struct Case {
        const char* what;
        Bytes frame;
        bool soundFirst;
        int expected;
    } const cases[] = {
        {"a refresh over 49 frames", recovery(49, 1), false, 49},
        {"the same behind a sound chunk", recovery(49, 1), true, 49},
        {"a refresh over 7 frames", recovery(7, 1), false, 7},
        {"an IDR picture that announces a recovery point", recovery(49, 5), false, 0},
        {"a frame without a recovery point", Slice(1), false, 0},
        {"a recovery point beyond the bytes looked at", Join({large.w.Unit(0, 6), Slice(1)}), false,
         0},
        {"no frame after the marker", {}, true, 0},
    };
    kavtest::TempDir dir;
    for (const Case& c : cases) {
        Bytes file;
        recwriter::AppendVideo(file, Slice(5).data(), uint32_t(Slice(5).size()), 0);
        const long marker = long(file.size());
        recwriter::AppendKeyMarker(file, 40000);
        if (c.soundFirst)
            recwriter::AppendAudio(file, sound.data(), uint16_t(sound.size()));
        if (!c.frame.empty())
            recwriter::AppendVideo(file, c.frame.data(), uint32_t(c.frame.size()), 40000);
        kavtest::WriteFile(dir.File("rec"), file);
        std::FILE* f = std::fopen(dir.File("rec").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(CatchUpFramesAt(f, marker), c.expected) << c.what;
        std::fclose(f);
    }
}
