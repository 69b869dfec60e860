// Event object of a GenTL interface: the caller's registrations by event name, the switch of
// each event's notification in the card, and the delivery of the interface's events, which
// the interface's event server receives once for every event object open on that interface.
//
// Ownership: a member of the interface, bound by Init at open and unbound by Deinit at close.
// The delivery state is a client shared with the server and the delivery thread.
// Locks: the registration lock decides starting and stopping; threads are joined only after
// it is released, and a thread is never joined by itself (a callback may cancel, close or
// destroy its interface). Then the client's locks, then the server manager's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "BasicComponent/Tools/EventSelectorList.h"
#include "Modules/Event/DeviceEventGrab.h"
#include "Modules/Interface/FGEventNotification.h"
#include "Modules/Interface/InterfaceEventClient.h"

namespace nsTessaro {

class CDeviceBase;
class CGenICam;

class CGenTLInterfaceEvent : public CDeviceEventGrab {
  public:
    explicit CGenTLInterfaceEvent(CDeviceBase* pOwner) : m_notification(pOwner) {}
    ~CGenTLInterfaceEvent() override;

    uint32_t Init(const std::string& strId, void* hInterface, CGenICam* pGenICam,
                  uint32_t nCtiIndex);
    void Deinit();

    // CDeviceEventGrab
    uint32_t RegisterExceptionCallBack(ExceptionCallBack pCallback, void* pUser) override;
    uint32_t RegisterAllEventCallBack(EventCallBack pCallback, void* pUser) override;
    uint32_t RegisterEventCallBackEx(const char* pEventName, EventCallBack pCallback,
                                     void* pUser) override;
    uint32_t RegisterAllEventCallBackJava(EventCallBackJava pCallback, void* pUser) override;
    uint32_t RegisterEventCallBackExJava(const char* pEventName, EventCallBackJava pCallback,
                                         void* pUser) override;
    uint32_t RegisterEventCallBack(void* pCallback, void* pUser) override;
    uint32_t EventNotificationOn(const char* pEventName) override;
    uint32_t EventNotificationOff(const char* pEventName) override;

  private:
    uint32_t Register(const char* pName, EventCallBack cb, EventCallBackJava javaCb, void* pUser);
    uint32_t UpdateRegisterEventRecord(const char* pName, EventCallBack cb,
                                       EventCallBackJava javaCb, void* pUser);
    uint32_t StartEventThread();
    void StopEventThread();

    std::atomic<void*> m_hInterface{nullptr};
    std::atomic<CGenICam*> m_pGenICam{nullptr};
    std::string m_strId;  // written by Init under the registration lock
    uint32_t m_nCtiIndex = 0;
    std::mutex m_regLock;
    std::shared_ptr<CInterfaceEventClient> m_pClient;
    std::thread m_deliveryThread;
    bool m_bClientOfServer = false;
    EventSelectorMap m_selectorCache;
    ExceptionCallBack m_pException = nullptr;
    void* m_pExceptionUser = nullptr;
    CFGEventNotification m_notification;
};

}  // namespace nsTessaro
