/*
 * Implements a ring of preallocated slots in which the write index belongs to the producer and the
 * read index to the consumer. Push copies a line in and then advances the write index; Front lends
 * out the oldest slot and Pop gives it back. Init and Destroy replace the slots and reset both
 * indices without synchronisation, so neither side may be using the queue meanwhile.
 */
#include "log/LogRingQueue.h"

#include <string.h>

#include <new>

#include "platform/ZtOs.h"

namespace nsTessaro {

LogRingQueue::~LogRingQueue() {
    Destroy();
}

int32_t LogRingQueue::Init(int32_t nDepth, uint32_t nSlotSize) {
    if (nSlotSize == 0)
        return -5;
    if (nSlotSize > kMaxSlotSize)
        nSlotSize = kMaxSlotSize;
    Destroy();
    // Depth 10 gives 11 positions and holds 10 lines; depth 5 is out of range and gives 1024
    // positions, which hold 1023.
    int32_t nCapacity = (nDepth >= 10 && nDepth <= 1024) ? nDepth + 1 : 1024;
    auto* pSlots = new (std::nothrow) LogSlot[static_cast<size_t>(nCapacity)];
    if (pSlots == nullptr)
        return -6;
    for (int32_t i = 0; i < nCapacity; ++i) {
        pSlots[i].pData = static_cast<uint8_t*>(ZT_Aligned_Malloc(nSlotSize, 64));
        if (pSlots[i].pData == nullptr) {
            // Slots from i on have no buffer yet, so just the earlier ones are freed. The old ring
            // is already gone, and the queue stays unbuilt.
            for (int32_t j = 0; j < i; ++j)
                ZT_Aligned_Free(pSlots[j].pData);
            delete[] pSlots;
            return -6;
        }
        memset(pSlots[i].pData, 0, nSlotSize);
        pSlots[i].nCapacity = nSlotSize;
    }
    m_pSlots = pSlots;
    m_nCapacity = nCapacity;
    m_nWrite.store(0, std::memory_order_relaxed);
    m_nRead.store(0, std::memory_order_relaxed);
    return 0;
}

void LogRingQueue::Destroy() {
    if (m_pSlots == nullptr)
        return;
    for (int32_t i = 0; i < m_nCapacity; ++i)
        ZT_Aligned_Free(m_pSlots[i].pData);
    delete[] m_pSlots;
    m_pSlots = nullptr;
    m_nCapacity = 0;
    m_nWrite.store(0, std::memory_order_relaxed);
    m_nRead.store(0, std::memory_order_relaxed);
}

int32_t LogRingQueue::Push(const void* pData, uint32_t nLength, bool* pWasEmpty) {
    if (m_pSlots == nullptr)
        return -2;
    int32_t nWrite = m_nWrite.load(std::memory_order_relaxed);
    int32_t nNext = nWrite + 1 == m_nCapacity ? 0 : nWrite + 1;
    // Acquire: the consumer is done with the slot it released.
    int32_t nRead = m_nRead.load(std::memory_order_acquire);
    if (pWasEmpty != nullptr)
        *pWasEmpty = nRead == nWrite;
    // Advancing onto the read index would make a full ring look empty, so the last free position
    // is refused.
    if (nNext == nRead)
        return -6;
    LogSlot& slot = m_pSlots[nWrite];
    if (nLength > slot.nCapacity)
        return -5;
    memcpy(slot.pData, pData, nLength);
    slot.nLength = nLength;
    m_nWrite.store(nNext, std::memory_order_release);
    return 0;
}

bool LogRingQueue::IsEmpty() const {
    return m_nRead.load(std::memory_order_acquire) == m_nWrite.load(std::memory_order_acquire);
}

const LogSlot* LogRingQueue::Front() const {
    if (m_pSlots == nullptr)
        return nullptr;
    int32_t nRead = m_nRead.load(std::memory_order_relaxed);
    // Acquire: the slot's bytes are complete once the write index moved past it.
    if (nRead == m_nWrite.load(std::memory_order_acquire))
        return nullptr;
    // The slot stays valid until Pop, since Push does not reuse a position the read index has not
    // left.
    return &m_pSlots[nRead];
}

void LogRingQueue::Pop() {
    int32_t nRead = m_nRead.load(std::memory_order_relaxed);
    // Covers an empty queue and also an unbuilt one, whose indices are both 0.
    if (nRead == m_nWrite.load(std::memory_order_acquire))
        return;
    m_nRead.store(nRead + 1 == m_nCapacity ? 0 : nRead + 1, std::memory_order_release);
}

}  // namespace nsTessaro
