// A debug tool's forwarding requests on the GigE event object: which events the forwarder
// keeps, its start and stop, and the inner callback that feeds it.
#include <cstring>
#include <memory>

#include "Modules/Event/GigEDeviceEvent.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

// Turns the sub type into a name and an on or off flag: 4 with a name becomes a switch-off of that
// event, while 5 ignores pEventName and passes null, which DebugToolRegister reads as every event
// in the list.
uint32_t CGigEDeviceEvent::UpdatePipeEventInfo(uint32_t nSubType, const char* pEventName,
                                               uint32_t nToolPid) {
    switch (nSubType) {
        case 3:
        case 4:
            ZT_LOG(ZT_LOG_INFO, m_strId.c_str(), "DebugToolRegisterEvent begin");
            if (pEventName == nullptr) {
                ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "pEventInfo == null. Ret[0x%x]",
                       ZT_E_INVALID_PARAM);
                return ZT_E_INVALID_PARAM;
            }
            return DebugToolRegister(pEventName, nSubType == 3, nToolPid);
        case 5:
        case 6:
            return DebugToolRegister(nullptr, nSubType == 5, nToolPid);
        default:
            ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "Debug device not support type[0x%x]", nSubType);
            return ZT_E_NOT_SUPPORTED;
    }
}

// Changes the forwarder's records first and then calls Reconcile, which asks the sink for its
// records to decide whether the library must deliver at all.
uint32_t CGigEDeviceEvent::DebugToolRegister(const char* pEventName, bool bOn, uint32_t nToolPid) {
    if (m_pGenICam.load() == nullptr || m_hHandle.load() == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "Function calling order error. Ret[0x%x]",
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    auto pList = std::make_unique<EventSelectorList>();
    uint32_t nRet = BuildSelectorList(pList.get());
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(),
               "debug Device [GetEventSelectorList] failed. Ret[0x%x]", nRet);
        return nRet;
    }
    for (uint32_t i = 0; i < pList->nCount; ++i) {
        const EventSelectorEntry& entry = pList->entries[i];
        // The comparison is bounded by the field's size, so it does not run past an entry name
        // that fills the field.
        if (pEventName != nullptr &&
            std::strncmp(entry.chName, pEventName, sizeof(entry.chName)) != 0)
            continue;
        if (bOn)
            m_forward.AddRegisterEventRecord(entry);
        else
            m_forward.RemoveRegisterEventRecord(entry.nEventID);  // an absent one is only logged
        if (pEventName != nullptr)
            break;  // a name not in the list changes nothing
    }
    if (bOn) {
        // A repeated switch-on finds the forwarder running and gets ZT_OK. If the start fails,
        // Reconcile is not reached and the library's registration stays as it was.
        nRet = m_forward.Start(m_strId, nToolPid);
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(),
                   pEventName != nullptr ? "debug Device PipeClient Start failed [%#x]."
                                         : "pipe Event Forward Start failed.",
                   nRet);
            return nRet;
        }
        return Reconcile(pList.get(), true);
    }
    nRet = Reconcile(pList.get(), true);
    // The thread and the pipe stay while another event is still forwarded. With two events on,
    // switching one off leaves 1 record and keeps them; the second leaves 0 and stops them.
    if (m_forward.GetRegisterEventRecordNum() == 0)
        m_forward.Stop();
    return nRet;
}

void CGigEDeviceEvent::StopPipeEventForward() {
    // Stop also clears the records, so it has to come before Reconcile. The inner registration
    // then goes unless a C callback or the serial port still needs it.
    m_forward.Stop();
    auto pList = std::make_unique<EventSelectorList>();
    Reconcile(BuildSelectorList(pList.get()) == ZT_OK ? pList.get() : nullptr, true);
}

}  // namespace nsTessaro
