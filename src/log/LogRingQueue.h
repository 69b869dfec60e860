// Fixed ring of preallocated message slots between the producers of LogPrint (serialised by the
// log lock) and the one writer thread. The indices are atomics: the producer publishes a slot
// by a release store of the write index after filling it, the consumer frees it by a release
// store of the read index after writing it out.
#pragma once

#include <stdint.h>

#include <atomic>

namespace nsTessaro {

struct LogSlot {
    uint8_t* pData = nullptr;  // slot-size bytes, 64-byte aligned
    uint32_t nCapacity = 0;
    uint32_t nLength = 0;
};

class LogRingQueue {
  public:
    static constexpr uint32_t kMaxSlotSize = 0x6400400;

    LogRingQueue() = default;
    ~LogRingQueue();
    LogRingQueue(const LogRingQueue&) = delete;
    LogRingQueue& operator=(const LogRingQueue&) = delete;

    // Depth 10..1024 gives depth + 1 positions, anything else 1024; one position stays empty.
    // 0, -5 for a slot size of 0, -6 when memory runs out.
    int32_t Init(int32_t nDepth, uint32_t nSlotSize);
    void Destroy();

    // Producer side (one producer at a time). -6 full, -5 longer than a slot, -2 not built.
    // pWasEmpty (optional) tells whether the queue held no line before this push.
    int32_t Push(const void* pData, uint32_t nLength, bool* pWasEmpty = nullptr);
    bool IsEmpty() const;

    // Consumer side: the oldest line or null, and its removal once written out.
    const LogSlot* Front() const;
    void Pop();

    int32_t Capacity() const { return m_nCapacity; }

  private:
    LogSlot* m_pSlots = nullptr;
    int32_t m_nCapacity = 0;
    // Apart, so that the producer and the consumer do not bounce one cache line.
    alignas(64) std::atomic<int32_t> m_nWrite{0};
    alignas(64) std::atomic<int32_t> m_nRead{0};
};

}  // namespace nsTessaro
