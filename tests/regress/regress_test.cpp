// Inputs that once went wrong, kept so that they stay right.
#include <gtest/gtest.h>

#include "kavplay.h"
#include "recording_writer.h"
#include "test_support.h"

#include <climits>
#include <unistd.h>

using kavtest::TempDir;

// A recording just under 2 GiB (sparse: its chunks, then a hole), seeked to its
// end twice: the second seek lies within 1023 bytes of the read position and
// must leave it, although that position plus 1023 is beyond the range of int.
TEST(SeekNearTwoGiB, SeekingToTheEndAgainStaysPut) {
    TempDir dir;
    const std::string path = dir.File("large.kav");
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t> body(500, 0x11);
    for (int i = 0; i < 12; ++i)
        recwriter::AppendVideo(bytes, body.data(), uint32_t(body.size()), 1000000 + 40000 * i);
    kavtest::WriteFile(path, bytes);
    ASSERT_EQ(truncate(path.c_str(), INT_MAX - 100), 0);

    KV_HANDLE h = KV_H264_OpenFile(path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_SetPlayPos(h, 100.0f), 1);
    const int nEnd = KV_H264_GetPlayPos(h);
    EXPECT_GT(nEnd, INT_MAX - 1024);
    EXPECT_EQ(KV_H264_SetPlayPos(h, 100.0f), 1);
    EXPECT_EQ(KV_H264_GetPlayPos(h), nEnd);
    EXPECT_EQ(KV_H264_GetPlayedTime(h), 0);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}
