// Event object of a USB3 Vision device. The USB3 Vision library receives the events and calls
// the caller's callbacks itself: every registration goes to it with the node map's event
// selector list. The device exception callback is served here: the library keeps one
// exception slot per handle, which the device holds to see its camera leave the bus, and it
// posts what it hears to this object.
//
// Ownership: a member of the device; bound by Init at open, unbound by Deinit at close, so a
// registration after the close is refused instead of reaching a destroyed library handle.
// Locks: none of its own beyond the exception poster's; the handle and node-map pointer are
// atomic. Registrations run on the caller's thread with no lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Modules/Event/DeviceEventGrab.h"
#include "Modules/Event/DeviceEventNotification.h"
#include "Modules/Event/ExceptionPoster.h"

namespace nsTessaro {

class CGenICam;
struct EventSelectorList;

class CU3VDeviceEvent : public CDeviceEventGrab {
  public:
    CU3VDeviceEvent() = default;
    ~CU3VDeviceEvent() override;

    uint32_t Init(const std::string& strId, void* hHandle, CGenICam* pGenICam);
    void Deinit();
    // A device exception for the caller's exception callback, on a thread of its own.
    void PostException(uint32_t nCode) { m_exceptions.Post(nCode); }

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
    // The handle of an open device and the node map's selector list, or the refusal.
    uint32_t Prepare(void** phHandle, EventSelectorList* pList);
    // call(handle, selector list) with the refusals before it and its log line after it.
    template <class Call>
    uint32_t Register(Call call, const char* pFailure, const std::string& strSuccess);

    std::atomic<void*> m_hHandle{nullptr};
    std::atomic<CGenICam*> m_pGenICam{nullptr};
    std::string m_strId;  // written by Init before any registration
    CDeviceEventNotification m_notification;
    CExceptionPoster m_exceptions;  // last: drained before the rest goes
};

}  // namespace nsTessaro
