#include "platform/returning_memory.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>

namespace {

// The block's own record, kHeaderSize bytes before it, so that a free needs
// no size: how many bytes were mapped, 0 for a block from malloc.
struct SBlockHeader {
    size_t nMapped;
};
constexpr size_t kHeaderSize = 64;
static_assert(sizeof(SBlockHeader) <= kHeaderSize);

size_t PageSize() {
    static const size_t nPage = size_t(sysconf(_SC_PAGESIZE));
    return nPage;
}

uint8_t* MapBlock(size_t nBytes) {
    const size_t nPage = PageSize();
    const size_t nMapped = (kHeaderSize + nBytes + nPage - 1) / nPage * nPage;
    void* p = mmap(nullptr, nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    static_cast<SBlockHeader*>(p)->nMapped = nMapped;
    uint8_t* pBlock = static_cast<uint8_t*>(p) + kHeaderSize;
    // The header and the rest of the last page are out of bounds, as a heap
    // block's neighbours are.
    ASAN_POISON_MEMORY_REGION(p, kHeaderSize);
    ASAN_POISON_MEMORY_REGION(pBlock + nBytes, nMapped - kHeaderSize - nBytes);
    return pBlock;
}

} // namespace

uint8_t* AllocReturningMemory(size_t nBytes) {
    if (nBytes > std::numeric_limits<size_t>::max() / 2)
        return nullptr;
    if (nBytes >= kMappedFrom)
        return MapBlock(nBytes);
    void* p = std::malloc(kHeaderSize + nBytes);
    if (!p)
        return nullptr;
    static_cast<SBlockHeader*>(p)->nMapped = 0;
    ASAN_POISON_MEMORY_REGION(p, kHeaderSize);
    return static_cast<uint8_t*>(p) + kHeaderSize;
}

void FreeReturningMemory(uint8_t* pBlock) {
    if (!pBlock)
        return;
    uint8_t* pStart = pBlock - kHeaderSize;
    ASAN_UNPOISON_MEMORY_REGION(pStart, kHeaderSize);
    const size_t nMapped = reinterpret_cast<SBlockHeader*>(pStart)->nMapped;
    if (nMapped == 0) {
        std::free(pStart);
        return;
    }
    // Pages mapped again later at this address must not stay poisoned.
    ASAN_UNPOISON_MEMORY_REGION(pStart, nMapped);
    munmap(pStart, nMapped);
}
