/*
 * Passes the caller's event registrations on to the USB3 Vision library and answers with the
 * library's status. The four supported event registrations run through Register, which has Prepare
 * check the binding made by Init and fill an event selector list, then runs the given library call
 * and logs the result. Exception callbacks skip that path, since they need no selector list and
 * stay with m_exceptions. After Deinit has cleared the handle and node map, new registrations
 * answer ZT_E_BAD_STATE.
 */
#include "Modules/Event/U3VDeviceEvent.h"

#include <cstring>
#include <memory>

#include "BasicComponent/Tools/EventSelectorList.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/LoadLibrary/U3VLoadLibrary.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// The library calls the caller's callbacks with its event record, which has the exported
// record's layout.
ZT_SIB_EVENT_CB AsLibraryCallback(EventCallBack pCallback) {
    // The cast converts nothing, so it holds only while both callback signatures and record
    // layouts agree. The compiler will not report it if one of them changes.
    return reinterpret_cast<ZT_SIB_EVENT_CB>(pCallback);
}
ZT_SIB_EVENT_JAVA_CB AsLibraryCallback(EventCallBackJava pCallback) {
    return reinterpret_cast<ZT_SIB_EVENT_JAVA_CB>(pCallback);
}
const char* AllEventsSuccess(bool bRegistered) {
    return bRegistered ? "Register All Event CallBack success!"
                       : "Cancel Register All Event CallBack success!";
}
}  // namespace

// The callback is taken out first and the drain follows. Both run in this body, while the other
// members still exist.
CU3VDeviceEvent::~CU3VDeviceEvent() {
    m_exceptions.Register(nullptr, nullptr);
    m_exceptions.Drain();
}

// A refused call leaves an earlier binding as it was. The handle is stored last because
// registrations test it: a thread that finds it set also sees the id and node map stored before
// it.
uint32_t CU3VDeviceEvent::Init(const std::string& strId, void* hHandle, CGenICam* pGenICam) {
    if (hHandle == nullptr || pGenICam == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    m_strId = strId;
    m_pGenICam.store(pGenICam);
    m_notification.Init(strId, pGenICam);
    m_hHandle.store(hHandle);
    return ZT_OK;
}

// The id is kept, so a refusal after the close is still logged under it. The exception callback
// also stays registered; the destructor removes it.
void CU3VDeviceEvent::Deinit() {
    m_hHandle.store(nullptr);
    m_pGenICam.store(nullptr);
    m_notification.Deinit();
}

// Each pointer is loaded once, so the value tested is the value used even if Deinit runs in
// between. *phHandle is written on refusals too, so callers must go by the status.
uint32_t CU3VDeviceEvent::Prepare(void** phHandle, EventSelectorList* pList) {
    *phHandle = m_hHandle.load();
    CGenICam* pGenICam = m_pGenICam.load();
    if (*phHandle == nullptr || pGenICam == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(),
               "Register Event CallBack failed, IsOpen[false], "
               "Ret[0x%x]",
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    std::memset(pList, 0, sizeof(*pList));
    const uint32_t nStatus = pGenICam->GetEventSelectorList(pList);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "[GetEventSelectorList] failed. Ret[0x%x]", nStatus);
        return nStatus;
    }
    // A count that is too large is cut, not refused: one entry over the limit costs that entry,
    // and the registration still goes ahead.
    if (pList->nCount > kEventSelectorMaxEntries) {
        ZT_LOG(ZT_LOG_WARNING, m_strId.c_str(), "Index [%d] > [%d], out off range",
               static_cast<int>(pList->nCount), static_cast<int>(kEventSelectorMaxEntries));
        pList->nCount = kEventSelectorMaxEntries;
    }
    return ZT_OK;
}

uint32_t CU3VDeviceEvent::RegisterExceptionCallBack(ExceptionCallBack pCallback, void* pUser) {
    if (m_hHandle.load() == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(),
               "Register Exception CallBack failed, IsOpen[false], Ret[0x%x]", ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    m_exceptions.Register(pCallback, pUser);
    ZT_LOG(ZT_LOG_INFO, m_strId.c_str(),
           pCallback != nullptr ? "Register Exception CallBack success!"
                                : "Cancel Register Exception CallBack success!");
    return ZT_OK;
}

// The list lives only for this call and is freed on every return path. A refusal from Prepare is
// already logged there, so it returns without a second line.
template <class Call>
uint32_t CU3VDeviceEvent::Register(Call call, const char* pFailure, const std::string& strSuccess) {
    void* hHandle = nullptr;
    auto pList = std::make_unique<EventSelectorList>();
    uint32_t nStatus = Prepare(&hHandle, pList.get());
    if (nStatus != ZT_OK) {
        return nStatus;
    }
    nStatus = call(hHandle, pList.get());
    if (nStatus != ZT_OK) {
        // pFailure is itself the format string, so it must hold exactly one conversion, for the
        // status.
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), pFailure, nStatus);
    } else {
        // The success text can contain the caller's event name. Going through "%s" keeps a percent
        // sign in that name from being read as a conversion.
        ZT_LOG(ZT_LOG_INFO, m_strId.c_str(), "%s", strSuccess.c_str());
    }
    return nStatus;
}

// A null callback is still passed to the library; here it only selects the "Cancel" log text.
uint32_t CU3VDeviceEvent::RegisterAllEventCallBack(EventCallBack pCallback, void* pUser) {
    return Register(
        [=](void* h, EventSelectorList* pList) {
            return ZT_U3V_RegisterAllEventCallBack(h, AsLibraryCallback(pCallback), pUser, pList);
        },
        "Register AllEvent CallBack failed, Ret[0x%x]", AllEventsSuccess(pCallback != nullptr));
}

uint32_t CU3VDeviceEvent::RegisterEventCallBackEx(const char* pEventName, EventCallBack pCallback,
                                                  void* pUser) {
    // This check cannot wait for Register: the success text is built from the name before Register
    // is entered, and adding a null pointer to a std::string is undefined.
    if (pEventName == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return Register(
        [=](void* h, EventSelectorList* pList) {
            return ZT_U3V_RegisterEventCallBack(h, pEventName, AsLibraryCallback(pCallback), pUser,
                                                pList);
        },
        "Register Event CallBackEx failed, Ret[0x%x]",
        std::string("Register Event [") + pEventName + "] CallBackEx success!");
}

uint32_t CU3VDeviceEvent::RegisterAllEventCallBackJava(EventCallBackJava pCallback, void* pUser) {
    return Register(
        [=](void* h, EventSelectorList* pList) {
            // The callback's type selects the Java overload of AsLibraryCallback.
            return ZT_U3V_RegisterAllEventCallBackJava(h, AsLibraryCallback(pCallback), pUser,
                                                       pList);
        },
        "Register AllEvent CallBack failed, Ret[0x%x]", AllEventsSuccess(pCallback != nullptr));
}

uint32_t CU3VDeviceEvent::RegisterEventCallBackExJava(const char* pEventName,
                                                      EventCallBackJava pCallback, void* pUser) {
    if (pEventName == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return Register(
        [=](void* h, EventSelectorList* pList) {
            return ZT_U3V_RegisterEventCallBackJava(h, pEventName, AsLibraryCallback(pCallback),
                                                    pUser, pList);
        },
        "Register Event CallBackExJava failed, Ret[0x%x]",
        std::string("Register Event [") + pEventName + "] CallBackExJava success!");
}

// Refuses whether or not a device is open, and ignores both arguments.
uint32_t CU3VDeviceEvent::RegisterEventCallBack(void* /*pCallback*/, void* /*pUser*/) {
    ZT_LOG(ZT_LOG_INFO, m_strId.c_str(), "Register Event  CallBackEx ,not support API!");
    return ZT_E_NOT_SUPPORTED;
}

uint32_t CU3VDeviceEvent::EventNotificationOn(const char* pEventName) {
    return m_notification.EventNotificationOn(pEventName);
}

uint32_t CU3VDeviceEvent::EventNotificationOff(const char* pEventName) {
    return m_notification.EventNotificationOff(pEventName);
}

}  // namespace nsTessaro
