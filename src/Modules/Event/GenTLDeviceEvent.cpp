/*
 * Receives the remote device events of a GenTL device and hands them to the registered callbacks.
 * A receive thread polls the producer and queues raw records in a shared core; a send thread takes
 * them off in order, notifies the serial observer and runs the callback the table holds for the
 * event id. A first registration or serial request starts both threads, and cancelling the last
 * callback stops them unless the serial tunnel still wants them. Init must come before event
 * registrations. Both threads share ownership of the core, so it can outlive the event object
 * while a callback finishes.
 */
#include "Modules/Event/GenTLDeviceEvent.h"

#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>

#include "Modules/Base/DeliveryThread.h"
#include "Modules/Event/EventCallbackTable.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Tessaro/ZtFrameInfo.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {
constexpr uint32_t kRemoteDeviceEvent = 4;  // EVENT_REMOTE_DEVICE
constexpr uint32_t kRecvWaitMs = 50;
constexpr uint32_t kRecvErrorPauseMs = 50;
constexpr uint32_t kEventDataOffset = 128;  // of the producer's record inside the event info
}  // namespace

using EventRecord = std::array<uint8_t, CGenTLDeviceEvent::kEventDataSize>;

// State shared by the event object and its two threads, held apart from the object so that a send
// thread stopped from its own callback can still finish after the object is gone. The control lock
// covers start and stop, listMutex the queue; the send thread holds neither when it enters a
// callback.
struct CGenTLEventCore {
    std::string strId;  // written by Init while no thread runs
    uint32_t nCtiIndex = 0xFFFFFFFFu;
    std::atomic<void*> hDevice{nullptr};
    std::atomic<void*> hEvent{nullptr};  // the registered producer event; null: not registered

    // Start and stop; the thread handles are written under it.
    CZTMutex control;
    std::atomic<bool> bJoining{false};  // a stop waits for the delivery thread
    ZT_HANDLE hRecvThread = nullptr;
    ZT_HANDLE hSendThread = nullptr;
    std::atomic<bool> bRecvRun{false};
    // Lets EnterControl and StopLocked recognise a call made from inside a callback; 0 when no
    // send thread has published its id.
    std::atomic<uint32_t> nSendThreadId{0};

    std::mutex listMutex;
    std::condition_variable listCv;
    std::deque<EventRecord> list;  // listMutex
    uint32_t nSendGeneration = 0;  // listMutex; a stop moves it on, which ends that thread
    uint64_t nDropped = 0;         // listMutex
    bool bDropping = false;        // listMutex; logged once per overflow

    CEventCallbackTable table;
    std::atomic<ISerialObserver*> pObserver{nullptr};
    std::atomic<GenTLJavaAttach> pAttach{nullptr};
    std::atomic<GenTLJavaDetach> pDetach{nullptr};
    std::atomic<void*> pJavaContext{nullptr};

    void Push(const EventRecord& record);
    void Deliver(const EventRecord& record, void* pEnv);
};

namespace {

// Allocated by StartEventThread and owned by the new thread, which frees it on exit; the starter
// deletes it only when no thread was made. nGeneration matters to the send thread alone, the
// receive thread gets 0.
struct ThreadArg {
    std::shared_ptr<CGenTLEventCore> pCore;
    uint32_t nGeneration;
};

// Runs until a stop clears bRecvRun. Each poll is given a 50 ms wait, so the flag is looked at
// again soon even when no event comes. No data and a timeout simply poll again, while other errors
// pause first so that a lasting failure does not spin a time-critical thread.
uint32_t EventRecvThreadStart(void* pArg) {
    std::unique_ptr<ThreadArg> pThreadArg(static_cast<ThreadArg*>(pArg));
    CGenTLEventCore& core = *pThreadArg->pCore;
    const unsigned long nThreadId = ZT_GetCurrentThreadId();
    ZT_LOG(ZT_LOG_INFO, core.strId.c_str(), "GenTL EventRecvThread Start, ThreadId[%lu]",
           nThreadId);
    CGenTLLibrary* pLib = CGenTLLibrary::GetInstance();
    while (core.bRecvRun.load()) {
        // Zeroed for each poll: the whole array is queued, so a short event is followed by zeros
        // and not by bytes of an earlier one.
        EventRecord record{};
        size_t nSize = record.size();
        const uint32_t nStatus = pLib->EventGetData(core.nCtiIndex, core.hEvent.load(),
                                                    record.data(), &nSize, kRecvWaitMs);
        if (nStatus == ZT_OK) {
            core.Push(record);
        } else if (nStatus != ZT_E_NO_DATA && nStatus != ZT_E_GC_TIMEOUT) {
            ZT_Sleep(kRecvErrorPauseMs);
        }
    }
    ZT_LOG(ZT_LOG_INFO, core.strId.c_str(), "GenTL EventRecvThread End, ThreadId[%lu]", nThreadId);
    return 0;
}

uint32_t EventSendThreadStart(void* pArg) {
    std::unique_ptr<ThreadArg> pThreadArg(static_cast<ThreadArg*>(pArg));
    // Its own reference: a callback may destroy the device and the event object with it.
    std::shared_ptr<CGenTLEventCore> pCore = pThreadArg->pCore;
    CGenTLEventCore& core = *pCore;
    const uint32_t nThreadId = ZT_GetCurrentThreadId();
    // Published before the first delivery, so that a callback which starts or stops events is
    // recognised as running on this thread.
    core.nSendThreadId.store(nThreadId);
    // A copy: a thread that stopped itself may still log while a re-open binds the core again.
    const std::string strTag = core.strId;
    ZT_LOG(ZT_LOG_INFO, strTag.c_str(), "GenTL EventSendThread Start, ThreadId[%lu]",
           static_cast<unsigned long>(nThreadId));
    // The hooks are read once and kept, so the detach at the end matches this attach even if
    // SetJavaHooks is called meanwhile. New hooks take effect with the next send thread. Unless
    // both hooks are set no attach is made and Java-style callbacks get a null environment.
    GenTLJavaAttach pAttach = core.pAttach.load();
    GenTLJavaDetach pDetach = core.pDetach.load();
    void* pContext = core.pJavaContext.load();
    void* pEnv = pAttach != nullptr && pDetach != nullptr ? pAttach(pContext) : nullptr;
    {
        CDeliveryThreadScope delivery;
        for (;;) {
            EventRecord record;
            {
                std::unique_lock<std::mutex> lock(core.listMutex);
                // A generation is compared instead of a stop flag because a restart could reset a
                // flag before the old thread has looked at it. A thread started with generation 3
                // leaves once a stop makes it 4, even if a new thread with 4 is already serving
                // the same queue.
                core.listCv.wait(lock, [&] {
                    return !core.list.empty() || core.nSendGeneration != pThreadArg->nGeneration;
                });
                if (core.nSendGeneration != pThreadArg->nGeneration) {
                    break;  // stopped; what is left stays for the next start
                }
                record = core.list.front();
                core.list.pop_front();
            }
            core.Deliver(record, pEnv);
        }
    }
    if (pEnv != nullptr) {
        pDetach(pContext);
    }
    ZT_LOG(ZT_LOG_INFO, strTag.c_str(), "GenTL EventSendThread End, ThreadId[%lu]",
           static_cast<unsigned long>(nThreadId));
    // A later thread given this id must not pass for the delivery thread.
    uint32_t nExpected = nThreadId;
    // Cleared only while it still holds this thread's id, as a newer send thread may already have
    // stored its own.
    core.nSendThreadId.compare_exchange_strong(nExpected, 0);
    return 0;
}

}  // namespace

// Called on the receive thread, which must not wait for slow callbacks: a full queue gives up its
// oldest record and stays at its limit. The warning is logged at the first drop and armed again
// only when a push finds the queue less than half full, so a queue hovering near the limit does
// not log over and over.
void CGenTLEventCore::Push(const EventRecord& record) {
    {
        std::lock_guard<std::mutex> lock(listMutex);
        if (list.size() >= CGenTLDeviceEvent::kMaxQueuedEvents) {
            list.pop_front();
            ++nDropped;
            if (!bDropping) {
                bDropping = true;
                ZT_LOG(ZT_LOG_WARNING, strId.c_str(),
                       "GenTL event list full[%u], oldest events dropped, Dropped[%llu]",
                       static_cast<unsigned>(CGenTLDeviceEvent::kMaxQueuedEvents),
                       static_cast<unsigned long long>(nDropped));
            }
        } else if (bDropping && list.size() < CGenTLDeviceEvent::kMaxQueuedEvents / 2) {
            bDropping = false;
        }
        list.push_back(record);
    }
    listCv.notify_all();
}

// Runs on the send thread without listMutex. The first two bytes of a record are its event id. A
// serial port event notifies the observer even when no callback is registered for that id; after
// that, an id without a table record is dropped silently.
void CGenTLEventCore::Deliver(const EventRecord& record, void* pEnv) {
    uint16_t nEventID = 0;
    std::memcpy(&nEventID, record.data(), sizeof(nEventID));
    if (nEventID == ZT_SERIAL_PORT_EVENT_ID) {
        if (ISerialObserver* pSerial = pObserver.load()) {
            pSerial->Notify();
        }
    }
    // A copy of the record, so the callback may cancel or replace its own registration while it
    // runs.
    EventCallbackRecord entry;
    if (!table.Find(nEventID, &entry)) {
        return;
    }
    ZT_TS_EVENT_INFO info;
    static_assert(sizeof(info) >= kEventDataOffset + CGenTLDeviceEvent::kEventDataSize,
                  "producer record fits the event info");
    std::memset(&info, 0, sizeof(info));
    std::memcpy(info.EventName, entry.name, strnlen(entry.name, sizeof(entry.name) - 1));
    // The producer's record is placed unchanged from byte 128 on; the assertion above guarantees
    // at compile time that it fits.
    std::memcpy(reinterpret_cast<uint8_t*>(&info) + kEventDataOffset, record.data(), record.size());
    if (entry.cb != nullptr) {
        entry.cb(&info, entry.pUser);
    } else if (entry.javaCb != nullptr) {
        entry.javaCb(&info, pEnv, entry.pUser);
    }
}

CGenTLDeviceEvent::CGenTLDeviceEvent() : m_pCore(std::make_shared<CGenTLEventCore>()) {}

// The stop waits for the send thread unless the object is destroyed from inside a delivery; that
// thread then ends later on its own reference to the core. Exceptions in delivery are waited for
// before the members go.
CGenTLDeviceEvent::~CGenTLDeviceEvent() {
    StopEventThread();
    m_exceptions.Drain();
}

// Binds the object to an open device and refuses a null device or node access. The threads read
// strId and nCtiIndex without a lock, so this must not be called while they run.
uint32_t CGenTLDeviceEvent::Init(const std::string& strId, void* hDevice, CGenICam* pGenICam,
                                 uint32_t nCtiIndex) {
    if (hDevice == nullptr || pGenICam == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    ScopedLock guard(&m_pCore->control);
    m_pCore->strId = strId;
    m_pCore->nCtiIndex = nCtiIndex;
    m_pCore->hDevice.store(hDevice);
    m_pGenICam.store(pGenICam);
    m_notification.Init(strId, pGenICam);
    return ZT_OK;
}

uint32_t CGenTLDeviceEvent::Deinit() {
    // The handle goes under the control lock: no registration can start threads on it after.
    if (EnterControl()) {
        // The exchange clears the handle for later starts, while StopLocked still receives the old
        // value, which it needs to unregister the producer event.
        StopLocked(m_pCore->hDevice.exchange(nullptr));
        m_pCore->control.Unlock();
    } else {
        m_pCore->hDevice.store(nullptr);  // the stop waiting for this delivery unregisters
    }
    m_pGenICam.store(nullptr);
    m_pCore->pObserver.store(nullptr);
    m_bSerialWanted.store(false);
    m_notification.Deinit();
    return ZT_OK;
}

void CGenTLDeviceEvent::SetSerialObserver(ISerialObserver* pObserver) {
    m_pCore->pObserver.store(pObserver);
}

// The attach hook is stored last and the send thread loads it first, so a thread that sees a newly
// set attach also sees its detach and context.
void CGenTLDeviceEvent::SetJavaHooks(GenTLJavaAttach pAttach, GenTLJavaDetach pDetach,
                                     void* pContext) {
    m_pCore->pJavaContext.store(pContext);
    m_pCore->pDetach.store(pDetach);
    m_pCore->pAttach.store(pAttach);
}

// Judged by the producer event and not by the thread handles: it is set before the threads are
// created and cleared after the stop has dealt with them.
bool CGenTLDeviceEvent::IsEventThreadRunning() const {
    return m_pCore->hEvent.load() != nullptr;
}

uint64_t CGenTLDeviceEvent::GetDroppedCount() const {
    std::lock_guard<std::mutex> lock(m_pCore->listMutex);
    return m_pCore->nDropped;
}

// Takes the control lock and returns true, and the caller must then unlock it. False means that a
// stop on another thread holds the lock while it waits for the calling delivery thread. If a
// callback calls StopEventThread at that moment, a plain Lock would leave each thread waiting for
// the other, so the delivery thread tries every millisecond and gives up once bJoining is set.
bool CGenTLDeviceEvent::EnterControl() {
    CGenTLEventCore& core = *m_pCore;
    if (core.nSendThreadId.load() != ZT_GetCurrentThreadId()) {
        core.control.Lock();
        return true;
    }
    // Inside a delivery: the holder may be a stop waiting for this very thread to end.
    for (;;) {
        if (core.control.TryLock()) {
            return true;
        }
        if (core.bJoining.load()) {
            return false;
        }
        ZT_Sleep(1);
    }
}

// Registers the producer event, then creates the receive and the send thread, all under the
// control lock. A second call finds hEvent set and returns ZT_OK without doing anything, so
// callers need not coordinate.
uint32_t CGenTLDeviceEvent::StartEventThread() {
    CGenTLEventCore& core = *m_pCore;
    if (!EnterControl()) {
        return ZT_OK;  // the stop in progress is the later request and wins
    }
    void* hDevice = core.hDevice.load();
    if (hDevice == nullptr) {
        core.control.Unlock();
        return ZT_E_INVALID_PARAM;
    }
    if (core.hEvent.load() != nullptr) {
        core.control.Unlock();
        return ZT_OK;
    }
    CGenTLLibrary* pLib = CGenTLLibrary::GetInstance();
    void* hEvent = nullptr;
    uint32_t nStatus = pLib->GCRegisterEvent(core.nCtiIndex, hDevice, kRemoteDeviceEvent, &hEvent);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, core.strId.c_str(), "GCRegisterEvent failed, Ret[0x%x]", nStatus);
        core.control.Unlock();
        return nStatus;
    }
    // Stored before the receive thread exists, because that thread reads it for each poll.
    core.hEvent.store(hEvent);
    const int32_t nLevel = ZT_THREAD_TIME_CRITICAL;
    if (core.hRecvThread == nullptr) {
        core.bRecvRun.store(true);
        auto* pArg = new (std::nothrow) ThreadArg{m_pCore, 0};
        core.hRecvThread =
            pArg != nullptr ? ZT_CreateThread(&nLevel, &EventRecvThreadStart, pArg) : nullptr;
        if (core.hRecvThread == nullptr) {
            delete pArg;
            core.bRecvRun.store(false);
            nStatus = ZT_E_NO_RESOURCE;
        }
    }
    if (nStatus == ZT_OK && core.hSendThread == nullptr) {
        uint32_t nGeneration = 0;
        {
            std::lock_guard<std::mutex> lock(core.listMutex);
            nGeneration = core.nSendGeneration;
        }
        auto* pArg = new (std::nothrow) ThreadArg{m_pCore, nGeneration};
        core.hSendThread =
            pArg != nullptr ? ZT_CreateThread(&nLevel, &EventSendThreadStart, pArg) : nullptr;
        if (core.hSendThread == nullptr) {
            delete pArg;
            nStatus = ZT_E_NO_RESOURCE;
        }
    }
    if (nStatus != ZT_OK) {
        // Nothing stays behind: a thread left running would poll the cleared event handle.
        ZT_LOG(ZT_LOG_ERROR, core.strId.c_str(), "Create GenTL event thread failed, Ret[0x%x]",
               nStatus);
        // StopLocked copes with a half-finished start: it skips a thread handle that is null and
        // unregisters the producer event stored above.
        StopLocked(hDevice);
    }
    core.control.Unlock();
    return nStatus;
}

uint32_t CGenTLDeviceEvent::StopEventThread() {
    if (!EnterControl()) {
        return ZT_OK;  // the stop waiting for this delivery does it
    }
    StopLocked(m_pCore->hDevice.load());
    m_pCore->control.Unlock();
    return ZT_OK;
}

// The caller holds the control lock. The receive thread is joined first, so nothing polls hEvent
// when it is unregistered at the end. Parts that were never started are skipped, so stopping twice
// is harmless.
void CGenTLDeviceEvent::StopLocked(void* hDevice) {
    CGenTLEventCore& core = *m_pCore;
    core.bRecvRun.store(false);
    if (core.hRecvThread != nullptr) {
        ZT_WaitForInfinite(core.hRecvThread);
        ZT_CloseHandle(core.hRecvThread);
        core.hRecvThread = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(core.listMutex);
        // Changed under listMutex so that the send thread cannot test its condition, miss the
        // change and then sleep through the notification.
        ++core.nSendGeneration;
    }
    core.listCv.notify_all();
    if (core.hSendThread != nullptr) {
        // From inside its own delivery the thread cannot wait for itself: it ends once the
        // callback returns, holding the core until then.
        if (core.nSendThreadId.load() != ZT_GetCurrentThreadId()) {
            // Raised just around the wait, it tells EnterControl on the send thread that this lock
            // will not be released until its callback returns.
            core.bJoining.store(true);
            ZT_WaitForInfinite(core.hSendThread);
            core.bJoining.store(false);
        }
        ZT_CloseHandle(core.hSendThread);
        core.hSendThread = nullptr;
    }
    void* hEvent = core.hEvent.exchange(nullptr);
    if (hEvent != nullptr && hDevice != nullptr) {
        CGenTLLibrary::GetInstance()->GCUnregisterEvent(core.nCtiIndex, hDevice,
                                                        kRemoteDeviceEvent);
    }
}

// Needs neither an open device nor the event threads. A null callback waits in the poster for
// exceptions already in delivery.
uint32_t CGenTLDeviceEvent::RegisterExceptionCallBack(ExceptionCallBack pCallback, void* pUser) {
    m_exceptions.Register(pCallback, pUser);
    ZT_LOG(ZT_LOG_INFO, m_pCore->strId.c_str(),
           pCallback != nullptr ? "GenTLDevice Register Exception CallBack success!"
                                : "GenTLDevice Cancel Register Exception CallBack success!");
    return ZT_OK;
}

// Common path of the callback registrations by name and for all events: a null pName means every
// event, and two null callbacks mean cancel. The event list is read from the device on each call,
// so a cancel needs the open device too. Records enter the table before the threads start, so that
// the first event received finds its callback.
uint32_t CGenTLDeviceEvent::RegisterRecords(const char* pName, EventCallBack cb,
                                            EventCallBackJava javaCb, void* pUser) {
    const char* pTag = m_pCore->strId.c_str();
    CGenICam* pGenICam = m_pGenICam.load();
    if (m_pCore->hDevice.load() == nullptr || pGenICam == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pTag,
               "GenTLDevice RegisterAllEventCallBack failed,  pcGenTLDevice is null Ret[0x%x]",
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    auto pList = std::make_unique<EventSelectorList>();
    std::memset(pList.get(), 0, sizeof(*pList));
    uint32_t nStatus = pGenICam->GetEventSelectorList(pList.get());
    if (nStatus == ZT_OK) {
        if (pList->nCount > kEventSelectorMaxEntries) {
            pList->nCount = kEventSelectorMaxEntries;
        }
        nStatus = m_pCore->table.Update(*pList, pName, cb, javaCb, pUser, m_pCore->strId);
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "UpdateRegisterEventRecord failed, Ret[0x%x]", nStatus);
        return nStatus;
    }
    // Cancelling one of three registered events leaves two records, so the threads go on; only an
    // emptied table leads to a stop.
    const bool bCancel = cb == nullptr && javaCb == nullptr;
    if (bCancel) {
        // The threads stay while the serial tunnel still waits for its data event.
        if (m_pCore->table.IsEmpty() && !m_bSerialWanted.load()) {
            StopEventThread();
        }
    } else if (m_pCore->hEvent.load() == nullptr) {
        nStatus = StartEventThread();
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, pTag, "StartEventThread failed.");
            return nStatus;
        }
    }
    if (pName == nullptr) {
        ZT_LOG(ZT_LOG_INFO, pTag,
               bCancel ? "GenTLDevice Cancel Register All Event CallBack success!"
                       : "GenTLDevice Register All Event CallBack success!");
    } else {
        ZT_LOG(ZT_LOG_INFO, pTag, "GenTLDevice Register Event CallBackEx success! EventName[%s]",
               pName);
    }
    return ZT_OK;
}

uint32_t CGenTLDeviceEvent::RegisterAllEventCallBack(EventCallBack pCallback, void* pUser) {
    return RegisterRecords(nullptr, pCallback, nullptr, pUser);
}

uint32_t CGenTLDeviceEvent::RegisterAllEventCallBackJava(EventCallBackJava pCallback, void* pUser) {
    return RegisterRecords(nullptr, nullptr, pCallback, pUser);
}

// A null name must be refused here, because RegisterRecords would take it to mean every event.
uint32_t CGenTLDeviceEvent::RegisterEventCallBackEx(const char* pEventName, EventCallBack pCallback,
                                                    void* pUser) {
    if (pEventName == nullptr || pEventName[0] == '\0') {
        ZT_LOG(ZT_LOG_ERROR, m_pCore->strId.c_str(),
               "RegisterEventCallBackEx failed, EventName[null], Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    return RegisterRecords(pEventName, pCallback, nullptr, pUser);
}

// With a null callback this erases the record of that name whichever style it has, since the table
// does not compare styles when erasing.
uint32_t CGenTLDeviceEvent::RegisterEventCallBackExJava(const char* pEventName,
                                                        EventCallBackJava pCallback, void* pUser) {
    if (pEventName == nullptr || pEventName[0] == '\0') {
        ZT_LOG(ZT_LOG_ERROR, m_pCore->strId.c_str(),
               "RegisterEventCallBackExJava failed, EventName[null], Ret[0x%x]",
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    return RegisterRecords(pEventName, nullptr, pCallback, pUser);
}

uint32_t CGenTLDeviceEvent::RegisterEventCallBack(void* /*pCallback*/, void* /*pUser*/) {
    return ZT_E_NOT_SUPPORTED;
}

uint32_t CGenTLDeviceEvent::EventNotificationOn(const char* pEventName) {
    return m_notification.EventNotificationOn(pEventName);
}

uint32_t CGenTLDeviceEvent::EventNotificationOff(const char* pEventName) {
    return m_notification.EventNotificationOff(pEventName);
}

// The wish is recorded before the threads are checked, so that cancelling the last callback from
// another thread sees it and leaves them running. It is withdrawn if the start fails. The events
// themselves reach the serial observer through Deliver and need no table record.
uint32_t CGenTLDeviceEvent::RegisterSerialPortEvent() {
    m_bSerialWanted.store(true);
    if (m_pCore->hEvent.load() != nullptr) {
        ZT_LOG(ZT_LOG_INFO, m_pCore->strId.c_str(), "Register SerialPortEvent success.");
        return ZT_OK;
    }
    const uint32_t nStatus = StartEventThread();
    if (nStatus != ZT_OK) {
        m_bSerialWanted.store(false);
        ZT_LOG(ZT_LOG_ERROR, m_pCore->strId.c_str(), "Register SerialPortEvent failed.");
    }
    return nStatus;
}

// Clears the wish first, then stops the threads only when no callback record is left; with one
// remaining they go on serving it, and the later cancel of that record stops them.
uint32_t CGenTLDeviceEvent::CancelRegisterSerialPortEvent() {
    m_bSerialWanted.store(false);
    if (m_pCore->table.IsEmpty()) {
        StopEventThread();
    }
    return ZT_OK;
}

}  // namespace nsTessaro
