// Frame buffers of one stream: the free list the receiver fills from, the output queue the
// caller takes from, and the grab strategy that decides what happens when either runs full.
#pragma once

#include "proto/ChunkParser.h"
#include "proto/GevStatus.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace gevproto {

enum class GrabStrategy : uint32_t {
    OneByOne = 0,          // oldest first; new frames are dropped when no buffer is free
    LatestImagesOnly = 1,  // only the newest frame waits
    LatestImages = 2,      // the newest `output queue size` frames wait
    UpcomingImage = 3,     // a get waits for a frame that arrives after it was called
};

struct FrameInfo {
    uint64_t frameNumber = 0;  // 64-bit, carried over 16-bit block id wraps
    uint64_t blockId = 0;      // as on the wire
    uint16_t payloadType = 0;
    uint32_t pixelFormat = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;
    uint16_t paddingX = 0;
    uint16_t paddingY = 0;
    uint64_t deviceTimestamp = 0;
    int64_t hostTimestampNs = 0;  // CLOCK_REALTIME when the frame was finished
    uint32_t frameLength = 0;     // bytes of payload received
    uint32_t lostPackets = 0;
    bool incomplete = false;
    uint64_t userValue = 0;  // of a caller-registered buffer
};

struct FrameBuffer {
    uint8_t* data = nullptr;
    size_t capacity = 0;
    uint64_t userValue = 0;
    bool external = false;
    FrameInfo info;
    std::vector<ChunkEntry> chunks;
    std::unique_ptr<uint8_t[]> owned;
};

class BufferPool {
  public:
    BufferPool() = default;
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // Internal buffers (replaces earlier internal ones). Refused while frames are lent.
    Status Allocate(uint32_t count, size_t size);
    // Caller buffers: when any is registered, only those are filled.
    Status Register(void* data, size_t size, uint64_t userValue);
    Status Unregister(void* data);
    bool HasExternal() const;
    uint32_t BufferCount() const;
    uint32_t InternalCount() const;
    size_t InternalSize() const;  // bytes per internal buffer, 0 when none

    Status SetStrategy(GrabStrategy s);
    GrabStrategy Strategy() const;
    Status SetOutputQueueSize(uint32_t n);

    // Receiver side. Take: a buffer to fill, or null (the frame is then dropped).
    FrameBuffer* Take(size_t needed);
    void Discard(FrameBuffer* b);
    void Deliver(FrameBuffer* b);

    // Caller side. Get lends a frame until Release; kErrNoData after the time-out,
    // kErrBadState once aborted.
    Status Get(uint32_t timeoutMs, FrameBuffer** out);
    Status Release(const void* data);
    void Clear();  // waiting frames back to the free list
    uint32_t ValidCount() const;
    void Abort();  // wakes every waiting Get
    void Resume();
    uint64_t DroppedByStrategy() const;

  private:
    void ToFreeLocked(FrameBuffer* b);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::unique_ptr<FrameBuffer>> m_internal;
    std::vector<std::unique_ptr<FrameBuffer>> m_external;
    std::deque<FrameBuffer*> m_free;
    std::deque<FrameBuffer*> m_output;
    std::vector<FrameBuffer*> m_lent;
    size_t m_nFilling = 0;
    GrabStrategy m_strategy = GrabStrategy::OneByOne;
    uint32_t m_nOutputSize = 1;
    uint64_t m_nDelivered = 0;  // sequence for UpcomingImage
    uint64_t m_nDropped = 0;
    bool m_bAborted = false;
};

}  // namespace gevproto
