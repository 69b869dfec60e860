/*
 * Receives the events of one GenTL interface and fans them out to its clients, using two threads
 * with a ring buffer between them. The receive thread fetches events from the library into the
 * ring; the dispatch thread takes them out and pushes each to the registered clients, so a slow
 * push does not hold up the fetching. The manager starts a server when the first client of an
 * interface id opens and destroys it when the last one closes. Stopping joins both threads before
 * the event is unregistered, because the receive thread uses the event handle.
 */
#include "Modules/Interface/InterfaceEventServer.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Modules/LoadLibrary/GenTLManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {
// Registering and unregistering must use the same type.
constexpr EVENT_TYPE kInterfaceEventType = 1002;
// Limits how long the receive thread waits before it looks at m_bRunning again, and so how long
// StopEventThread may wait to join it.
constexpr uint64_t kEventWaitMs = 50;
}  // namespace

CInterfaceEventServer::~CInterfaceEventServer() {
    // Both threads use this object, and destroying a std::thread that is still joinable ends the
    // process, so they are joined here first.
    StopEventThread();
}

// The id, index and handle are stored before any thread starts, since the threads read them
// without a lock. A null handle is refused with nothing changed.
uint32_t CInterfaceEventServer::Init(const std::string& strId, uint32_t nCtiIndex,
                                     IF_HANDLE hInterface) {
    if (hInterface == nullptr)
        return ZT_E_INVALID_PARAM;
    m_strId = strId;
    m_nCtiIndex = nCtiIndex;
    m_hInterface = hInterface;
    return StartEventThread();
}

uint32_t CInterfaceEventServer::StartEventThread() {
    const char* pId = m_strId.c_str();
    // A ring left from an earlier start is used again.
    if (!m_pRing) {
        m_pRing.reset(new (std::nothrow) InterfaceEventRecord[m_nCapacity]);
        if (!m_pRing) {
            ZT_LOG(ZT_LOG_INFO, pId, "InitEventBufList failed[0x%x]", ZT_E_NO_RESOURCE);
            return ZT_E_NO_RESOURCE;
        }
    }
    uint32_t nRet = CGenTLLibrary::GetInstance()->GCRegisterEvent(m_nCtiIndex, m_hInterface,
                                                                  kInterfaceEventType, &m_hEvent);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_INFO, pId, "GCRegisterEvent failed[0x%x]", nRet);
        // With a null handle, StopEventThread skips the unregistering of an event that was never
        // registered.
        m_hEvent = nullptr;
        StopEventThread();
        return nRet;
    }
    // Must be set before the threads are created: either of them would end at once if it found the
    // flag false.
    m_bRunning.store(true);
    try {
        m_recvThread = std::thread(&CInterfaceEventServer::EventRecvThreadProc, this);
    } catch (const std::system_error&) {
        ZT_LOG(ZT_LOG_INFO, pId, "CreateThread hEventRecvThread failed[0x%x]", ZT_E_NO_RESOURCE);
        StopEventThread();
        return ZT_E_NO_RESOURCE;
    }
    try {
        m_dispatchThread = std::thread(&CInterfaceEventServer::EventDispatchThreadProc, this);
    } catch (const std::system_error&) {
        ZT_LOG(ZT_LOG_INFO, pId, "CreateThread hEventSendThread failed[0x%x]", ZT_E_NO_RESOURCE);
        // The receive thread is already running here; this joins it and unregisters the event.
        StopEventThread();
        return ZT_E_NO_RESOURCE;
    }
    return ZT_OK;
}

// Also cleans up after a start that got only part of the way: each thread is joined only if it was
// created, and the event is unregistered only if there is a handle. A second call finds nothing
// left to do.
void CInterfaceEventServer::StopEventThread() {
    m_bRunning.store(false);
    if (m_recvThread.joinable())
        m_recvThread.join();
    {
        // The lock closes the gap between the dispatch thread's check of m_bRunning and its sleep.
        // Without it the notification could fall into that gap and the join below would wait
        // forever.
        std::lock_guard<std::mutex> guard(m_ringLock);
        m_dispatchWake.notify_all();
    }
    if (m_dispatchThread.joinable())
        m_dispatchThread.join();
    if (m_hEvent != nullptr) {
        CGenTLLibrary::GetInstance()->GCUnregisterEvent(m_nCtiIndex, m_hInterface,
                                                        kInterfaceEventType);
        m_hEvent = nullptr;
    }
}

void CInterfaceEventServer::EventRecvThreadProc() {
    const char* pId = m_strId.c_str();
    ZT_LOG(ZT_LOG_INFO, pId, "EventRecvThread Start, ThreadId[%lu]",
           static_cast<unsigned long>(ZT_GetCurrentThreadId()));
    CGenTLLibrary* pLib = CGenTLLibrary::GetInstance();
    while (m_bRunning.load()) {
        InterfaceEventRecord record{};
        // Set anew for each call, as the library receives a pointer to it.
        size_t nSize = sizeof(record);
        const uint32_t nRet =
            pLib->EventGetData(m_nCtiIndex, m_hEvent, &record, &nSize, kEventWaitMs);
        if (nRet != ZT_OK) {
            // No data and a timeout are normal on a quiet interface: the loop just checks
            // m_bRunning again. Other errors are logged and followed by a short pause, so that a
            // lasting failure does not spin.
            if (nRet != ZT_E_NO_DATA && nRet != ZT_E_GC_TIMEOUT) {
                ZT_LOG(ZT_LOG_ERROR, pId, "EventGetData failed, nRet[%x] ", nRet);
                ZT_Sleep(10);
            }
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(m_ringLock);
            // With capacity 4, head 1 and 4 filled, the head moves to 2 and the count drops to 3;
            // the new record then goes to slot (2 + 3) % 4 = 1, where the oldest was.
            if (m_nFilled == m_nCapacity) {
                // Every slot holds an undelivered event: the oldest is overwritten.
                m_nHead = (m_nHead + 1) % m_nCapacity;
                --m_nFilled;
                ++m_nDropped;
            }
            m_pRing[(m_nHead + m_nFilled) % m_nCapacity] = record;
            ++m_nFilled;
            ++m_nReceived;
        }
        m_dispatchWake.notify_one();
    }
    ZT_LOG(ZT_LOG_INFO, pId, "EventRecvThread End, ThreadId[%lu]",
           static_cast<unsigned long>(ZT_GetCurrentThreadId()));
}

void CInterfaceEventServer::EventDispatchThreadProc() {
    const char* pId = m_strId.c_str();
    ZT_LOG(ZT_LOG_INFO, pId, "EventDispatchThread Start, ThreadId[%lu]",
           static_cast<unsigned long>(ZT_GetCurrentThreadId()));
    for (;;) {
        InterfaceEventRecord record{};
        {
            std::unique_lock<std::mutex> lock(m_ringLock);
            m_dispatchWake.wait(lock, [&] { return !m_bRunning.load() || m_nFilled != 0; });
            // Stopping takes precedence over filled slots; events still in the ring are not
            // dispatched and are logged as nEventRemain.
            if (!m_bRunning.load())
                break;
            record = m_pRing[m_nHead];
            m_nHead = (m_nHead + 1) % m_nCapacity;
            --m_nFilled;
        }
        {
            // The ring lock is already released here, so receiving goes on during the pushes. The
            // client lock is held for the whole round: once UnRegisterClient has returned, this
            // server pushes nothing more to that client.
            std::lock_guard<std::mutex> guard(m_clientLock);
            for (const std::shared_ptr<CInterfaceEventClient>& pClient : m_clients)
                pClient->PushEvent(record);
        }
        std::lock_guard<std::mutex> guard(m_ringLock);
        // Counts each event once, however many clients received it.
        ++m_nDelivered;
    }
    std::lock_guard<std::mutex> guard(m_ringLock);
    ZT_LOG(ZT_LOG_INFO, pId, "EventDispatchThread End, ThreadId[%lu]",
           static_cast<unsigned long>(ZT_GetCurrentThreadId()));
    ZT_LOG(ZT_LOG_INFO, pId,
           "nEventRecved[%lld], nEventDelivered[%lld], nEventDropped[%lld], nEventRemain[%u]",
           static_cast<long long>(m_nReceived), static_cast<long long>(m_nDelivered),
           static_cast<long long>(m_nDropped), static_cast<unsigned>(m_nFilled));
}

// Duplicates are not checked: a client registered twice would get each event twice.
void CInterfaceEventServer::RegisterClient(const std::shared_ptr<CInterfaceEventClient>& pClient) {
    std::lock_guard<std::mutex> guard(m_clientLock);
    m_clients.push_back(pClient);
    ZT_LOG(ZT_LOG_INFO, m_strId.c_str(), "Add client [%p], total count[%d]",
           static_cast<const void*>(pClient.get()), static_cast<int>(m_clients.size()));
}

void CInterfaceEventServer::UnRegisterClient(const CInterfaceEventClient* pClient) {
    std::lock_guard<std::mutex> guard(m_clientLock);
    // Removes every entry of the client; a pointer that is not in the list changes nothing.
    m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                   [&](const std::shared_ptr<CInterfaceEventClient>& p) {
                                       return p.get() == pClient;
                                   }),
                    m_clients.end());
    ZT_LOG(ZT_LOG_INFO, m_strId.c_str(), "Remove client [%p], total count[%d]",
           static_cast<const void*>(pClient), static_cast<int>(m_clients.size()));
}

size_t CInterfaceEventServer::GetClientCount() {
    std::lock_guard<std::mutex> guard(m_clientLock);
    return m_clients.size();
}

CInterfaceEventServerManager& CInterfaceEventServerManager::GetInstance() {
    // Built on the first call; the language makes this initialization safe between threads.
    static CInterfaceEventServerManager s_manager;
    return s_manager;
}

// Makes sure a running server exists for the id. The server enters the map only after Init has
// succeeded; on an earlier return the local pointer destroys it, so a failed open leaves no entry
// behind and can be tried again.
uint32_t CInterfaceEventServerManager::InitEventServer(const std::string& strId) {
    // Under the manager lock.
    if (m_servers.count(strId) != 0)
        return ZT_OK;
    std::shared_ptr<CInterfaceEventServer> pServer(new (std::nothrow) CInterfaceEventServer());
    if (!pServer) {
        ZT_LOG(ZT_LOG_ERROR, strId.c_str(),
               "Create interface event server failed. strInterfaceId[%s], Ret[0x%x]", strId.c_str(),
               ZT_E_NO_RESOURCE);
        return ZT_E_NO_RESOURCE;
    }
    uint32_t nCtiIndex = 0;
    IF_HANDLE hInterface = nullptr;
    uint32_t nRet =
        GetGenTLManager()->GetCtiIndexByInterfaceID(strId.c_str(), &nCtiIndex, &hInterface);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, strId.c_str(),
               "Cannot find interface handle. strInterfaceId[%s], Ret[0x%x]", strId.c_str(), nRet);
        return nRet;
    }
    nRet = pServer->Init(strId, nCtiIndex, hInterface);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, strId.c_str(),
               "Register event client failed. strInterfaceId[%s], Ret[0x%x]", strId.c_str(), nRet);
        return nRet;
    }
    m_servers[strId] = std::move(pServer);
    return ZT_OK;
}

uint32_t CInterfaceEventServerManager::EventClientOpened(
    const std::string& strId, const std::shared_ptr<CInterfaceEventClient>& pClient) {
    // Held from the lookup to the registration, so that another thread closing the last client
    // cannot erase the server in between.
    std::lock_guard<std::mutex> guard(m_lock);
    const uint32_t nRet = InitEventServer(strId);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, strId.c_str(),
               "Init event server failed. strInterfaceId[%s], Ret[0x%x]", strId.c_str(), nRet);
        return nRet;
    }
    const auto it = m_servers.find(strId);
    if (it == m_servers.end() || !it->second) {
        ZT_LOG(ZT_LOG_ERROR, strId.c_str(), "Interface event server is null. strInterfaceId[%s]",
               strId.c_str());
        return ZT_E_NO_RESOURCE;
    }
    it->second->RegisterClient(pClient);
    return ZT_OK;
}

// An id without a server gives ZT_E_BAD_STATE. Erasing the last client's server joins its threads
// under the manager lock, so a new open of the same id waits until the old event has been
// unregistered.
uint32_t CInterfaceEventServerManager::EventClientClosed(const std::string& strId,
                                                         const CInterfaceEventClient* pClient) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_servers.find(strId);
    if (it == m_servers.end()) {
        ZT_LOG(ZT_LOG_ERROR, strId.c_str(),
               "Cannot find event server. strInterfaceId[%s], Ret[0x%x]", strId.c_str(),
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    if (!it->second) {
        ZT_LOG(ZT_LOG_ERROR, strId.c_str(), "Interface event server is null.");
        return ZT_E_NO_RESOURCE;
    }
    it->second->UnRegisterClient(pClient);
    if (it->second->GetClientCount() < 1)
        m_servers.erase(it);  // the last client: the server stops and frees its ring here
    return ZT_OK;
}

size_t CInterfaceEventServerManager::GetServerCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_servers.size();
}

}  // namespace nsTessaro
