// Event object of one device or GenTL interface: the registrations the event exports reach
// through the owner's GetEventGrab. Each transport derives its own class.
#pragma once

#include <cstdint>

#include "Tessaro/ZtErrorCode.h"

typedef struct _ZT_TS_EVENT_INFO_ ZT_TS_EVENT_INFO;

namespace nsTessaro {

using ExceptionCallBack = void (*)(unsigned int nCode, void* pUser);
using EventCallBack = void (*)(ZT_TS_EVENT_INFO* pInfo, void* pUser);
using EventCallBackJava = void (*)(ZT_TS_EVENT_INFO* pInfo, void* pEnv, void* pUser);

// A null callback cancels its registration.
class CDeviceEventGrab {
  public:
    virtual ~CDeviceEventGrab() = default;
    virtual uint32_t RegisterExceptionCallBack(ExceptionCallBack pCallback, void* pUser) = 0;
    virtual uint32_t RegisterAllEventCallBack(EventCallBack pCallback, void* pUser) = 0;
    virtual uint32_t RegisterEventCallBackEx(const char* pEventName, EventCallBack pCallback,
                                             void* pUser) = 0;
    virtual uint32_t RegisterAllEventCallBackJava(EventCallBackJava pCallback, void* pUser) = 0;
    virtual uint32_t RegisterEventCallBackExJava(const char* pEventName,
                                                 EventCallBackJava pCallback, void* pUser) = 0;
    // The obsolete single event callback.
    virtual uint32_t RegisterEventCallBack(void* pCallback, void* pUser) = 0;
    virtual uint32_t EventNotificationOn(const char* pEventName) = 0;
    virtual uint32_t EventNotificationOff(const char* pEventName) = 0;
    virtual uint32_t RegisterSerialPortEvent() { return ZT_E_NOT_SUPPORTED; }
    virtual uint32_t CancelRegisterSerialPortEvent() { return ZT_E_NOT_SUPPORTED; }
};

}  // namespace nsTessaro
