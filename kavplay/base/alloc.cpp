#include "base/alloc.h"

#include "platform/returning_memory.h"

#include <atomic>

namespace {
std::atomic<int> g_nFailAt{0};
std::atomic<int> g_nAllocations{0};
} // namespace

uint8_t* AllocBuffer(size_t nBytes) {
    const int n = g_nAllocations.fetch_add(1) + 1;
    const int failAt = g_nFailAt.load();
    if (failAt != 0 && n == failAt)
        return nullptr;
    return AllocReturningMemory(nBytes);
}

void FreeBuffer(uint8_t* pBuffer) {
    FreeReturningMemory(pBuffer);
}

void FailNthAllocation(int nth) {
    g_nFailAt.store(nth == 0 ? 0 : g_nAllocations.load() + nth);
}

int AllocationCount() {
    return g_nAllocations.load();
}
