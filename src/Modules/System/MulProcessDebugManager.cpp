#include "Modules/System/MulProcessDebugManager.h"

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

// Never destroyed: devices closing on other threads at process exit still unregister.
CMulProcessDebugManager* CMulProcessDebugManager::GetInstance() {
    static CMulProcessDebugManager* s_pManager = new CMulProcessDebugManager;
    return s_pManager;
}

uint32_t CMulProcessDebugManager::InitDebugTool() {
    ScopedLock guard(&m_lock);
    m_bDebugToolStarted = true;
    return ZT_OK;
}

uint32_t CMulProcessDebugManager::DeInitDebugTool() {
    ScopedLock guard(&m_lock);
    m_bDebugToolStarted = false;
    return ZT_OK;
}

uint32_t CMulProcessDebugManager::DeInitDebugSDK() {
    ScopedLock guard(&m_lock);
    m_vecCtrl.clear();
    return ZT_OK;
}

uint32_t CMulProcessDebugManager::RegisterCtrlInfo(uint32_t nType, const char* pSerialNumber,
                                                   CZtDevice* pDevice) {
    if (pSerialNumber == nullptr || pDevice == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    ScopedLock guard(&m_lock);
    for (CtrlRecord& record : m_vecCtrl) {
        if (record.pDevice == pDevice) {
            record.nType = nType;
            record.strSerialNumber = pSerialNumber;
            return ZT_OK;
        }
    }
    m_vecCtrl.push_back(CtrlRecord{nType, pSerialNumber, pDevice});
    return ZT_OK;
}

uint32_t CMulProcessDebugManager::UnRegisterCtrlInfo(uint32_t /*nType*/,
                                                     const char* /*pSerialNumber*/,
                                                     CZtDevice* pDevice) {
    ScopedLock guard(&m_lock);
    for (auto it = m_vecCtrl.begin(); it != m_vecCtrl.end(); ++it) {
        if (it->pDevice == pDevice) {
            m_vecCtrl.erase(it);
            return ZT_OK;
        }
    }
    return ZT_E_HANDLE;
}

bool CMulProcessDebugManager::IsDebugToolStarted() {
    ScopedLock guard(&m_lock);
    return m_bDebugToolStarted;
}

bool CMulProcessDebugManager::IsControlled(const CZtDevice* pDevice) {
    ScopedLock guard(&m_lock);
    for (const CtrlRecord& record : m_vecCtrl) {
        if (record.pDevice == pDevice) {
            return true;
        }
    }
    return false;
}

}  // namespace nsTessaro
