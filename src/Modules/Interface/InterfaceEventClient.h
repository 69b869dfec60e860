// The delivery side of one interface event object: its queue of interface events and its
// callback table, delivered on the object's own thread. Held by shared pointer by the event
// object, by the event server it is a client of, and by its delivery thread, so a callback
// that cancels, closes or destroys its interface leaves the thread nothing freed to touch.
//
// Locks: the queue lock guards the queue, the counters and the thread generation; the table
// has its own lock. Callbacks are called with neither held.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "Modules/Event/EventCallbackTable.h"

namespace nsTessaro {

// As the producer writes it; bit 7 of the id marks an abnormal event.
struct InterfaceEventRecord {
    uint64_t nEventID;
    uint64_t nTimeStamp;
};
static_assert(sizeof(InterfaceEventRecord) == 16, "interface event record size");
static_assert(offsetof(InterfaceEventRecord, nTimeStamp) == 8, "interface event time stamp");

// Events a client or a server holds at most; the oldest goes first.
constexpr size_t kInterfaceEventQueueMax = 300000;

class CInterfaceEventClient {
  public:
    explicit CInterfaceEventClient(std::string strId) : m_strId(std::move(strId)) {}

    void PushEvent(const InterfaceEventRecord& record);
    // A new delivery generation: the thread of an older one ends after its current callback.
    uint64_t BeginGeneration();
    void EndGeneration();
    // The delivery thread's procedure for one generation.
    static void Run(std::shared_ptr<CInterfaceEventClient> pSelf, uint64_t nGeneration);

    CEventCallbackTable& Table() { return m_table; }
    const std::string& Id() const { return m_strId; }
    void ResetCounters();
    size_t QueueLength();

  private:
    // pEnv: the Java environment of the delivery thread, for Java-style callbacks.
    void Deliver(const InterfaceEventRecord& record, void* pEnv);

    const std::string m_strId;
    std::mutex m_queueLock;
    std::condition_variable m_wake;
    std::deque<InterfaceEventRecord> m_queue;
    uint64_t m_nGeneration = 0;
    bool m_bRunning = false;
    uint64_t m_nDropped = 0;
    uint64_t m_nReceived = 0;
    uint64_t m_nDelivered = 0;
    CEventCallbackTable m_table;
};

}  // namespace nsTessaro
