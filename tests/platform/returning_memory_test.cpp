// Large blocks are pages of their own that leave the process when freed;
// small ones come from the heap; every block holds its bytes to the last.
#include "platform/returning_allocator.h"
#include "platform/returning_memory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Whether the page holding p is mapped in this process.
bool PageMapped(const void* p) {
    const uintptr_t nPage = uintptr_t(sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    void* pPage = reinterpret_cast<void*>(uintptr_t(p) / nPage * nPage);
    if (mincore(pPage, 1, &resident) == 0)
        return true;
    EXPECT_EQ(errno, ENOMEM);
    return false;
}

struct SizeCase {
    size_t nBytes;
    bool bOwnPages;
};

class ReturningMemorySizes : public testing::TestWithParam<SizeCase> {};

TEST_P(ReturningMemorySizes, HoldsItsBytesAndLargeBlocksLeaveWhenFreed) {
    const SizeCase c = GetParam();
    uint8_t* p = AllocReturningMemory(c.nBytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(uintptr_t(p) % 16, 0u);
    if (c.bOwnPages) {
        for (size_t i = 0; i < c.nBytes; i += 4096)
            ASSERT_EQ(p[i], 0) << i;
        EXPECT_EQ(p[c.nBytes - 1], 0);
    }
    std::memset(p, 0xA5, c.nBytes);
    const uint8_t* pLast = c.nBytes ? p + c.nBytes - 1 : p;
    EXPECT_TRUE(PageMapped(p));
    EXPECT_TRUE(PageMapped(pLast));
    FreeReturningMemory(p);
    if (c.bOwnPages) {
        EXPECT_FALSE(PageMapped(p));
        EXPECT_FALSE(PageMapped(pLast));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReturningMemorySizes,
                         testing::Values(SizeCase{0, false}, SizeCase{100, false},
                                         SizeCase{kMappedFrom - 1, false},
                                         SizeCase{kMappedFrom, true},
                                         SizeCase{size_t(4) << 20, true},
                                         SizeCase{(size_t(4) << 20) + 1, true}));

TEST(ReturningMemory, NullFreesNothingAndImpossibleSizesGiveNull) {
    FreeReturningMemory(nullptr);
    EXPECT_EQ(AllocReturningMemory(size_t(-1)), nullptr);
    EXPECT_EQ(AllocReturningMemory(size_t(-1) - 4096), nullptr);
}

TEST(ReturningAllocator, AGrownContainersPagesLeaveWithIt) {
    const uint8_t* pData = nullptr;
    {
        std::vector<uint8_t, CReturningAllocator<uint8_t>> v(size_t(1) << 20, 7);
        pData = v.data();
        EXPECT_TRUE(PageMapped(pData));
        EXPECT_EQ(v[v.size() - 1], 7);
    }
    EXPECT_FALSE(PageMapped(pData));
}

} // namespace
