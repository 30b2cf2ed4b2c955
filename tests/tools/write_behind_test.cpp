// The export's output written on a thread of its own: every byte in its
// place, seeks after what was queued before them, and a failed write told.
#include <gtest/gtest.h>

#include "test_support.h"
#include "write_behind.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using kavtest::TempDir;

namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(seed + i * 7 + i / 251);
    return bytes;
}

} // namespace

TEST(WriteBehind, EveryByteInItsPlaceAlsoAfterASeek) {
    TempDir dir;
    const std::string path = dir.File("out");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> want;
    {
        CWriteBehind out;
        ASSERT_TRUE(out.Start(fd));
        // More than all buffers at once, pieces around a buffer's size, and small ones.
        for (size_t n : {size_t(1), CWriteBehind::kBufferSize * CWriteBehind::kBuffers + 3,
                         CWriteBehind::kBufferSize - 1, CWriteBehind::kBufferSize, size_t(5)}) {
            const std::vector<uint8_t> part = Pattern(n, uint8_t(want.size()));
            ASSERT_EQ(out.Put(part.data(), part.size()), 0);
            want.insert(want.end(), part.begin(), part.end());
        }
        // A header patched in place, as a muxer does at its end.
        ASSERT_EQ(out.Flush(), 0);
        ASSERT_EQ(lseek(fd, 2, SEEK_SET), 2);
        const uint8_t patch[4] = {9, 8, 7, 6};
        ASSERT_EQ(out.Put(patch, sizeof patch), 0);
        std::copy(patch, patch + 4, want.begin() + 2);
        ASSERT_EQ(out.Flush(), 0);
    }
    close(fd);
    EXPECT_EQ(kavtest::ReadFile(path), want);
}

TEST(WriteBehind, AFailedWriteIsToldAndLaterPutsRefused) {
    // Writes to a descriptor open for reading fail.
    const int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    CWriteBehind out;
    ASSERT_TRUE(out.Start(fd));
    const std::vector<uint8_t> part = Pattern(1000, 1);
    EXPECT_EQ(out.Put(part.data(), part.size()), 0);
    EXPECT_EQ(out.Flush(), EBADF);
    EXPECT_EQ(out.Put(part.data(), part.size()), EBADF);
    out.Stop();
    close(fd);
}
