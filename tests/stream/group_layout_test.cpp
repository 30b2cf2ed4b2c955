// The place in its key-frame group of the picture that carries a stamp.
#include "stream/group_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PlaceCase {
    const char* name;
    std::vector<int64_t> order; // stamps in the order a decode saw them come out
    int64_t llStamp;
    int nPlace;
};

class GroupPlace : public ::testing::TestWithParam<PlaceCase> {};

constexpr int64_t kKey = 5000000;

} // namespace

TEST_P(GroupPlace, KeyPictureFirstThenTheOrderADecodeSaw) {
    const PlaceCase c = GetParam();
    SGroupLayout group;
    group.llKeyStamp = kKey;
    group.order = c.order;
    EXPECT_EQ(PlaceOf(group, c.llStamp), c.nPlace);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, GroupPlace,
    ::testing::Values(
        // The key picture comes out first, also before any decode.
        PlaceCase{"KeyBeforeAnyDecode", {}, kKey, 0},
        PlaceCase{"KeyAfterADecode", {kKey, kKey + 40000, kKey + 80000}, kKey, 0},
        // Stamps in decode order with reordered pictures: the place is where
        // the picture came out, not where its chunk lies.
        PlaceCase{"ReorderedSecondOut",
                  {kKey, kKey + 120000, kKey + 40000, kKey + 80000},
                  kKey + 120000,
                  1},
        PlaceCase{
            "ReorderedLastOut", {kKey, kKey + 120000, kKey + 40000, kKey + 80000}, kKey + 80000, 3},
        // A picture the decode has not reached yet, or of another group.
        PlaceCase{"NotYetDecoded", {kKey, kKey + 40000}, kKey + 80000, -1},
        PlaceCase{"NoDecodeYet", {}, kKey + 40000, -1},
        PlaceCase{"BeforeTheKey", {kKey, kKey + 40000}, kKey - 40000, -1}),
    [](const auto& info) { return std::string(info.param.name); });
