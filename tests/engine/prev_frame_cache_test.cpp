#include "base/alloc.h"
#include "engine/prev_frame_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 16 x 8 picture (256 bytes) filled with one value.
std::vector<uint8_t> Picture(uint8_t value) {
    return std::vector<uint8_t>(16 * 8 * 2, value);
}

} // namespace

TEST(PrevFrameCache, KeepsPicturesUpToItsCapDroppingTheLeastRecentlyUsed) {
    CPrevFrameCache cache(4 * 256);
    EXPECT_EQ(cache.Capacity(256), 4);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(cache.Store(100, i, 1000 + i, Picture(uint8_t(i)).data(), 16, 8), 1);
    EXPECT_EQ(cache.BytesHeld(), 4u * 256);
    // Using picture 0 makes picture 1 the least recently used.
    ASSERT_NE(cache.Find(100, 0), nullptr);
    ASSERT_EQ(cache.Store(200, 0, 2000, Picture(9).data(), 16, 8), 1);
    EXPECT_EQ(cache.BytesHeld(), 4u * 256);
    EXPECT_EQ(cache.PicturesHeld(), 4);
    EXPECT_EQ(cache.Find(100, 1), nullptr);
    const SKeptPicture* kept = cache.Find(100, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->llTime, 1000);
    EXPECT_EQ(kept->pUyvy[255], 0);
    kept = cache.Find(200, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->nWidth, 16);
    EXPECT_EQ(kept->nHeight, 8);
    EXPECT_EQ(kept->pUyvy[0], 9);
    // A picture of another size makes room for itself too.
    const std::vector<uint8_t> wide(32 * 8 * 2, 7);
    ASSERT_EQ(cache.Store(300, 0, 3000, wide.data(), 32, 8), 1);
    EXPECT_LE(cache.BytesHeld(), 4u * 256);
    EXPECT_NE(cache.Find(300, 0), nullptr);
}

TEST(PrevFrameCache, AStoreForAKeptPlaceReplacesItsPicture) {
    CPrevFrameCache cache(4 * 256);
    ASSERT_EQ(cache.Store(0, 3, 10, Picture(1).data(), 16, 8), 1);
    ASSERT_EQ(cache.Store(0, 3, 10, Picture(2).data(), 16, 8), 1);
    EXPECT_EQ(cache.PicturesHeld(), 1);
    EXPECT_EQ(cache.Find(0, 3)->pUyvy[0], 2);
}

TEST(PrevFrameCache, RefusesWhatCannotBeKeptAndLosesNothingElse) {
    CPrevFrameCache cache(2 * 256);
    ASSERT_EQ(cache.Store(0, 0, 0, Picture(1).data(), 16, 8), 1);
    const std::vector<uint8_t> huge(3 * 256, 0);
    EXPECT_EQ(cache.Store(0, 1, 0, huge.data(), 16, 24), 0);
    EXPECT_EQ(cache.Store(0, 1, 0, huge.data(), 0, 8), 0);
    EXPECT_EQ(cache.PicturesHeld(), 1);
    // Out of memory: the picture is not kept, and what is kept stays.
    FailNthAllocation(1);
    EXPECT_EQ(cache.Store(0, 2, 0, Picture(3).data(), 16, 8), 0);
    FailNthAllocation(0);
    EXPECT_EQ(cache.Find(0, 2), nullptr);
    ASSERT_NE(cache.Find(0, 0), nullptr);
    cache.Clear();
    EXPECT_EQ(cache.BytesHeld(), 0u);
    EXPECT_EQ(cache.Find(0, 0), nullptr);
}
