/*
 * Binds a Camera Link handle and registers the exception callback on it, while the event callbacks
 * are turned down. Init stores the id, the handle and the node access, and registrations work on
 * that handle until Deinit clears it. The refusing overrides share Refuse and differ only in their
 * log text and in whether a closed device is reported as an invalid parameter. The notification
 * switches go straight to m_notification.
 */
#include "Modules/Event/CamLDeviceEvent.h"

#include "Modules/LoadLibrary/CamLLoadLibrary.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

uint32_t CCamLDeviceEvent::Init(const std::string& strId, void* hHandle, CGenICam* pGenICam) {
    // Checked before anything is stored, so a refused Init leaves an earlier binding untouched.
    if (hHandle == nullptr || pGenICam == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(m_bindLock);
    m_strId = strId;
    m_hHandle.store(hHandle);
    m_notification.Init(strId, pGenICam);
    return ZT_OK;
}

void CCamLDeviceEvent::Deinit() {
    std::lock_guard<std::mutex> lock(m_bindLock);
    // m_strId is kept, so a registration that comes after the close still logs under the device's
    // id.
    m_hHandle.store(nullptr);
    m_notification.Deinit();
}

uint32_t CCamLDeviceEvent::RegisterExceptionCallBack(ExceptionCallBack pCallback, void* pUser) {
    std::lock_guard<std::mutex> lock(m_bindLock);
    void* hHandle = m_hHandle.load();
    if (hHandle == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(),
               "Register Exception CallBack failed, IsOpen[false], Ret[0x%x]", ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    // The cast only holds while ExceptionCallBack and ZT_SIB_EXCEPTION_CB have matching
    // signatures, so change them together. A null callback is passed on as the cancel.
    const uint32_t nRet = ZT_CamL_RegisterExceptionCallBack(
        hHandle, reinterpret_cast<ZT_SIB_EXCEPTION_CB>(pCallback), pUser);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "Register Exception CallBack failed, Ret[0x%x]",
               nRet);
        return nRet;
    }
    ZT_LOG(ZT_LOG_INFO, m_strId.c_str(),
           pCallback != nullptr ? "Register Exception CallBack success!"
                                : "Cancel Register Exception CallBack success!");
    return ZT_OK;
}

uint32_t CCamLDeviceEvent::Refuse(bool bClosedIsInvalid, const char* pLog) {
    // Needed for m_strId as well as the handle: Init may be assigning the string meanwhile.
    std::lock_guard<std::mutex> lock(m_bindLock);
    if (bClosedIsInvalid && m_hHandle.load() == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    ZT_LOG(ZT_LOG_INFO, m_strId.c_str(), "%s", pLog);
    return ZT_E_NOT_SUPPORTED;
}

uint32_t CCamLDeviceEvent::RegisterAllEventCallBack(EventCallBack /*pCallback*/, void* /*pUser*/) {
    return Refuse(true, "Cameralink Device not support Register All Event CallBack !");
}

uint32_t CCamLDeviceEvent::RegisterEventCallBackEx(const char* /*pEventName*/,
                                                   EventCallBack /*pCallback*/, void* /*pUser*/) {
    // With false, the answer is ZT_E_NOT_SUPPORTED even while no handle is bound.
    return Refuse(false, "Cameralink Device not support Register Event CallBack !");
}

uint32_t CCamLDeviceEvent::RegisterAllEventCallBackJava(EventCallBackJava /*pCallback*/,
                                                        void* /*pUser*/) {
    return Refuse(true, "Cameralink Device not support Register All Event Java CallBack !");
}

uint32_t CCamLDeviceEvent::RegisterEventCallBackExJava(const char* /*pEventName*/,
                                                       EventCallBackJava /*pCallback*/,
                                                       void* /*pUser*/) {
    return Refuse(true, "Cameralink Device not support Register Event Java CallBack !");
}

uint32_t CCamLDeviceEvent::RegisterEventCallBack(void* /*pCallback*/, void* /*pUser*/) {
    return Refuse(false, "Cameralink Device not support Register Event CallBack!");
}

uint32_t CCamLDeviceEvent::EventNotificationOn(const char* pEventName) {
    // Neither m_bindLock nor the handle is consulted here, so the answer after a close is up to
    // m_notification.
    return m_notification.EventNotificationOn(pEventName);
}

uint32_t CCamLDeviceEvent::EventNotificationOff(const char* pEventName) {
    return m_notification.EventNotificationOff(pEventName);
}

}  // namespace nsTessaro
