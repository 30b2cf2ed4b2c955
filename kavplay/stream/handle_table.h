#pragma once

#include "stream/play_handle.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

// The handles handed out and not yet closed, by value. A value is a number,
// not an address, and is never handed out again: a closed handle, one closed
// twice, or any value that was never a handle finds nothing, and nothing is
// read through it. Opening and closing from several threads at once is safe;
// a handle found stays valid until it is taken out.
class CHandleTable {
public:
    CHandleTable() = default;
    CHandleTable(const CHandleTable&) = delete;
    CHandleTable& operator=(const CHandleTable&) = delete;
    virtual ~CHandleTable() = default;

    // Keeps pHandle and returns its new value, or 0 (pHandle freed) when
    // memory runs out.
    uintptr_t Add(std::unique_ptr<CPlayHandle> pHandle);
    // The handle of that value, or null when none is open under it.
    CPlayHandle* Find(uintptr_t nValue) const;
    // Takes the handle of that value out, for the caller to free; null when
    // none is open under it.
    std::unique_ptr<CPlayHandle> Take(uintptr_t nValue);

    // The library's one table.
    static CHandleTable& OpenHandles();

private:
    mutable std::mutex m_Lock;
    std::unordered_map<uintptr_t, std::unique_ptr<CPlayHandle>> m_Handles;
    uintptr_t m_nLast = 0;
};
