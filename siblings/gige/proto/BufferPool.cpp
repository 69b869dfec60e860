/*
 * Moves frame buffers between four states under one mutex: free, being filled by the receiver,
 * waiting in the output queue, and lent to the caller. The receiver gets a buffer from Take and
 * gives it back through Deliver or Discard, while the caller gets a frame from Get and returns it
 * with Release. The free, output and lent lists hold plain pointers into the two owning vectors,
 * so the buffer set changes only while nothing is being filled or lent. Registered caller buffers
 * displace the internal ones, which stay allocated and come back when the last registration goes.
 */
#include "proto/BufferPool.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace gevproto {

namespace {
// Changing the buffer set is allowed only while no frame is being filled or lent out.
bool Idle(size_t filling, const std::vector<FrameBuffer*>& lent) {
    // Frames waiting in the output queue do not count as busy, so a change of the set can discard
    // them.
    return filling == 0 && lent.empty();
}
}  // namespace

// The caller must hold m_mutex. Appending at the back while Take searches from the front makes the
// buffers rotate.
void BufferPool::ToFreeLocked(FrameBuffer* b) {
    b->chunks.clear();
    m_free.push_back(b);
}

Status BufferPool::Allocate(uint32_t count, size_t size) {
    if (count == 0 || size == 0)
        return kErrInvalidParam;
    // Built before the lock is taken, so a long allocation does not stall the receiver and a
    // failed one leaves the current set as it was.
    std::vector<std::unique_ptr<FrameBuffer>> fresh;
    try {
        for (uint32_t i = 0; i < count; ++i) {
            auto b = std::make_unique<FrameBuffer>();
            b->owned.reset(new uint8_t[size]);
            b->data = b->owned.get();
            b->capacity = size;
            fresh.push_back(std::move(b));
        }
    } catch (const std::bad_alloc&) {
        return kErrNoResource;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Idle(m_nFilling, m_lent))
        return kErrBadState;
    // This frees the earlier internal buffers, so the lists that may still point at them are
    // emptied before the lock is released.
    m_internal = std::move(fresh);
    m_output.clear();
    m_free.clear();
    // While caller buffers are registered, the new internal ones are only kept in reserve and the
    // caller's go back on the free list.
    for (auto& b : (m_external.empty() ? m_internal : m_external))
        ToFreeLocked(b.get());
    return kOk;
}

Status BufferPool::Register(void* data, size_t size, uint64_t userValue) {
    if (!data || size == 0)
        return kErrInvalidParam;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Idle(m_nFilling, m_lent))
        return kErrBadState;
    // Release and Unregister find a buffer by its address alone, so an address may appear only
    // once.
    for (auto& b : m_external)
        if (b->data == data)
            return kErrBufferRegistered;
    auto b = std::make_unique<FrameBuffer>();
    // `owned` stays empty here, so destroying the entry does not free the caller's memory.
    b->data = static_cast<uint8_t*>(data);
    b->capacity = size;
    b->userValue = userValue;
    b->external = true;
    if (m_external.empty()) {  // the first caller buffer replaces the internal ones
        m_free.clear();
        m_output.clear();
    }
    ToFreeLocked(b.get());
    m_external.push_back(std::move(b));
    return kOk;
}

Status BufferPool::Unregister(void* data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Idle(m_nFilling, m_lent))
        return kErrBadState;
    auto it = std::find_if(m_external.begin(), m_external.end(),
                           [&](const auto& b) { return b->data == data; });
    if (it == m_external.end())
        return kErrBufferNotFound;
    FrameBuffer* gone = it->get();
    m_free.erase(std::remove(m_free.begin(), m_free.end(), gone), m_free.end());
    m_output.erase(std::remove(m_output.begin(), m_output.end(), gone), m_output.end());
    m_external.erase(it);
    // With the last caller buffer gone, the pool falls back to whatever internal buffers exist.
    if (m_external.empty()) {
        m_free.clear();
        m_output.clear();
        for (auto& b : m_internal)
            ToFreeLocked(b.get());
    }
    return kOk;
}

bool BufferPool::HasExternal() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_external.empty();
}

uint32_t BufferPool::BufferCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return uint32_t(m_external.empty() ? m_internal.size() : m_external.size());
}

uint32_t BufferPool::InternalCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return uint32_t(m_internal.size());
}

size_t BufferPool::InternalSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_internal.empty() ? 0 : m_internal.front()->capacity;
}

Status BufferPool::SetStrategy(GrabStrategy s) {
    if (uint32_t(s) > uint32_t(GrabStrategy::UpcomingImage))
        return kErrInvalidParam;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strategy = s;
    return kOk;
}

GrabStrategy BufferPool::Strategy() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strategy;
}

Status BufferPool::SetOutputQueueSize(uint32_t n) {
    if (n == 0)
        return kErrInvalidParam;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nOutputSize = n;
    return kOk;
}

FrameBuffer* BufferPool::Take(size_t needed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Buffers too small for this frame are passed over and stay where they are in the queue.
    auto fits = [&](FrameBuffer* b) { return b->capacity >= needed; };
    auto it = std::find_if(m_free.begin(), m_free.end(), fits);
    FrameBuffer* b = nullptr;
    if (it != m_free.end()) {
        b = *it;
        m_free.erase(it);
    } else if (m_strategy != GrabStrategy::OneByOne) {
        // The latest-frame strategies recycle the oldest waiting frame.
        auto old = std::find_if(m_output.begin(), m_output.end(), fits);
        if (old != m_output.end()) {
            b = *old;
            m_output.erase(old);
            ++m_nDropped;
        }
    }
    if (b) {
        // Counts until Deliver or Discard, so every buffer handed out here must come back through
        // exactly one of them; otherwise the set can no longer be changed.
        ++m_nFilling;
        b->chunks.clear();
        b->info = FrameInfo{};
    }
    return b;
}

void BufferPool::Discard(FrameBuffer* b) {
    if (!b)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_nFilling;
    ToFreeLocked(b);
}

void BufferPool::Deliver(FrameBuffer* b) {
    if (!b)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_nFilling;
        // Take has reset the info, so the registered value has to be copied in again for each
        // frame.
        b->info.userValue = b->userValue;
        m_output.push_back(b);
        ++m_nDelivered;
        // With LatestImages and an output size of 3, a fourth waiting frame sends the oldest back
        // to the free list and adds one to the drop count.
        size_t limit = m_strategy == GrabStrategy::LatestImagesOnly ? 1
                       : m_strategy == GrabStrategy::LatestImages   ? m_nOutputSize
                                                                    : SIZE_MAX;
        while (m_output.size() > limit) {
            ToFreeLocked(m_output.front());
            m_output.pop_front();
            ++m_nDropped;
        }
    }
    m_cv.notify_all();
}

Status BufferPool::Get(uint32_t timeoutMs, FrameBuffer** out) {
    if (!out)
        return kErrInvalidParam;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Frames that were already waiting are dropped first, so only one delivered after this call
    // can satisfy the wait.
    if (m_strategy == GrabStrategy::UpcomingImage) {
        while (!m_output.empty()) {
            ToFreeLocked(m_output.front());
            m_output.pop_front();
            ++m_nDropped;
        }
    }
    // The mutex is released during the wait, which lets Deliver and Abort in. An abort wins over a
    // frame that is ready.
    bool ready = m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return m_bAborted || !m_output.empty(); });
    if (m_bAborted)
        return kErrBadState;
    if (!ready)
        return kErrNoData;
    FrameBuffer* b = m_output.front();
    m_output.pop_front();
    m_lent.push_back(b);
    *out = b;
    return kOk;
}

// Only lent frames are searched, so releasing the same address twice gives kErrBufferNotFound the
// second time.
Status BufferPool::Release(const void* data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it =
        std::find_if(m_lent.begin(), m_lent.end(), [&](FrameBuffer* b) { return b->data == data; });
    if (it == m_lent.end())
        return kErrBufferNotFound;
    FrameBuffer* b = *it;
    m_lent.erase(it);
    ToFreeLocked(b);
    return kOk;
}

// Unlike frames discarded by a strategy, these are not added to the drop count.
void BufferPool::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_output.empty()) {
        ToFreeLocked(m_output.front());
        m_output.pop_front();
    }
}

uint32_t BufferPool::ValidCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return uint32_t(m_output.size());
}

void BufferPool::Abort() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bAborted = true;
    }
    m_cv.notify_all();
}

// An abort stays in force, failing each Get, until this is called.
void BufferPool::Resume() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bAborted = false;
}

uint64_t BufferPool::DroppedByStrategy() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nDropped;
}

}  // namespace gevproto
