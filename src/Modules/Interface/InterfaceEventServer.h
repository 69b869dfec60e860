// Receives the producer's interface events of one interface id once, for every event object
// open on that interface, and hands a copy of each to every client. One server per interface
// id, kept by the process-wide manager while it has clients.
//
// Ownership: the manager holds the only shared pointer of each server; a server holds shared
// pointers of its clients. The event ring is allocated once, at the first start, and freed
// with the server. Locks, in order: manager lock, server client lock, client queue lock; the
// ring lock is taken alone. Server threads are joined with the manager lock held; they never
// take it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Modules/Interface/InterfaceEventClient.h"
#include "Modules/LoadLibrary/GenTL.h"

namespace nsTessaro {

class CInterfaceEventServer {
  public:
    explicit CInterfaceEventServer(size_t nCapacity = kInterfaceEventQueueMax)
        : m_nCapacity(nCapacity) {}
    ~CInterfaceEventServer();
    CInterfaceEventServer(const CInterfaceEventServer&) = delete;
    CInterfaceEventServer& operator=(const CInterfaceEventServer&) = delete;

    uint32_t Init(const std::string& strId, uint32_t nCtiIndex, IF_HANDLE hInterface);
    void StopEventThread();
    void RegisterClient(const std::shared_ptr<CInterfaceEventClient>& pClient);
    void UnRegisterClient(const CInterfaceEventClient* pClient);
    size_t GetClientCount();

  private:
    uint32_t StartEventThread();
    void EventRecvThreadProc();
    void EventDispatchThreadProc();

    std::string m_strId;
    IF_HANDLE m_hInterface = nullptr;
    uint32_t m_nCtiIndex = 0;
    EVENT_HANDLE m_hEvent = nullptr;
    std::atomic<bool> m_bRunning{false};
    std::thread m_recvThread;
    std::thread m_dispatchThread;
    // Filled events, oldest at m_nHead; overwritten oldest first when full.
    const size_t m_nCapacity;
    std::unique_ptr<InterfaceEventRecord[]> m_pRing;
    size_t m_nHead = 0;
    size_t m_nFilled = 0;
    std::mutex m_ringLock;
    std::condition_variable m_dispatchWake;
    uint64_t m_nDropped = 0;
    uint64_t m_nReceived = 0;
    uint64_t m_nDelivered = 0;
    std::mutex m_clientLock;
    std::vector<std::shared_ptr<CInterfaceEventClient>> m_clients;
};

class CInterfaceEventServerManager {
  public:
    static CInterfaceEventServerManager& GetInstance();

    uint32_t EventClientOpened(const std::string& strId,
                               const std::shared_ptr<CInterfaceEventClient>& pClient);
    uint32_t EventClientClosed(const std::string& strId, const CInterfaceEventClient* pClient);
    // Servers alive, for the tests of their lifetime.
    size_t GetServerCount();

  private:
    uint32_t InitEventServer(const std::string& strId);

    std::mutex m_lock;
    std::map<std::string, std::shared_ptr<CInterfaceEventServer>> m_servers;
};

}  // namespace nsTessaro
