#include "stream/handle_table.h"

#include <new>

namespace {

// Values carry a tag in bits that no user-space address of a 64-bit process
// has, so that a pointer passed by mistake is never taken for a handle.
constexpr uintptr_t kValueTag = uintptr_t(UINT64_C(0x4B56) << 48);

} // namespace

uintptr_t CHandleTable::Add(std::unique_ptr<CPlayHandle> pHandle) {
    std::lock_guard<std::mutex> lock(m_Lock);
    const uintptr_t value = kValueTag | ++m_nLast;
    try {
        m_Handles.emplace(value, std::move(pHandle));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return value;
}

CPlayHandle* CHandleTable::Find(uintptr_t nValue) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    const auto it = m_Handles.find(nValue);
    return it == m_Handles.end() ? nullptr : it->second.get();
}

std::unique_ptr<CPlayHandle> CHandleTable::Take(uintptr_t nValue) {
    std::lock_guard<std::mutex> lock(m_Lock);
    const auto it = m_Handles.find(nValue);
    if (it == m_Handles.end())
        return nullptr;
    std::unique_ptr<CPlayHandle> handle = std::move(it->second);
    m_Handles.erase(it);
    return handle;
}

CHandleTable& CHandleTable::OpenHandles() {
    // Never destroyed: a host's thread may still close a handle while the
    // process exits.
    static CHandleTable* table = new CHandleTable;
    return *table;
}
