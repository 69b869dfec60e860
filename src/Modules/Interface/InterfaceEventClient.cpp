/*
 * Queues interface events for one client and delivers them to the registered callbacks on a
 * separate thread. PushEvent adds to a bounded queue and wakes Run, which takes one event at a
 * time and passes it to Deliver with the queue lock released. BeginGeneration gives the number
 * that Run must be started with; EndGeneration, or a newer generation, makes that Run leave its
 * loop. The queue, the counters and the generation share one lock.
 */
#include "Modules/Interface/InterfaceEventClient.h"

#include <cstring>

#include "Modules/Base/DeliveryThread.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtFrameInfo.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

void CInterfaceEventClient::PushEvent(const InterfaceEventRecord& record) {
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        // A full queue loses its oldest event to make room: at 300000 entries one is popped and
        // one pushed, so the size stays at the limit. The new event still counts as received.
        if (m_queue.size() >= kInterfaceEventQueueMax) {
            m_queue.pop_front();
            ++m_nDropped;
        }
        m_queue.push_back(record);
        ++m_nReceived;
    }
    m_wake.notify_one();
}

uint64_t CInterfaceEventClient::BeginGeneration() {
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_bRunning = true;
    // EndGeneration advances the number too, so begin, end, begin gives 1, 2, 3. A thread of
    // generation 1 that wakes only after the restart finds m_bRunning true again but still ends,
    // because 3 is not 1.
    return ++m_nGeneration;
}

void CInterfaceEventClient::EndGeneration() {
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_bRunning = false;
        ++m_nGeneration;
    }
    m_wake.notify_all();
}

// Clears the counters only; events already queued stay and are counted when they are delivered.
void CInterfaceEventClient::ResetCounters() {
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_nDropped = 0;
    m_nReceived = 0;
    m_nDelivered = 0;
}

size_t CInterfaceEventClient::QueueLength() {
    std::lock_guard<std::mutex> guard(m_queueLock);
    return m_queue.size();
}

// pSelf is taken by value and keeps the object alive until this thread is done, even if a callback
// drops the other references.
void CInterfaceEventClient::Run(std::shared_ptr<CInterfaceEventClient> pSelf,
                                uint64_t nGeneration) {
    CDeliveryThreadScope scope;
    CInterfaceEventClient& self = *pSelf;
    const unsigned long nThreadId = ZT_GetCurrentThreadId();
    ZT_LOG(ZT_LOG_INFO, self.m_strId.c_str(), "EventSendThread Start, ThreadId[%lu]", nThreadId);
    ZtJavaAttachFunc pAttach = nullptr;
    ZtJavaDetachFunc pDetach = nullptr;
    void* pContext = nullptr;
    GetSdkContext()->GetJavaAttachDetach(&pAttach, &pDetach, &pContext);
    // The thread attaches once and uses this pEnv for all its callbacks; it stays null when no
    // attach function is set.
    void* pEnv = pAttach != nullptr ? pAttach(pContext) : nullptr;
    ZT_LOG(ZT_LOG_DEBUG, self.m_strId.c_str(), "EventSendThreadProc begin ");
    for (;;) {
        InterfaceEventRecord record{};
        {
            std::unique_lock<std::mutex> lock(self.m_queueLock);
            self.m_wake.wait(lock, [&] {
                return !self.m_bRunning || self.m_nGeneration != nGeneration ||
                       !self.m_queue.empty();
            });
            // Ending takes precedence over waiting events: they stay in the queue and show up as
            // nEventRemain below.
            if (!self.m_bRunning || self.m_nGeneration != nGeneration)
                break;
            record = self.m_queue.front();
            self.m_queue.pop_front();
        }
        self.Deliver(record, pEnv);
        // Locked again only after the callback has returned. Events for which Deliver finds no
        // callback are counted as well.
        std::lock_guard<std::mutex> guard(self.m_queueLock);
        ++self.m_nDelivered;
    }
    if (pDetach != nullptr)
        pDetach(pContext);
    ZT_LOG(ZT_LOG_DEBUG, self.m_strId.c_str(), "EventSendThreadProc end ");
    ZT_LOG(ZT_LOG_INFO, self.m_strId.c_str(), "EventSendThread End, ThreadId[%lu]", nThreadId);
    std::lock_guard<std::mutex> guard(self.m_queueLock);
    ZT_LOG(ZT_LOG_INFO, self.m_strId.c_str(),
           "nEventRecved[%lld], nEventDelivered[%lld], nEventDropped[%lld], nEventRemain[%u]",
           static_cast<long long>(self.m_nReceived), static_cast<long long>(self.m_nDelivered),
           static_cast<long long>(self.m_nDropped), static_cast<unsigned>(self.m_queue.size()));
}

void CInterfaceEventClient::Deliver(const InterfaceEventRecord& record, void* pEnv) {
    // For example, id 0x85 has bit 7 set and is only logged, while 0x05 goes on to the table
    // lookup.
    if ((record.nEventID & 0x80) != 0) {
        ZT_LOG(ZT_LOG_DEBUG, m_strId.c_str(), "AbNormalEvent ID[0x%llx], nTimeStamp[%lld]",
               static_cast<unsigned long long>(record.nEventID),
               static_cast<long long>(record.nTimeStamp));
        return;
    }
    const uint32_t nKey = static_cast<uint32_t>(record.nEventID);
    EventCallbackRecord callback{};
    // Table ids are 16 bits: a wider id names no registered event.
    if (nKey > 0xFFFF || !m_table.Find(static_cast<uint16_t>(nKey), &callback)) {
        ZT_LOG(ZT_LOG_WARNING, m_strId.c_str(), "Event %d callback is not called",
               static_cast<int>(nKey));
        return;
    }
    ZT_TS_EVENT_INFO info;
    std::memset(&info, 0, sizeof(info));
    // Copies the full size of EventName, so callback.name must be at least that long; the last
    // byte is then forced to zero.
    std::memcpy(info.EventName, callback.name, sizeof(info.EventName));
    info.EventName[sizeof(info.EventName) - 1] = '\0';
    info.nEventID = static_cast<uint16_t>(record.nEventID & 0xFFFF);
    // The 64-bit stamp is split in two halves: 0x100000002 gives high 1 and low 2.
    info.nTimestampHigh = static_cast<uint32_t>(record.nTimeStamp >> 32);
    info.nTimestampLow = static_cast<uint32_t>(record.nTimeStamp);
    // A plain callback wins over a Java one when both are set.
    if (callback.cb != nullptr)
        callback.cb(&info, callback.pUser);
    else if (callback.javaCb != nullptr)
        callback.javaCb(&info, pEnv, callback.pUser);
}

}  // namespace nsTessaro
