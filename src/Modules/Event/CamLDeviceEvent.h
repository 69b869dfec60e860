// Event object of a Camera Link device. The serial line carries no events: only the device
// exception callback, which the Camera Link library keeps and calls from its own thread, and
// the notification switch through the node map. Every event callback is refused.
//
// Ownership: a member of the device, bound by Init at open and unbound by Deinit at close,
// before the device destroys the transport handle.
// Locks: m_bindLock is held across a registration's library call and by Init and Deinit, so a
// registration never reaches a handle that the close is about to destroy. The library calls the
// caller's callback with no lock of this object held.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Modules/Event/DeviceEventGrab.h"
#include "Modules/Event/DeviceEventNotification.h"

namespace nsTessaro {

class CGenICam;

class CCamLDeviceEvent : public CDeviceEventGrab {
  public:
    uint32_t Init(const std::string& strId, void* hHandle, CGenICam* pGenICam);
    // The handle goes with the close: later registrations answer ZT_E_BAD_STATE.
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
    // A refusal: ZT_E_INVALID_PARAM while unbound when bClosedIsInvalid, else the log line and
    // ZT_E_NOT_SUPPORTED.
    uint32_t Refuse(bool bClosedIsInvalid, const char* pLog);

    std::mutex m_bindLock;
    std::atomic<void*> m_hHandle{nullptr};
    std::string m_strId;  // written by Init under m_bindLock
    CDeviceEventNotification m_notification;
};

}  // namespace nsTessaro
