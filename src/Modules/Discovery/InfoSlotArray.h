// A fixed number of record slots whose records are made on first use and then reused by every
// later enumeration: the pointers handed to callers stay valid for the life of the owner.
#pragma once

#include <stddef.h>

#include <new>

namespace nsTessaro {

template <typename R, size_t N, size_t K>
class CInfoSlotArray {
    static_assert(K <= N, "more records made in advance than slots");

  public:
    CInfoSlotArray() {
        for (size_t i = 0; i < K; ++i)
            m_pSlots[i] = new (std::nothrow) R{};
    }
    ~CInfoSlotArray() {
        for (R*& pSlot : m_pSlots) {
            delete pSlot;
            pSlot = nullptr;
        }
    }
    CInfoSlotArray(const CInfoSlotArray&) = delete;
    CInfoSlotArray& operator=(const CInfoSlotArray&) = delete;

    static constexpr size_t Capacity() { return N; }

    // The record of a slot, made zero-filled when the slot is still empty; null for an index
    // out of range or when no memory is left.
    R* GetSlot(size_t nIndex) {
        if (nIndex >= N)
            return nullptr;
        if (m_pSlots[nIndex] == nullptr)
            m_pSlots[nIndex] = new (std::nothrow) R{};
        return m_pSlots[nIndex];
    }
    // The record of a slot without making one.
    R* PeekSlot(size_t nIndex) const { return nIndex < N ? m_pSlots[nIndex] : nullptr; }

  private:
    R* m_pSlots[N] = {};
};

}  // namespace nsTessaro
