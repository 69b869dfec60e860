/*
 * Serves the event pipe and hands each received event to the callback whose slot holds its event
 * id. A registration brings up the server and the thread, asks the owner over the request pipe to
 * forward events, and then fills the slots. A cancel tells the owner first, empties the slots,
 * stops the thread once no callback is left, and waits for a running delivery. On the thread,
 * ReceiveLoop checks each batch and Deliver calls out. Clearing m_bRunning ends the loop, and
 * t_pReceiving lets a call made from inside a callback avoid joining its own thread.
 */
#include "Modules/Event/DebugDeviceEvent.h"

#include <errno.h>

#include <cstring>
#include <memory>

#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/Pipe/PipeClient.h"
#include "Modules/Pipe/PipeMessage.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

constexpr uint32_t kHead = sizeof(ZT_PIPE_MSG_HEAD);
// Size of the largest batch: one head plus the maximum number of entries. The pipe server and the
// read buffer both use it, so the two limits agree.
constexpr uint32_t kBatchBytes = kHead + kPipeMaxEventsPerBatch * sizeof(ZT_PIPE_EVENT_INFO);
// Bounds how long an idle receive thread goes without looking at m_bRunning, and so how long a
// stop waits for it. A batch already arriving may extend that up to kBatchReadMs.
constexpr uint32_t kPollMs = 100;
constexpr uint32_t kBatchReadMs = 3000;

// The event object whose receive thread the calling thread is.
thread_local const CDebugDeviceEvent* t_pReceiving = nullptr;

}  // namespace

// The table gets its full size once and is not resized. SetSlot indexes it unchecked and relies on
// SelectorList cutting the count to the same maximum.
CDebugDeviceEvent::CDebugDeviceEvent() : m_slots(kEventSelectorMaxEntries) {
    std::memset(m_slots.data(), 0, m_slots.size() * sizeof(DebugEventSlot));
}

CDebugDeviceEvent::~CDebugDeviceEvent() {
    // The thread uses the buffer, the slots and the locks, so it is joined before the members go.
    // StopReceiving skips the join on the receive thread itself, so the object must not be
    // destroyed from one of its own callbacks.
    StopReceiving();
    m_exceptions.Drain();
}

uint32_t CDebugDeviceEvent::Init(const std::string& strId, CGenICam* pGenICam,
                                 CPipeClient* pPipeClient) {
    if (pGenICam == nullptr || pPipeClient == nullptr)
        return ZT_E_INVALID_PARAM;
    m_strId = strId;
    m_pGenICam.store(pGenICam);
    m_pPipeClient.store(pPipeClient);
    m_notification.Init(strId, pGenICam);
    return ZT_OK;
}

void CDebugDeviceEvent::Deinit() {
    // Cleared first, so that event registrations from here on answer ZT_E_BAD_STATE and
    // ReceiveLoop, finding no pipe client, refuses new connections while the thread is being
    // stopped.
    m_pGenICam.store(nullptr);
    m_pPipeClient.store(nullptr);
    m_notification.Deinit();
    StopReceiving();
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        std::memset(m_slots.data(), 0, m_slots.size() * sizeof(DebugEventSlot));
    }
    WaitForDelivery();
}

bool CDebugDeviceEvent::IsReceiving() {
    std::lock_guard<std::mutex> lock(m_threadLock);
    // The handle alone is not enough: after a stop from inside a callback it stays set until a
    // later start or stop joins the thread.
    return m_hThread != nullptr && m_bRunning.load();
}

uint32_t CDebugDeviceEvent::SelectorList(EventSelectorList* pList, const char* pFailLog) {
    std::memset(pList, 0, sizeof(*pList));
    CGenICam* pGenICam = m_pGenICam.load();
    const uint32_t nRet =
        pGenICam != nullptr ? pGenICam->GetEventSelectorList(pList) : ZT_E_BAD_STATE;
    if (nRet != ZT_OK) {
        // pFailLog is used as the format string, so it has to contain exactly one conversion, for
        // nRet.
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), pFailLog, nRet);
        return nRet;
    }
    if (pList->nCount > kEventSelectorMaxEntries)
        pList->nCount = kEventSelectorMaxEntries;
    return ZT_OK;
}

// Creates only what is missing, so further registrations can call it while the server and thread
// are already up. If the thread cannot be created, the server stays and the next start uses it
// again.
uint32_t CDebugDeviceEvent::StartReceiving() {
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (m_hServer == nullptr) {
        std::string strSerial;
        std::string strName;
        // The pipe's name is built from the serial in m_strId; an id that yields none is refused
        // before anything is created.
        if (PipeSerialFromOwner(m_strId, strSerial) != ZT_OK ||
            PipeSocketFileName(strSerial, PipeKind::Event, strName) != ZT_OK)
            return ZT_E_INVALID_PARAM;
        // The server has to exist before the owner is asked to forward events, because the owner
        // connects to it as the client.
        m_hServer = ZT_PIPE_CreateServer(strName.c_str(), kBatchBytes);
        if (m_hServer == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "Create event Server failed, Error[%d]", errno);
            return ZT_E_NO_RESOURCE;
        }
        ZT_LOG(ZT_LOG_INFO, m_strId.c_str(), "Create event pipe Server  success. name[%s]",
               strName.c_str());
    } else {
        ZT_LOG(ZT_LOG_INFO, m_strId.c_str(), "Event pipe Server has already been created.");
    }
    if (m_hThread != nullptr && !m_bRunning.load()) {
        // Ended from inside one of its own callbacks: joined here.
        ZT_WaitForInfinite(m_hThread);
        ZT_CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    if (m_hThread == nullptr) {
        if (m_buffer.empty())
            m_buffer.resize(kBatchBytes);
        // Set before the thread is created, because the loop tests it first and would otherwise
        // end at once.
        m_bRunning.store(true);
        const int32_t nLevel = ZT_THREAD_TIME_CRITICAL;
        m_hThread = ZT_CreateThread(&nLevel, &CDebugDeviceEvent::ThreadEntry, this);
        if (m_hThread == nullptr) {
            m_bRunning.store(false);
            ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "StartEventThread failed.");
            return ZT_E_NO_RESOURCE;
        }
    }
    return ZT_OK;
}

void CDebugDeviceEvent::StopReceiving() {
    // Cleared before the join, since the loop ends only when it sees false; joining first would
    // wait forever.
    m_bRunning.store(false);
    if (t_pReceiving == this)
        return;  // the thread ends after this callback; the next start or stop joins it
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (m_hThread != nullptr) {
        ZT_WaitForInfinite(m_hThread);
        ZT_CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    // Removed only after the join, because ReceiveLoop works on its own copy of this handle.
    if (m_hServer != nullptr) {
        ZT_PIPE_Disconnect(m_hServer);
        ZT_PIPE_Destory(m_hServer);
        m_hServer = nullptr;
    }
}

void CDebugDeviceEvent::SetSlot(uint32_t nIndex, const EventSelectorEntry& entry,
                                EventCallBack pCallback, void* pUser) {
    std::lock_guard<std::mutex> lock(m_slotLock);
    DebugEventSlot& slot = m_slots[nIndex];
    std::memset(&slot.stInfo, 0, sizeof(slot.stInfo));
    // One byte less than the field is copied into the zeroed record, so the name is always
    // terminated, even if a long one is cut.
    std::memcpy(slot.stInfo.EventName, entry.chName, sizeof(slot.stInfo.EventName) - 1);
    slot.stInfo.nEventID = entry.nEventID;
    slot.pCallback = pCallback;
    slot.pUser = pUser;
}

bool CDebugDeviceEvent::AnyCallback() {
    std::lock_guard<std::mutex> lock(m_slotLock);
    for (const DebugEventSlot& slot : m_slots) {
        // A cancelled slot keeps its name and event id, so the callback pointer alone tells
        // whether it is in use.
        if (slot.pCallback != nullptr)
            return true;
    }
    return false;
}

void CDebugDeviceEvent::WaitForDelivery() {
    // Deliver holds m_deliverLock around the callback and std::mutex is not recursive, so taking
    // it again on the receive thread would block that thread on itself.
    if (t_pReceiving == this)
        return;
    // Taking the lock and releasing it at once is the whole wait: it is granted when the callback
    // now running has returned.
    std::lock_guard<std::mutex> wait(m_deliverLock);
}

uint32_t CDebugDeviceEvent::RegisterExceptionCallBack(ExceptionCallBack pCallback, void* pUser) {
    // Independent of the pipes and the receive thread: these callbacks are fed by PostException,
    // so neither a bound pipe client nor a started server is needed.
    m_exceptions.Register(pCallback, pUser);
    ZT_LOG(ZT_LOG_INFO, m_strId.c_str(),
           pCallback != nullptr ? "Register Exception CallBack success!"
                                : "Cancel Register Exception CallBack success!");
    return ZT_OK;
}

uint32_t CDebugDeviceEvent::RegisterAllEventCallBack(EventCallBack pCallback, void* pUser) {
    CPipeClient* pPipe = m_pPipeClient.load();
    if (pPipe == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "DebugTool Device m_pPipeClient is null");
        return ZT_E_BAD_STATE;
    }
    auto pList = std::make_unique<EventSelectorList>();
    uint32_t nRet = SelectorList(
        pList.get(),
        "DebugTool Device RegisterAllEventCallBack failed, GetEventSelectorList Ret[0x%x]");
    if (nRet != ZT_OK)
        return nRet;
    // Refused before the server or thread is started, as there would be no slot to fill.
    if (pList->nCount == 0) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(),
               "DebugTool Device Find 0 Event ,invalid, may not support.");
        return ZT_E_NOT_SUPPORTED;
    }
    if (pCallback != nullptr) {
        nRet = StartReceiving();
        if (nRet == ZT_OK)
            nRet = pPipe->PIPE_RegisterAllEventCallback(true);
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(),
                   "DebugTool Device RegisterAllEventCallback failed. Ret[0x%x]", nRet);
            return nRet;
        }
    } else {
        // The owner is told before the table changes. If it refuses, the slots are untouched and
        // the current callbacks go on receiving events.
        nRet = pPipe->PIPE_RegisterAllEventCallback(false);
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(),
                   "DebugTool Device UnRegisterAllEventCallback failed. Ret[0x%x]", nRet);
            return nRet;
        }
    }
    // Overwrites the slot of every listed event, including callbacks set singly before. On a first
    // registration, events that arrive before their slot is filled find no callback and are
    // dropped by Deliver.
    for (uint32_t i = 0; i < pList->nCount; ++i)
        SetSlot(i, pList->entries[i], pCallback, pUser);
    if (pCallback == nullptr) {
        StopReceiving();
        WaitForDelivery();
    }
    ZT_LOG(ZT_LOG_INFO, m_strId.c_str(),
           pCallback != nullptr ? "DebugTool Device Register All Event CallBack success!"
                                : "DebugTool Device Cancel Register All Event CallBack success!");
    return ZT_OK;
}

uint32_t CDebugDeviceEvent::RegisterEventCallBackEx(const char* pEventName, EventCallBack pCallback,
                                                    void* pUser) {
    if (pEventName == nullptr || pEventName[0] == '\0') {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(),
               "DebugTool Device RegisterEventCallBackEx failed, EventName[null], Ret[0x%x]",
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    CPipeClient* pPipe = m_pPipeClient.load();
    if (pPipe == nullptr || m_pGenICam.load() == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "DebugTool Device m_pGenICam is null");
        return ZT_E_BAD_STATE;
    }
    auto pList = std::make_unique<EventSelectorList>();
    uint32_t nRet =
        SelectorList(pList.get(), "DebugTool Device [GetEventSelectorList] failed. Ret[0x%x]");
    if (nRet != ZT_OK)
        return nRet;
    // The count doubles as the "not found" mark. With 3 entries, a match on the second leaves 1,
    // while no match leaves 3 and is refused below.
    uint32_t nIndex = pList->nCount;
    for (uint32_t i = 0; i < pList->nCount; ++i) {
        // The whole name must match, as the terminator is compared too: "Exposure" does not find
        // "ExposureEnd". The limit keeps the comparison inside the entry's field.
        if (std::strncmp(pList->entries[i].chName, pEventName, sizeof(pList->entries[i].chName)) ==
            0) {
            nIndex = i;
            break;
        }
    }
    if (nIndex == pList->nCount) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "DebugTool Device not support [%.127s] event",
               pEventName);
        return ZT_E_INVALID_PARAM;
    }
    if (pCallback != nullptr) {
        nRet = StartReceiving();
        if (nRet == ZT_OK)
            nRet = pPipe->PIPE_RegisterEventCallback(pEventName, true);
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(),
                   "DebugTool Device RegisterEventCallback failed. Ret[0x%x]", nRet);
            return nRet;
        }
        SetSlot(nIndex, pList->entries[nIndex], pCallback, pUser);
        return ZT_OK;
    }
    nRet = pPipe->PIPE_RegisterEventCallback(pEventName, false);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(),
               "DebugTool Device UnRegisterEventCallback failed. Ret[0x%x]", nRet);
        return nRet;
    }
    SetSlot(nIndex, pList->entries[nIndex], nullptr, pUser);
    // All registrations share one thread and one pipe, so they are taken down only when the last
    // callback is gone.
    if (!AnyCallback())
        StopReceiving();
    // Also needed when the thread keeps running for other events. The lock is common to all slots,
    // so this may wait for another event's callback.
    WaitForDelivery();
    return ZT_OK;
}

uint32_t CDebugDeviceEvent::RegisterAllEventCallBackJava(EventCallBackJava, void*) {
    ZT_LOG(ZT_LOG_INFO, m_strId.c_str(),
           "DebugTool Device not support Register All Event Iava CallBack !");
    return ZT_E_NOT_SUPPORTED;
}

uint32_t CDebugDeviceEvent::RegisterEventCallBackExJava(const char*, EventCallBackJava, void*) {
    ZT_LOG(ZT_LOG_INFO, m_strId.c_str(),
           "DebugTool Device not support Register Event Iava CallBack !");
    return ZT_E_NOT_SUPPORTED;
}

uint32_t CDebugDeviceEvent::RegisterEventCallBack(void*, void*) {
    ZT_LOG(ZT_LOG_INFO, m_strId.c_str(), "DebugTool Device not support Register Event CallBack!");
    return ZT_E_NOT_SUPPORTED;
}

// Works through m_notification only: the slots, the receive thread and the owner's forwarding are
// left as they are.
uint32_t CDebugDeviceEvent::EventNotificationOn(const char* pEventName) {
    return m_notification.EventNotificationOn(pEventName);
}

uint32_t CDebugDeviceEvent::EventNotificationOff(const char* pEventName) {
    return m_notification.EventNotificationOff(pEventName);
}

uint32_t CDebugDeviceEvent::ThreadEntry(void* pArg) {
    auto* pSelf = static_cast<CDebugDeviceEvent*>(pArg);
    // Set before the loop, so that a register, cancel or close made from inside a callback is
    // recognised as running on this thread.
    t_pReceiving = pSelf;
    ZT_LOG(ZT_LOG_INFO, pSelf->m_strId.c_str(), "Debug Device EventSendThread Start, ThreadId[%lu]",
           static_cast<unsigned long>(ZT_GetCurrentThreadId()));
    pSelf->ReceiveLoop();
    ZT_LOG(ZT_LOG_INFO, pSelf->m_strId.c_str(), "Debug Device  EventSendThread End, ThreadId[%lu]",
           static_cast<unsigned long>(ZT_GetCurrentThreadId()));
    t_pReceiving = nullptr;
    return 0;
}

void CDebugDeviceEvent::ReceiveLoop() {
    // The server and buffer stay while the thread runs: stop joins before removing them.
    ZT_PIPE_HANDLE hServer = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        hServer = m_hServer;
    }
    uint8_t* pBuffer = m_buffer.data();
    const char* pId = m_strId.c_str();
    ZT_LOG(ZT_LOG_INFO, pId, "EventSendThreadProc begin, m_bEventRunning [%d]",
           m_bRunning.load() ? 1 : 0);
    bool bConnected = false;
    bool bFirst = true;
    uint32_t nFirstSeq = 0;
    uint32_t nLastSeq = 0;
    while (m_bRunning.load()) {
        if (!bConnected) {
            // A wait that ends without a client is no error; it only brings the loop back to the
            // test of m_bRunning.
            if (ZT_PIPE_WaitForConnect(hServer, kPollMs) != 0)
                continue;
            uint32_t nClient = 0;
            // Loaded anew for each connection, since Deinit may have cleared it. An owner id of 0
            // is refused outright, so that two unknown ids cannot pass as equal.
            CPipeClient* pPipe = m_pPipeClient.load();
            const uint32_t nOwner = pPipe != nullptr ? pPipe->ServerProcessId() : 0;
            if (ZT_PIPE_GetClientProcessId(hServer, &nClient) != 0 || nOwner == 0 ||
                nClient != nOwner) {
                ZT_LOG(ZT_LOG_ERROR, pId,
                       "Event pipe client [%u] is not the camera's owner [%u], refused", nClient,
                       nOwner);
                ZT_PIPE_Disconnect(hServer);
                continue;
            }
            bConnected = true;
            ZT_LOG(ZT_LOG_INFO, pId, "Event Pipe Server connect Client[%u] success.", nClient);
        }
        uint32_t nRead = 0;
        // A batch that has begun gets the owner's whole write time to arrive.
        const int32_t rc =
            ZT_PIPE_ReadMessage(hServer, pBuffer, kBatchBytes, &nRead, kPollMs, kBatchReadMs);
        // Nothing arrived within the poll time: the connection is kept and m_bRunning is looked at
        // again.
        if (rc == 1)
            continue;
        if (rc != 0) {
            ZT_LOG(ZT_LOG_ERROR, pId, "ReadFile error, error[%d]", errno);
            // After a read error the client is dropped but the server stays, so the owner can
            // connect again and goes through the same id check.
            ZT_PIPE_Disconnect(hServer);
            bConnected = false;
            continue;
        }
        ZT_PIPE_MSG_HEAD head;
        uint32_t nPayload = 0;
        uint32_t nCount = 0;
        if (ParsePipeMsg(pBuffer, nRead, &head, &nPayload) != ZT_OK ||
            CheckPipeEventBatch(head, nPayload, &nCount) != ZT_OK) {
            // Only this message is dropped; the connection stays. nLastSeq is not advanced, so
            // with 7 good, 8 malformed and 9 good, batch 9 is logged as a gap after 7.
            ZT_LOG(ZT_LOG_ERROR, pId, "ParsePipeMsg failed, len[%u]", nRead);
            continue;
        }
        // The first batch may carry any number and sets the starting point. A later gap is only
        // logged and its batch is still delivered. The sum is unsigned, so 0xFFFFFFFF is correctly
        // followed by 0.
        if (bFirst) {
            nFirstSeq = head.nReqId;
            bFirst = false;
        } else if (head.nReqId != nLastSeq + 1) {
            ZT_LOG(ZT_LOG_ERROR, pId, "Recv msg failed , current sqt [%u] but last [%u]",
                   head.nReqId, nLastSeq);
        }
        nLastSeq = head.nReqId;
        // Counts events as received, before any slot is looked up, so those without a callback are
        // included. The total runs on across stops and restarts.
        m_nReceived.fetch_add(nCount);
        Deliver(reinterpret_cast<const ZT_PIPE_EVENT_INFO*>(pBuffer + kHead), nCount);
    }
    ZT_LOG(ZT_LOG_INFO, pId,
           "EventSendThreadProc End, m_bEventRunning [%d] DebugModeRecvEventCount [%llu] FirstSeq "
           "[%u] LastSeq [%u]",
           m_bRunning.load() ? 1 : 0, static_cast<unsigned long long>(m_nReceived.load()),
           nFirstSeq, nLastSeq);
}

void CDebugDeviceEvent::Deliver(const ZT_PIPE_EVENT_INFO* pEntries, uint32_t nCount) {
    // m_bRunning is tested for each event, so a stop, even one from the callback just called,
    // abandons the rest of the batch.
    for (uint32_t n = 0; n < nCount && m_bRunning.load(); ++n) {
        ZT_PIPE_EVENT_INFO entry;
        std::memcpy(&entry, pEntries + n, sizeof(entry));  // the batch need not be aligned
        ZT_TS_EVENT_INFO stInfo;
        EventCallBack pCallback = nullptr;
        void* pUser = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_slotLock);
            // The first slot with this id and a callback takes the event, so an event is delivered
            // at most once.
            for (DebugEventSlot& slot : m_slots) {
                if (slot.stInfo.nEventID != entry.nEventId || slot.pCallback == nullptr)
                    continue;
                std::memset(slot.stInfo.EventName, 0, sizeof(slot.stInfo.EventName));
                std::memcpy(slot.stInfo.EventName, entry.szEventName,
                            sizeof(slot.stInfo.EventName) - 1);
                slot.stInfo.nTransportValue0 = entry.nReserved;
                slot.stInfo.nTimestampHigh = entry.nTimestampHigh;
                slot.stInfo.nTimestampLow = entry.nTimestampLow;
                // Copied out so that the callback runs without m_slotLock; a callback that
                // registers or cancels needs that lock itself.
                stInfo = slot.stInfo;
                pCallback = slot.pCallback;
                pUser = slot.pUser;
                break;
            }
        }
        // No slot took the event, so stInfo was not filled and must not be used.
        if (pCallback == nullptr)
            continue;
        std::lock_guard<std::mutex> delivering(m_deliverLock);
        pCallback(&stInfo, pUser);
    }
}

}  // namespace nsTessaro
