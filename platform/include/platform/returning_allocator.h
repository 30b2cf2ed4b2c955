#pragma once

#include "platform/returning_memory.h"

#include <cstddef>
#include <new>

// A standard container's allocator over AllocReturningMemory, for containers
// that grow to a large size: their memory goes back to the system when freed.
template <typename T> class CReturningAllocator {
public:
    using value_type = T;

    CReturningAllocator() = default;
    template <typename U> CReturningAllocator(const CReturningAllocator<U>&) {}

    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        uint8_t* p = AllocReturningMemory(n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return reinterpret_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { FreeReturningMemory(reinterpret_cast<uint8_t*>(p)); }

    template <typename U> bool operator==(const CReturningAllocator<U>&) const { return true; }
};
