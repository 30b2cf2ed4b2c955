// Line doubling of field pictures within the picture buffer.
#include "engine/line_doubling.h"

#include <gtest/gtest.h>

TEST(LineDoubling, OnlyFieldPicturesAreDoubledAndOnlyWhereTheyFit) {
    // Half-height field pictures are doubled; 704 x 288 doubled is 811,008 bytes.
    EXPECT_EQ(ShownHeight(704, 288, true, 4194304), 576);
    EXPECT_EQ(ShownHeight(720, 288, true, 4194304), 576);
    EXPECT_EQ(ShownHeight(640, 240, true, 4194304), 480);
    EXPECT_EQ(ShownHeight(704, 288, true, 811007), 288);
    EXPECT_EQ(ShownHeight(704, 288, true, 811008), 576);
    EXPECT_EQ(ShownHeight(704, 288, false, 4194304), 288);
    // Full-height pictures keep their own height (704 x 576 was once shown
    // as 704 x 1152), whatever the room.
    EXPECT_EQ(ShownHeight(704, 576, true, 4194304), 576);
    EXPECT_EQ(ShownHeight(704, 353, true, 4194304), 353);
    EXPECT_EQ(ShownHeight(1920, 1080, true, 1 << 30), 1080);
    EXPECT_EQ(ShownHeight(4096, 2304, true, 1 << 30), 2304);
    EXPECT_FALSE(IsFieldPicture(704, 0));
    EXPECT_TRUE(IsFieldPicture(704, 352));
}
