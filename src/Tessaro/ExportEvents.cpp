// Exports of device events and exceptions, and the Java thread hooks.
#include "Modules/Device/DeviceBase.h"
#include "Modules/Event/DeviceEventGrab.h"
#include "Tessaro/ExportFrame.h"
#include "Tessaro/ZtEventApi.h"

using namespace nsTessaro;

namespace {
// fn(CDeviceEventGrab*) on the event object of a device or interface handle.
template <class Fn>
uint32_t WithEventGrab(void* hHandle, RequiredPointers required, Fn fn) {
    // Every registration and notification call below passes through here, so they share one answer
    // for an object without an event grabber: ZT_E_NOT_SUPPORTED, with fn never called. The
    // required pointers are handed to WithHandle, which is why the lambdas use them untested.
    return WithHandle<CDeviceBase>(hHandle, required, [&](CDeviceBase* pDevice) {
        CDeviceEventGrab* pEventGrab = pDevice->GetEventGrab();
        return pEventGrab != nullptr ? fn(pEventGrab) : ZT_E_NOT_SUPPORTED;
    });
}
}  // namespace

// The callback is deliberately absent from the required list: a null one reaches CDeviceEventGrab,
// which decides what it means. The same holds for the other callbacks registered on a handle.
ZT_API uint32_t ZT_TS_RegisterExceptionCallBack(void* hHandle, ZtExceptionCallBack cbException,
                                                void* pUser) {
    return WithEventGrab(hHandle, {}, [=](CDeviceEventGrab* p) {
        return p->RegisterExceptionCallBack(cbException, pUser);
    });
}

ZT_API uint32_t ZT_TS_RegisterAllEventCallBack(void* hHandle, ZtEventCallBack cbEvent,
                                               void* pUser) {
    return WithEventGrab(hHandle, {}, [=](CDeviceEventGrab* p) {
        return p->RegisterAllEventCallBack(cbEvent, pUser);
    });
}

// The event name is required because it selects the event; the callback is not, as in the
// all-events form.
ZT_API uint32_t ZT_TS_RegisterEventCallBackEx(void* hHandle, const char* pEventName,
                                              ZtEventCallBack cbEvent, void* pUser) {
    return WithEventGrab(hHandle, {pEventName}, [=](CDeviceEventGrab* p) {
        return p->RegisterEventCallBackEx(pEventName, cbEvent, pUser);
    });
}

// The Java form has its own callback type and its own method, so CDeviceEventGrab can tell the two
// kinds apart when it delivers an event.
ZT_API uint32_t ZT_TS_RegisterAllEventCallBackJava(void* hHandle, ZtEventCallBackJava cbEvent,
                                                   void* pUser) {
    return WithEventGrab(hHandle, {}, [=](CDeviceEventGrab* p) {
        return p->RegisterAllEventCallBackJava(cbEvent, pUser);
    });
}

ZT_API uint32_t ZT_TS_RegisterEventCallBackExJava(void* hHandle, const char* pEventName,
                                                  ZtEventCallBackJava cbEvent, void* pUser) {
    return WithEventGrab(hHandle, {pEventName}, [=](CDeviceEventGrab* p) {
        return p->RegisterEventCallBackExJava(pEventName, cbEvent, pUser);
    });
}

// The callback arrives as an untyped pointer, so the compiler cannot check its signature; the
// caller must pass a function of the type that RegisterEventCallBack of the event grabber expects.
ZT_API uint32_t ZT_TS_RegisterEventCallBack(void* hHandle, void* cbEvent, void* pUser) {
    return WithEventGrab(
        hHandle, {}, [=](CDeviceEventGrab* p) { return p->RegisterEventCallBack(cbEvent, pUser); });
}

// Registering a callback and switching on the notification are separate steps at this level:
// neither call makes the other.
ZT_API uint32_t ZT_TS_EventNotificationOn(void* hHandle, const char* pEventName) {
    return WithEventGrab(hHandle, {pEventName},
                         [=](CDeviceEventGrab* p) { return p->EventNotificationOn(pEventName); });
}

ZT_API uint32_t ZT_TS_EventNotificationOff(void* hHandle, const char* pEventName) {
    return WithEventGrab(hHandle, {pEventName},
                         [=](CDeviceEventGrab* p) { return p->EventNotificationOff(pEventName); });
}

// Skips GlobalExport, so registering the hooks does not by itself start the SDK and can be done
// before anything else.
ZT_API uint32_t ZT_TS_RegisterJavaAttachDetach(ZtJavaAttachFunc pAttach, ZtJavaDetachFunc pDetach,
                                               void* pContext) {
    // The hooks are accepted only as a pair, since a thread that is attached must also be
    // detached. A null pContext is allowed, as it is just handed back to the hooks.
    if (pAttach == nullptr || pDetach == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return GetSdkContext()->RegisterJavaAttachDetach(pAttach, pDetach, pContext);
}
