/*
 * Keeps the transport library's C-style and Java-style inner registrations in step with what is
 * wanted, and passes delivered events on. A register or cancel call first changes the callback
 * table, the serial flag or the sink's records; Reconcile then compares these with what the
 * library was last told and makes the calls that differ. Deliveries enter on the library's thread
 * through the static inner callbacks, which look the event id up in that same table. Init must
 * come before a registration, since a null m_hHandle refuses it, and DetachFromLibrary before the
 * transport handle is destroyed.
 */
#include "Modules/Event/GigEDeviceEvent.h"

#include <cstring>
#include <memory>

#include "Modules/Base/DeliveryThread.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// The event object whose delivery the calling thread runs.
thread_local const CGigEDeviceEvent* t_pDelivering = nullptr;

// Marks the calling thread as being inside a delivery of one event object, so that Reconcile can
// tell it must not wait. The former mark is kept on the stack and put back: if a callback run by
// object A leads to a delivery of B on the same thread, the mark goes A, B, A.
class DeliveryMark {
  public:
    explicit DeliveryMark(const CGigEDeviceEvent* pEvent) : m_pPrev(t_pDelivering) {
        t_pDelivering = pEvent;
    }
    // Touches only the thread's variable and this stack object, so it still works when the
    // caller's callback has destroyed the event object.
    ~DeliveryMark() { t_pDelivering = m_pPrev; }
    DeliveryMark(const DeliveryMark&) = delete;
    DeliveryMark& operator=(const DeliveryMark&) = delete;

  private:
    const CGigEDeviceEvent* m_pPrev;
};
}  // namespace

CGigEDeviceEvent::~CGigEDeviceEvent() {
    // The library is told to stop first, because a delivery reads the table and the other members.
    // Only then are the exception threads drained and the records dropped.
    DetachFromLibrary();
    m_exceptions.Drain();
    m_table.Clear();
}

uint32_t CGigEDeviceEvent::Init(const std::string& strId, void* hHandle, CGenICam* pGenICam) {
    if (hHandle == nullptr || pGenICam == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    m_strId = strId;
    m_pGenICam.store(pGenICam);
    m_notification.Init(strId, pGenICam);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_hHandle.store(hHandle);
    // While an inner registration is still held on an earlier handle, m_hLibHandle has to keep
    // that handle, or the cancel would go to the wrong one. Reconcile moves it on once both kinds
    // are cancelled.
    if (!m_bInnerC && !m_bInnerJava) {
        m_hLibHandle = hHandle;
    }
    return ZT_OK;
}

void CGigEDeviceEvent::DetachFromLibrary() {
    {
        // The handle and the serial flag change together under the lock, so an applier on another
        // thread sees both in its next round.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_hHandle.store(nullptr);
        m_bSerialWanted = false;
    }
    // With no handle nothing is wanted: every inner registration is cancelled.
    Reconcile(nullptr, true);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Called from inside a delivery while another thread applies, the Reconcile above returned at
    // once. The flags and the handle are then still in that thread's use and are left to it.
    if (!m_bApplying) {
        // A cancel the library refused goes with its handle, which the device destroys next.
        m_bInnerC = false;
        m_bInnerJava = false;
        m_hLibHandle = nullptr;
    }
}

void CGigEDeviceEvent::Deinit() {
    ZT_LOG(ZT_LOG_INFO, m_strId.c_str(), "GigEDeviceEvent Deinit  RecvAllEvent  [%lld],",
           static_cast<long long>(m_nRecvAllEvent.load()));
    // Deliveries end before the forwarder is stopped and the observer cleared, as
    // InnerEventCallbackProc uses both. The callback table is not cleared, so callbacks registered
    // before a close count as wanted again in the first Reconcile after the next Init. The
    // observer is forgotten and has to be set again.
    DetachFromLibrary();
    m_forward.Stop();
    m_pGenICam.store(nullptr);
    m_pObserver.store(nullptr);
    m_notification.Deinit();
}

// Fills the list that the table uses to resolve names and that is handed to the library with a
// registration. It is zeroed first, so a failed query leaves an empty list; an unbound object
// gives ZT_E_BAD_STATE.
uint32_t CGigEDeviceEvent::BuildSelectorList(EventSelectorList* pList) {
    std::memset(pList, 0, sizeof(*pList));
    CGenICam* pGenICam = m_pGenICam.load();
    const uint32_t nStatus =
        pGenICam != nullptr ? pGenICam->GetEventSelectorList(pList) : ZT_E_BAD_STATE;
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "[GetEventSelectorList] failed. Ret[0x%x]", nStatus);
        return nStatus;
    }
    // The callers loop up to nCount over a fixed array, so a larger count would lead them past its
    // end.
    if (pList->nCount > kEventSelectorMaxEntries) {
        ZT_LOG(ZT_LOG_WARNING, m_strId.c_str(),
               "Event selector list holds %u entries, the first %u are used", pList->nCount,
               kEventSelectorMaxEntries);
        pList->nCount = kEventSelectorMaxEntries;
    }
    return ZT_OK;
}

// Works in rounds: under the lock it reads what is wanted and what the library has, then makes one
// library call without the lock and looks again, until both agree or a call fails. A change made
// by another thread during a call is therefore seen in the next round. Callers must store their
// change before they call this.
uint32_t CGigEDeviceEvent::Reconcile(EventSelectorList* pList, bool bWait) {
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (m_bApplying) {
        // A delivering thread must not wait here: the applier's library call may itself be waiting
        // for this delivery to end, and neither would go on. ZT_OK then means only that the change
        // was left to the applier.
        if (!bWait || t_pDelivering == this) {
            return ZT_OK;  // the applier's next round takes this change too
        }
        m_applied.wait(lock, [&] { return !m_bApplying; });
    }
    m_bApplying = true;
    uint32_t nStatus = ZT_OK;
    for (;;) {
        // Registrations are made and cancelled on the handle they were made with.
        void* hHandle = m_hLibHandle;
        // False after a close, and also when a new handle was opened while registrations remain on
        // the old one. With m_hLibHandle H1 registered and m_hHandle H2, nothing is wanted on H1,
        // so the round cancels there and the step after the loop moves m_hLibHandle to H2.
        const bool bOpen = m_hHandle.load() != nullptr && m_hHandle.load() == hHandle;
        IEventForwardSink* pSink = m_pSink.load();
        // The C-style registration serves three users: the caller's C callbacks, the serial tunnel
        // and the forward sink. It is cancelled only when none of them needs it.
        const bool bWantC = bOpen && (m_table.HasCStyle() || m_bSerialWanted ||
                                      (pSink != nullptr && pSink->HasRecords()));
        const bool bWantJava = bOpen && m_table.HasJavaStyle();
        if (hHandle == nullptr || (bWantC == m_bInnerC && bWantJava == m_bInnerJava)) {
            break;
        }
        // One kind is handled per round, C-style first. If both are wanted and neither is
        // registered, round one registers C, round two Java, and round three finds them equal and
        // leaves the loop.
        const bool bC = bWantC != m_bInnerC;
        // The library call can wait for a running delivery whose callback enters Reconcile and
        // needs this mutex, so holding it here could block both threads.
        lock.unlock();
        if (bC) {
            // A cancel is the same call with a null callback. The user pointer is this object,
            // which the static callback casts back.
            nStatus = ZT_GEV_RegisterAllEventCallBack(
                hHandle, bWantC ? &InnerEventCallback : nullptr, this, pList);
        } else {
            nStatus = ZT_GEV_RegisterAllEventCallBackJava(
                hHandle, bWantJava ? &InnerEventCallbackJava : nullptr, this, pList);
        }
        lock.lock();
        // The inner flag keeps its old value after a refusal, so the difference remains and a
        // later Reconcile tries the call again.
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "Register Event CallBackEx failed, Ret[0x%x]",
                   nStatus);
            break;
        }
        if (bC) {
            m_bInnerC = bWantC;
            if (bWantC) {
                // The counter restarts with each new C-style registration; the logged number is
                // what had been counted up to then.
                ZT_LOG(ZT_LOG_INFO, m_strId.c_str(),
                       "Innner Register Event CallBackEx success, RecvAllEvent[%lld]",
                       static_cast<long long>(m_nRecvAllEvent.exchange(0)));
            } else {
                ZT_LOG(ZT_LOG_INFO, m_strId.c_str(), "Innner Cancel Register Event CallBackEx");
            }
        } else {
            m_bInnerJava = bWantJava;
        }
    }
    if (!m_bInnerC && !m_bInnerJava && m_hHandle.load() != m_hLibHandle) {
        m_hLibHandle = m_hHandle.load();  // the old handle is told nothing more
    }
    m_bApplying = false;
    lock.unlock();
    m_applied.notify_all();
    return nStatus;
}

// Common path of the four caller registrations; a null pName stands for all events, and the
// callback of the style not meant is null. pClosedLog is a format string that takes the status.
uint32_t CGigEDeviceEvent::RegisterRecords(const char* pClosedLog, const char* pName,
                                           EventCallBack cb, EventCallBackJava javaCb,
                                           void* pUser) {
    if (m_hHandle.load() == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), pClosedLog, ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    auto pList = std::make_unique<EventSelectorList>();
    uint32_t nStatus = BuildSelectorList(pList.get());
    if (nStatus == ZT_OK) {
        // The table changes before Reconcile, which asks it whether each style still has a
        // callback. If the library then refuses, the record stays in the table.
        nStatus = m_table.Update(*pList, pName, cb, javaCb, pUser, m_strId);
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "UpdateRegisterEventRecord failed, Ret[0x%x]",
               nStatus);
        return nStatus;
    }
    return Reconcile(pList.get(), true);
}

// Needs an open device but neither the selector list nor Reconcile, because the library's event
// registrations play no part in exceptions.
uint32_t CGigEDeviceEvent::RegisterExceptionCallBack(ExceptionCallBack pCallback, void* pUser) {
    if (m_hHandle.load() == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(),
               "Register Exception CallBack failed, IsOpen[false], Ret[0x%x]", ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    // The device's loss mark posts to it: the library's own exception slot is the device's.
    m_exceptions.Register(pCallback, pUser);
    ZT_LOG(ZT_LOG_INFO, m_strId.c_str(),
           pCallback != nullptr ? "Register Exception CallBack success!"
                                : "Cancel Register Exception CallBack success!");
    return ZT_OK;
}

uint32_t CGigEDeviceEvent::RegisterAllEventCallBack(EventCallBack pCallback, void* pUser) {
    return RegisterRecords("Register AllEvent CallBack failed, IsOpen[false], Ret[0x%x]", nullptr,
                           pCallback, nullptr, pUser);
}

uint32_t CGigEDeviceEvent::RegisterEventCallBackEx(const char* pEventName, EventCallBack pCallback,
                                                   void* pUser) {
    // A null name would be taken by RegisterRecords as all events, so it is refused here.
    if (pEventName == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return RegisterRecords("Register Event CallBackEx failed, IsOpen[false], Ret[0x%x]", pEventName,
                           pCallback, nullptr, pUser);
}

uint32_t CGigEDeviceEvent::RegisterAllEventCallBackJava(EventCallBackJava pCallback, void* pUser) {
    return RegisterRecords("Register AllEvent javacallback failed, IsOpen[false], Ret[0x%x]",
                           nullptr, nullptr, pCallback, pUser);
}

uint32_t CGigEDeviceEvent::RegisterEventCallBackExJava(const char* pEventName,
                                                       EventCallBackJava pCallback, void* pUser) {
    if (pEventName == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return RegisterRecords("Register Event Java CallBackEx failed, IsOpen[false], Ret[0x%x]",
                           pEventName, nullptr, pCallback, pUser);
}

// Goes straight to the library with the caller's own function and user pointer. The table,
// Reconcile and the inner callbacks know nothing of it.
uint32_t CGigEDeviceEvent::RegisterEventCallBack(void* pCallback, void* pUser) {
    void* hHandle = m_hHandle.load();
    if (hHandle == nullptr) {
        return ZT_E_BAD_STATE;
    }
    return ZT_GEV_RegisterLeaderEventCallBack(
        hHandle, reinterpret_cast<ZT_SIB_LEADER_EVENT_CB>(pCallback), pUser);
}

uint32_t CGigEDeviceEvent::EventNotificationOn(const char* pEventName) {
    return m_notification.EventNotificationOn(pEventName);
}

uint32_t CGigEDeviceEvent::EventNotificationOff(const char* pEventName) {
    return m_notification.EventNotificationOff(pEventName);
}

uint32_t CGigEDeviceEvent::RegisterSerialPortEvent() {
    if (m_hHandle.load() == nullptr) {
        return ZT_E_BAD_STATE;
    }
    // The list is read before the flag is set, so a camera that cannot give its list leaves the
    // wish unchanged.
    auto pList = std::make_unique<EventSelectorList>();
    uint32_t nStatus = BuildSelectorList(pList.get());
    if (nStatus != ZT_OK) {
        return nStatus;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Set before Reconcile, which reads it. If a C callback already holds the inner
        // registration, Reconcile finds no difference and makes no library call.
        m_bSerialWanted = true;
    }
    nStatus = Reconcile(pList.get(), true);
    if (nStatus != ZT_OK) {
        // Nothing left behind: the port was not opened.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_bSerialWanted = false;
        return nStatus;
    }
    ZT_LOG(ZT_LOG_INFO, m_strId.c_str(),
           "Register SerialPortEvent: Innner Register Event CallBackEx success.");
    return ZT_OK;
}

// The wish is withdrawn even on a closed device, where that is all there is to do. An unreadable
// selector list does not stop the cancel either: Reconcile then gets a null list.
uint32_t CGigEDeviceEvent::CancelRegisterSerialPortEvent() {
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_bSerialWanted = false;
    }
    if (m_hHandle.load() == nullptr) {
        return ZT_OK;
    }
    auto pList = std::make_unique<EventSelectorList>();
    const uint32_t nStatus = BuildSelectorList(pList.get());
    return Reconcile(nStatus == ZT_OK ? pList.get() : nullptr, true);
}

void CGigEDeviceEvent::InnerEventCallback(void* pInfo, void* pUser) {
    CDeliveryThreadScope delivery;  // the transport's thread runs the caller's callback
    if (pInfo != nullptr && pUser != nullptr) {
        static_cast<CGigEDeviceEvent*>(pUser)->InnerEventCallbackProc(
            static_cast<ZT_TS_EVENT_INFO*>(pInfo));
    }
}

void CGigEDeviceEvent::InnerEventCallbackJava(void* pInfo, void* pEnv, void* pUser) {
    CDeliveryThreadScope delivery;
    if (pInfo != nullptr && pUser != nullptr) {
        static_cast<CGigEDeviceEvent*>(pUser)->InnerEventCallbackProcJava(
            static_cast<ZT_TS_EVENT_INFO*>(pInfo), pEnv);
    }
}

// The caller's callback comes last: it may destroy the device and this object with it.
void CGigEDeviceEvent::InnerEventCallbackProc(ZT_TS_EVENT_INFO* pInfo) {
    // Set before any outside code runs, so a registration made by the observer, the sink or the
    // callback is recognised as coming from inside this delivery.
    DeliveryMark mark(this);
    m_nRecvAllEvent.fetch_add(1);
    if (pInfo->nEventID == ZT_SERIAL_PORT_EVENT_ID) {
        // The pointer is loaded once and that copy is used, as Deinit may null the member between
        // a test and a call.
        if (ISerialObserver* pObserver = m_pObserver.load()) {
            pObserver->Notify();
        }
    }
    if (IEventForwardSink* pSink = m_pSink.load()) {
        pSink->Push(*pInfo);
    }
    // Find fills a local record, so the call below needs neither the table nor its lock. No member
    // is read after that call.
    EventCallbackRecord record;
    if (!m_table.Find(pInfo->nEventID, &record) || record.cb == nullptr) {
        ZT_LOG(ZT_LOG_DEBUG, m_strId.c_str(),
               "InnerEventCallbackProc nEventID[%d], no register, so no need send out",
               pInfo->nEventID);
        return;
    }
    record.cb(pInfo, record.pUser);
}

// Only runs the Java callback. Counting, waking the serial tunnel and feeding the sink belong to
// the C-style path, so an event delivered in both styles is counted and forwarded once.
void CGigEDeviceEvent::InnerEventCallbackProcJava(ZT_TS_EVENT_INFO* pInfo, void* pEnv) {
    DeliveryMark mark(this);
    EventCallbackRecord record;
    if (!m_table.Find(pInfo->nEventID, &record) || record.javaCb == nullptr) {
        return;  // a C-style record is served by the C-style inner callback
    }
    record.javaCb(pInfo, pEnv, record.pUser);
}

}  // namespace nsTessaro
