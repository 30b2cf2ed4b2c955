#pragma once

#include <cstddef>
#include <cstdint>

// Memory for large buffers that goes back to the system when it is freed, so
// that a process playing for weeks does not grow while threads come and go:
// glibc's per-thread heaps keep what many threads freed in large pieces, and
// the host's allocator settings are not ours to change. Blocks of
// kMappedFrom bytes and more are pages mapped for that block alone and
// unmapped by FreeReturningMemory; smaller ones come from malloc. Any thread
// may allocate and free.

constexpr size_t kMappedFrom = size_t(64) << 10;

// nBytes of memory aligned to 16 bytes (pages that are mapped read as zero):
// null when the system has none. 0 bytes gives a block too.
uint8_t* AllocReturningMemory(size_t nBytes);
// Frees a block of AllocReturningMemory; null does nothing.
void FreeReturningMemory(uint8_t* pBlock);
