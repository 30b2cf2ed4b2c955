#pragma once

#include <cstddef>
#include <cstdint>

// Every buffer the library owns is taken through here, so that tests can make
// the n-th allocation fail and follow each failure path. Large buffers go back
// to the system when freed (platform/returning_memory.h).
uint8_t* AllocBuffer(size_t nBytes);
void FreeBuffer(uint8_t* pBuffer);

// Test seam: the nth allocation from now on (1 = the next) fails; 0 disarms.
void FailNthAllocation(int nth);
// Allocations made since the process started.
int AllocationCount();
