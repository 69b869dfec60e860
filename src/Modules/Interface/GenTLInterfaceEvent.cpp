/*
 * Keeps the caller's event callbacks for one open interface and runs the thread that delivers to
 * them. Every registration passes through Register, which updates the client's table and then
 * starts or stops delivery as needed. Delivery has two halves, a thread running the client and the
 * client's membership in the event server; both change only under the registration lock. That
 * mutex is not recursive, so callers release it before StartEventThread or StopEventThread, which
 * lock it themselves. Init must come before any registration, and Deinit ends delivery before it
 * clears the pointers.
 */
#include "Modules/Interface/GenTLInterfaceEvent.h"

#include <memory>
#include <system_error>

#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/Interface/InterfaceEventServer.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// Waits for a delivery thread that is not the calling one; its own thread is let go and ends
// after the callback that stopped it.
void JoinOrRelease(std::thread& thread) {
    if (!thread.joinable())
        return;
    // A thread that joins itself can never finish waiting, so a callback that stops its own
    // delivery detaches the thread instead.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

}  // namespace

CGenTLInterfaceEvent::~CGenTLInterfaceEvent() {
    // Destroying a std::thread that is still joinable terminates the process, so the thread has to
    // be joined or detached first.
    StopEventThread();
}

uint32_t CGenTLInterfaceEvent::Init(const std::string& strId, void* hInterface, CGenICam* pGenICam,
                                    uint32_t nCtiIndex) {
    if (hInterface == nullptr || pGenICam == nullptr)
        return ZT_E_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> guard(m_regLock);
        m_strId = strId;
        m_nCtiIndex = nCtiIndex;
        // Deinit keeps the client, so reopening under the same ID continues with the same object;
        // a different ID gets a new one.
        if (!m_pClient || m_pClient->Id() != strId)
            m_pClient = std::make_shared<CInterfaceEventClient>(strId);
    }
    m_pGenICam.store(pGenICam);
    // Stored after the client and the node map, because Register tests the handle: whoever sees it
    // set also finds the other two in place.
    m_hInterface.store(hInterface);
    m_notification.Init(strId);
    return ZT_OK;
}

// Can be called repeatedly, and CloseInterface does so. The lock is taken only after
// StopEventThread, which needs it itself.
void CGenTLInterfaceEvent::Deinit() {
    StopEventThread();
    m_hInterface.store(nullptr);
    m_pGenICam.store(nullptr);
    m_notification.Deinit();
    std::lock_guard<std::mutex> guard(m_regLock);
    if (m_pClient)
        m_pClient->ResetCounters();
    m_selectorCache.clear();
}

uint32_t CGenTLInterfaceEvent::RegisterExceptionCallBack(ExceptionCallBack pCallback, void* pUser) {
    std::lock_guard<std::mutex> guard(m_regLock);
    m_pException = pCallback;  // interfaces report no exceptions; kept for the caller
    m_pExceptionUser = pUser;
    return ZT_OK;
}

uint32_t CGenTLInterfaceEvent::UpdateRegisterEventRecord(const char* pName, EventCallBack cb,
                                                         EventCallBackJava javaCb, void* pUser) {
    // Under the registration lock.
    CGenICam* pGenICam = m_pGenICam.load();
    // The selector list is read from the node map at the first registration after an open and then
    // reused until Deinit clears it. An empty result is not remembered, so the next registration
    // asks again.
    if (m_selectorCache.empty() && pGenICam != nullptr) {
        const uint32_t nRet = pGenICam->GetIFEventSelectorList(&m_selectorCache);
        if (nRet != ZT_OK)
            return nRet;
    }
    std::unique_ptr<EventSelectorList> pList(new EventSelectorList());
    pList->nCount = 0;
    for (const auto& entry : m_selectorCache) {
        // Selectors beyond the fixed capacity of the list are left out without an error.
        if (pList->nCount == kEventSelectorMaxEntries)
            break;
        pList->entries[pList->nCount++] = entry.second;
    }
    return m_pClient->Table().Update(*pList, pName, cb, javaCb, pUser, m_strId);
}

// Shared path of the four registering methods. A null name stands for all events, and two null
// callbacks mean cancel.
uint32_t CGenTLInterfaceEvent::Register(const char* pName, EventCallBack cb,
                                        EventCallBackJava javaCb, void* pUser) {
    std::unique_lock<std::mutex> lock(m_regLock);
    if (m_hInterface.load() == nullptr || !m_pClient) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(),
               "GenTLIF RegisterAllEventCallBack failed,  pcGenTLIF is null Ret[0x%x]",
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    uint32_t nRet = UpdateRegisterEventRecord(pName, cb, javaCb, pUser);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "UpdateRegisterEventRecord failed, Ret[0x%x]", nRet);
        return nRet;
    }
    const bool bCancel = cb == nullptr && javaCb == nullptr;
    // Decided while the lock is still held, as the table may change once it is released. With two
    // events registered by name, cancelling one keeps delivery running and cancelling the other
    // ends it.
    if (bCancel) {
        // Cancelling all, or the last event by name, leaves the server.
        const bool bStop = pName == nullptr || m_pClient->Table().IsEmpty();
        lock.unlock();
        if (bStop)
            StopEventThread();
        return ZT_OK;
    }
    // Delivery already runs in full, so the updated table is all a further registration needs.
    if (m_deliveryThread.joinable() && m_bClientOfServer)
        return ZT_OK;
    lock.unlock();
    return StartEventThread();
}

uint32_t CGenTLInterfaceEvent::StartEventThread() {
    std::unique_lock<std::mutex> lock(m_regLock);
    // Tested again because the lock was free between Register and this point, and a close may have
    // cleared the handle meanwhile.
    if (m_hInterface.load() == nullptr)
        return ZT_E_INVALID_PARAM;
    if (!m_deliveryThread.joinable()) {
        const uint64_t nGeneration = m_pClient->BeginGeneration();
        try {
            // The thread gets its own copy of the shared pointer, so the client outlives this
            // object if the thread had to be detached.
            m_deliveryThread = std::thread(&CInterfaceEventClient::Run, m_pClient, nGeneration);
        } catch (const std::system_error&) {
            // The std::thread constructor throws when the system cannot create a thread; the
            // generation just begun is ended again and the caller gets an error code.
            m_pClient->EndGeneration();
            return ZT_E_NO_RESOURCE;
        }
    }
    if (!m_bClientOfServer) {
        // The client joins the server only once its delivery thread exists, so events that arrive
        // have a thread to deliver them.
        const uint32_t nRet =
            CInterfaceEventServerManager::GetInstance().EventClientOpened(m_strId, m_pClient);
        if (nRet != ZT_OK) {
            // No event can arrive: the registration fails rather than wait in vain.
            lock.unlock();
            StopEventThread();
            return nRet;
        }
        m_bClientOfServer = true;
    }
    return ZT_OK;
}

// Leaves the server first, then ends the generation, and moves the thread out under the lock. The
// join comes after the lock is released, since a callback still running may need that lock to
// register or cancel. With nothing running, each step is skipped or has no thread to wait for.
void CGenTLInterfaceEvent::StopEventThread() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(m_regLock);
        if (m_bClientOfServer) {
            CInterfaceEventServerManager::GetInstance().EventClientClosed(m_strId, m_pClient.get());
            m_bClientOfServer = false;
        }
        if (m_pClient)
            m_pClient->EndGeneration();
        thread = std::move(m_deliveryThread);
    }
    JoinOrRelease(thread);
}

uint32_t CGenTLInterfaceEvent::RegisterAllEventCallBack(EventCallBack pCallback, void* pUser) {
    return Register(nullptr, pCallback, nullptr, pUser);
}

uint32_t CGenTLInterfaceEvent::RegisterAllEventCallBackJava(EventCallBackJava pCallback,
                                                            void* pUser) {
    return Register(nullptr, nullptr, pCallback, pUser);
}

uint32_t CGenTLInterfaceEvent::RegisterEventCallBackEx(const char* pEventName,
                                                       EventCallBack pCallback, void* pUser) {
    // An empty name is refused here because Register takes a null name as all events; a missing
    // name would otherwise replace or cancel every registration.
    if (pEventName == nullptr || pEventName[0] == '\0') {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "RegisterEventCallBackEx failed, EventName[null]");
        return ZT_E_INVALID_PARAM;
    }
    return Register(pEventName, pCallback, nullptr, pUser);
}

uint32_t CGenTLInterfaceEvent::RegisterEventCallBackExJava(const char* pEventName,
                                                           EventCallBackJava pCallback,
                                                           void* pUser) {
    if (pEventName == nullptr || pEventName[0] == '\0') {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(),
               "RegisterEventCallBackExJava failed, EventName[null]");
        return ZT_E_INVALID_PARAM;
    }
    return Register(pEventName, nullptr, pCallback, pUser);
}

uint32_t CGenTLInterfaceEvent::RegisterEventCallBack(void* /*pCallback*/, void* /*pUser*/) {
    return ZT_E_NOT_SUPPORTED;
}

// Switches the event's notification, apart from the callbacks: neither the registration table nor
// the delivery thread is touched here.
uint32_t CGenTLInterfaceEvent::EventNotificationOn(const char* pEventName) {
    return m_notification.EventNotificationOn(pEventName);
}

uint32_t CGenTLInterfaceEvent::EventNotificationOff(const char* pEventName) {
    return m_notification.EventNotificationOff(pEventName);
}

}  // namespace nsTessaro
