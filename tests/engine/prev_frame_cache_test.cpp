#include "base/alloc.h"
#include "engine/prev_frame_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A planar picture of one value, its planes in the decoder's layout: chroma
// rows of half the luma pitch, which is wider than the picture.
struct Picture {
    Picture(int width, int height, uint8_t value)
        : pitch(width + 10), bytes(size_t(pitch) * height * 3 / 2, value) {
        planes.pY = bytes.data();
        planes.pU = bytes.data() + size_t(pitch) * height;
        planes.pV = planes.pU + size_t(pitch / 2) * (height / 2);
        planes.nWidth = width;
        planes.nHeight = height;
        planes.nLumaPitch = pitch;
        planes.nChromaPitch = pitch / 2;
    }
    int pitch;
    std::vector<uint8_t> bytes;
    SPlanarPicture planes;
};

// 16 x 8: 128 bytes of luma and 2 x 32 of chroma.
constexpr size_t kSmall = 192;

} // namespace

TEST(PrevFrameCache, KeepsPicturesUpToItsCapDroppingTheLeastRecentlyUsed) {
    ASSERT_EQ(KeptPictureBytes(16, 8), kSmall);
    CPrevFrameCache cache(4 * kSmall);
    EXPECT_EQ(cache.Capacity(16, 8), 4);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(cache.Store(100, i, 1000 + i, Picture(16, 8, uint8_t(i)).planes), 1);
    EXPECT_EQ(cache.BytesHeld(), 4 * kSmall);
    // Using picture 0 makes picture 1 the least recently used.
    ASSERT_NE(cache.Find(100, 0), nullptr);
    ASSERT_EQ(cache.Store(200, 0, 2000, Picture(16, 8, 9).planes), 1);
    EXPECT_EQ(cache.BytesHeld(), 4 * kSmall);
    EXPECT_EQ(cache.PicturesHeld(), 4);
    EXPECT_EQ(cache.Find(100, 1), nullptr);
    const SKeptPicture* kept = cache.Find(100, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->llTime, 1000);
    kept = cache.Find(200, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->nWidth, 16);
    EXPECT_EQ(kept->nHeight, 8);
    // A picture of another size makes room for itself too.
    ASSERT_EQ(cache.Store(300, 0, 3000, Picture(32, 8, 7).planes), 1);
    EXPECT_LE(cache.BytesHeld(), 4 * kSmall);
    EXPECT_NE(cache.Find(300, 0), nullptr);
}

// The kept planes hold the picture's pixels and nothing of the rows' padding,
// also for an odd width, whose chroma rows hold one sample more than half.
TEST(PrevFrameCache, KeepsEachPlaneOfThePictureTight) {
    for (const int width : {16, 17}) {
        CPrevFrameCache cache(4 * KeptPictureBytes(width, 6));
        Picture picture(width, 6, 0);
        const int chromaWidth = (width + 1) / 2;
        for (int r = 0; r < 6; ++r)
            for (int x = 0; x < width; ++x)
                picture.bytes[size_t(r * picture.pitch + x)] = uint8_t(r * 20 + x);
        uint8_t* u = const_cast<uint8_t*>(picture.planes.pU);
        uint8_t* v = const_cast<uint8_t*>(picture.planes.pV);
        for (int r = 0; r < 3; ++r)
            for (int x = 0; x < chromaWidth; ++x) {
                u[r * (picture.pitch / 2) + x] = uint8_t(100 + r * 10 + x);
                v[r * (picture.pitch / 2) + x] = uint8_t(200 + r * 10 + x);
            }
        ASSERT_EQ(cache.Store(0, 0, 0, picture.planes), 1);
        const SPlanarPicture kept = cache.Find(0, 0)->Planes();
        EXPECT_EQ(kept.nWidth, width);
        EXPECT_EQ(kept.nHeight, 6);
        EXPECT_GE(kept.nLumaPitch, width);
        EXPECT_EQ(kept.nChromaPitch * 2, kept.nLumaPitch);
        for (int r = 0; r < 6; ++r)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(kept.pY[r * kept.nLumaPitch + x], uint8_t(r * 20 + x)) << width;
        for (int r = 0; r < 3; ++r)
            for (int x = 0; x < chromaWidth; ++x) {
                ASSERT_EQ(kept.pU[r * kept.nChromaPitch + x], uint8_t(100 + r * 10 + x)) << width;
                ASSERT_EQ(kept.pV[r * kept.nChromaPitch + x], uint8_t(200 + r * 10 + x)) << width;
            }
    }
}

// Pictures decoded elsewhere join the kept ones as stores in their order of
// use would: a place kept already takes the new picture, and the least
// recently used go.
TEST(PrevFrameCache, HandsItsPicturesOverInTheirOrderOfUse) {
    CPrevFrameCache kept(3 * kSmall), ahead(3 * kSmall);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(kept.Store(100, i, 0, Picture(16, 8, uint8_t(i)).planes), 1);
    ASSERT_EQ(ahead.Store(100, 2, 0, Picture(16, 8, 7).planes), 1);
    ASSERT_EQ(ahead.Store(200, 5, 0, Picture(16, 8, 8).planes), 1);
    ASSERT_NE(ahead.Find(100, 2), nullptr); // used after 200/5 now
    ahead.MoveInto(kept);
    EXPECT_EQ(ahead.PicturesHeld(), 0);
    EXPECT_EQ(ahead.BytesHeld(), 0u);
    EXPECT_EQ(kept.PicturesHeld(), 3);
    EXPECT_EQ(kept.BytesHeld(), 3 * kSmall);
    EXPECT_FALSE(kept.Holds(100, 0));
    EXPECT_TRUE(kept.Holds(100, 1));
    // The oldest go first: the one kept before, then 200/5, then 100/2.
    ASSERT_EQ(kept.Store(300, 0, 0, Picture(16, 8, 9).planes), 1);
    EXPECT_FALSE(kept.Holds(100, 1));
    ASSERT_EQ(kept.Store(300, 1, 0, Picture(16, 8, 9).planes), 1);
    EXPECT_FALSE(kept.Holds(200, 5));
    ASSERT_NE(kept.Find(100, 2), nullptr);
    EXPECT_EQ(kept.Find(100, 2)->Planes().pY[0], 7);
}

TEST(PrevFrameCache, AStoreForAKeptPlaceReplacesItsPicture) {
    CPrevFrameCache cache(4 * kSmall);
    ASSERT_EQ(cache.Store(0, 3, 10, Picture(16, 8, 1).planes), 1);
    ASSERT_EQ(cache.Store(0, 3, 10, Picture(16, 8, 2).planes), 1);
    EXPECT_EQ(cache.PicturesHeld(), 1);
    EXPECT_EQ(cache.Find(0, 3)->Planes().pY[0], 2);
}

TEST(PrevFrameCache, RefusesWhatCannotBeKeptAndLosesNothingElse) {
    CPrevFrameCache cache(2 * kSmall);
    ASSERT_EQ(cache.Store(0, 0, 0, Picture(16, 8, 1).planes), 1);
    EXPECT_EQ(cache.Store(0, 1, 0, Picture(16, 24, 0).planes), 0);
    Picture empty(16, 8, 0);
    empty.planes.nWidth = 0;
    EXPECT_EQ(cache.Store(0, 1, 0, empty.planes), 0);
    EXPECT_EQ(cache.PicturesHeld(), 1);
    // Out of memory: the picture is not kept, and what is kept stays.
    FailNthAllocation(1);
    EXPECT_EQ(cache.Store(0, 2, 0, Picture(16, 8, 3).planes), 0);
    FailNthAllocation(0);
    EXPECT_EQ(cache.Find(0, 2), nullptr);
    ASSERT_NE(cache.Find(0, 0), nullptr);
    cache.Clear();
    EXPECT_EQ(cache.BytesHeld(), 0u);
    EXPECT_EQ(cache.Find(0, 0), nullptr);
}

// The steps' decodes ahead count and give up pictures by where they lie
// against the one shown: only the ones matched go, the least recently used
// first, and a lower cap drops the least recently used of all.
TEST(PrevFrameCache, CountsAndDropsThePicturesMatchedAndShrinksToANewCap) {
    CPrevFrameCache cache(6 * kSmall);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(cache.Store(i < 3 ? 100 : 200, i, 0, Picture(16, 8, uint8_t(i)).planes), 1);
    ASSERT_NE(cache.Find(100, 0), nullptr); // now used last
    const auto inFirst = [](const SKeptPicture& p) { return p.nGroup == 100; };
    EXPECT_EQ(cache.BytesWhere(inFirst), 3 * kSmall);
    ASSERT_TRUE(cache.DropLeastUsedWhere(inFirst));
    EXPECT_FALSE(cache.Holds(100, 1));
    EXPECT_TRUE(cache.Holds(100, 0));
    EXPECT_TRUE(cache.Holds(200, 3));
    ASSERT_TRUE(cache.DropLeastUsedWhere(inFirst));
    EXPECT_FALSE(cache.Holds(100, 2));
    ASSERT_TRUE(cache.DropLeastUsedWhere(inFirst));
    EXPECT_FALSE(cache.DropLeastUsedWhere(inFirst));
    EXPECT_EQ(cache.BytesWhere(inFirst), 0u);
    EXPECT_EQ(cache.PicturesHeld(), 3);
    ASSERT_NE(cache.Find(200, 3), nullptr);
    cache.SetMaxBytes(2 * kSmall);
    EXPECT_EQ(cache.MaxBytes(), 2 * kSmall);
    EXPECT_EQ(cache.BytesHeld(), 2 * kSmall);
    EXPECT_FALSE(cache.Holds(200, 4));
    EXPECT_TRUE(cache.Holds(200, 3));
    EXPECT_TRUE(cache.Holds(200, 5));
}
