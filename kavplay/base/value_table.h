#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

// Objects handed out to callers as values, not addresses, each value never
// handed out again: a value taken out, taken twice, or never handed out finds
// nothing, and nothing is read through it. The values carry kTag in bits that
// no user-space address of a 64-bit process has, so that a pointer passed by
// mistake, or a value of another table, is never taken for one. Adding and
// taking from several threads at once is safe; an object found stays valid
// until it is taken out.
template <class T, uint64_t kTag> class CValueTable {
public:
    CValueTable() = default;
    CValueTable(const CValueTable&) = delete;
    CValueTable& operator=(const CValueTable&) = delete;
    virtual ~CValueTable() = default;

    // Keeps pObject and returns its new value, or 0 (pObject freed) when
    // memory runs out.
    uintptr_t Add(std::unique_ptr<T> pObject) {
        std::lock_guard<std::mutex> lock(m_Lock);
        const uintptr_t value = uintptr_t(kTag << 48) | ++m_nLast;
        try {
            m_Objects.emplace(value, std::move(pObject));
        } catch (const std::bad_alloc&) {
            return 0;
        }
        return value;
    }
    // The object of that value, or null when none is kept under it.
    T* Find(uintptr_t nValue) const {
        std::lock_guard<std::mutex> lock(m_Lock);
        const auto it = m_Objects.find(nValue);
        return it == m_Objects.end() ? nullptr : it->second.get();
    }
    // Takes the object of that value out, for the caller to free; null when
    // none is kept under it.
    std::unique_ptr<T> Take(uintptr_t nValue) {
        std::lock_guard<std::mutex> lock(m_Lock);
        const auto it = m_Objects.find(nValue);
        if (it == m_Objects.end())
            return nullptr;
        std::unique_ptr<T> object = std::move(it->second);
        m_Objects.erase(it);
        return object;
    }

private:
    mutable std::mutex m_Lock;
    std::unordered_map<uintptr_t, std::unique_ptr<T>> m_Objects;
    uintptr_t m_nLast = 0;
};
