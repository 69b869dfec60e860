/*
 * Turns a device's sending of one event on or off by two feature writes: the event name into
 * EventSelector, then 1 or 0 into EventNotification. Both public switches end in
 * SetEventNotification, which uses the pointer bound by Init and returns ZT_E_BAD_STATE while that
 * is null, before Init or after Deinit.
 */
#include "Modules/Event/DeviceEventNotification.h"

#include "Modules/GenICam/GenICamImpl.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

void CDeviceEventNotification::Init(const std::string& strId, CGenICam* pGenICam) {
    m_strId = strId;
    m_pGenICam.store(pGenICam);
}

void CDeviceEventNotification::Deinit() {
    m_pGenICam.store(nullptr);
}

uint32_t CDeviceEventNotification::SetEventNotification(const char* pEventName, uint32_t nValue) {
    if (pEventName == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "strEventName is null. ");
        return ZT_E_INVALID_PARAM;
    }
    if (*pEventName == '\0') {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "strEventName is empty. ");
        return ZT_E_INVALID_PARAM;
    }
    CGenICam* pGenICam = m_pGenICam.load();
    if (pGenICam == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "m_pGenICam is null. ");
        return ZT_E_BAD_STATE;
    }
    pGenICam->Lock();
    // The selector decides which event the second write acts on, so a failed selection skips that
    // write; it would otherwise switch whichever event was selected before.
    uint32_t nStatus = pGenICam->SetEnumValueByString("EventSelector", pEventName);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(),
               "SetEnumValueByString failed! NodeName[EventSelector], Value[%s]", pEventName);
    } else {
        nStatus = pGenICam->SetEnumValue("EventNotification", nValue);
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(),
                   "SetEnumValue failed! NodeName[EventNotification], Value[%d]", nValue);
        }
    }
    pGenICam->Unlock();
    return nStatus;
}

}  // namespace nsTessaro
