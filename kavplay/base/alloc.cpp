#include "base/alloc.h"

#include <atomic>
#include <new>

namespace {
std::atomic<int> g_nFailAt{0};
std::atomic<int> g_nAllocations{0};
} // namespace

uint8_t* AllocBuffer(size_t nBytes) {
    const int n = g_nAllocations.fetch_add(1) + 1;
    const int failAt = g_nFailAt.load();
    if (failAt != 0 && n == failAt)
        return nullptr;
    return new (std::nothrow) uint8_t[nBytes];
}

void FreeBuffer(uint8_t* pBuffer) {
    delete[] pBuffer;
}

void FailNthAllocation(int nth) {
    g_nFailAt.store(nth == 0 ? 0 : g_nAllocations.load() + nth);
}

int AllocationCount() {
    return g_nAllocations.load();
}
