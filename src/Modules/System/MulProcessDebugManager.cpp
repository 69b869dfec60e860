/*
 * Polls the debug registry on one thread and acts when the presence of a debug tool no longer
 * matches m_bTransStarted, starting or stopping the transfers of the listed devices.
 * RegisterCtrlInfo lists a device and starts that thread if needed; a device that joins while
 * transfers run is started right there, because the thread reacts to changes alone. Transitions
 * walk a copy of the list while holding m_transLock, so a device cannot be unregistered halfway
 * through. After DeInitDebugSDK has joined the thread, a later registration starts a new one.
 */
#include "Modules/System/MulProcessDebugManager.h"

#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// The sleep comes on top of the time a pass takes, and DeInitDebugSDK may have to sit it out in
// its join.
constexpr uint32_t kCheckPeriodMs = 100;

}  // namespace

// Never destroyed: devices closing on other threads at process exit still unregister.
CMulProcessDebugManager* CMulProcessDebugManager::GetInstance() {
    static CMulProcessDebugManager* s_pManager = new CMulProcessDebugManager;
    return s_pManager;
}

uint32_t CMulProcessDebugManager::InitDebugTool() {
    // The flag is read and set under two separate lock holds, because the registration in between
    // touches the table.
    if (IsDebugToolStarted())
        return ZT_OK;
    const ZT_STATUS nRet = m_registry.RegisterDebugTool();
    if (nRet != ZT_OK)
        return nRet;
    // Set after the table has accepted, so a failed call can simply be repeated.
    ScopedLock guard(&m_lock);
    m_bDebugToolStarted = true;
    return ZT_OK;
}

uint32_t CMulProcessDebugManager::DeInitDebugTool() {
    m_registry.UnregisterDebugTool();
    ScopedLock guard(&m_lock);
    m_bDebugToolStarted = false;
    return ZT_OK;
}

uint32_t CMulProcessDebugManager::InitDebugSDK() {
    ScopedLock guard(&m_lock);
    // During a shut-down the old thread may not have seen its stop yet; setting m_bRunning again
    // would keep it alive and the join would not return.
    if (m_bStopping)
        return ZT_E_BAD_STATE;
    if (m_hCheckThread != nullptr)
        return ZT_OK;
    // Must be true before the thread exists, since CheckThread tests it first and would otherwise
    // end at once.
    m_bRunning.store(true);
    m_hCheckThread = ZT_CreateThread(nullptr, &CMulProcessDebugManager::CheckThreadEntry, this);
    if (m_hCheckThread == nullptr) {
        m_bRunning.store(false);
        ZT_LOG(ZT_LOG_ERROR, "", "Create check thread failed");
        return ZT_E_NO_RESOURCE;
    }
    return ZT_OK;
}

uint32_t CMulProcessDebugManager::DeInitDebugSDK() {
    ZT_HANDLE hThread = nullptr;
    {
        ScopedLock guard(&m_lock);
        // Emptied even when no check thread is running.
        m_vecCtrl.clear();
        hThread = m_hCheckThread;
        if (hThread == nullptr)
            return ZT_OK;
        // Keeps InitDebugSDK out until the old handle is closed and cleared below.
        m_bStopping = true;
        m_bRunning.store(false);
    }
    // Joined without a lock: the thread may be waiting for one of them.
    ZT_WaitForInfinite(hThread);
    ZT_CloseHandle(hThread);
    ScopedLock guard(&m_lock);
    m_hCheckThread = nullptr;
    m_bStopping = false;
    // The next check thread then treats the first tool it sees as new and starts the devices
    // registered by that time.
    m_bTransStarted.store(false);
    return ZT_OK;
}

uint32_t CMulProcessDebugManager::RegisterCtrlInfo(uint32_t nType, const char* pSerialNumber,
                                                   CZtDevice* pDevice, IDebugTransfer* pTransfer) {
    if (pSerialNumber == nullptr || pDevice == nullptr)
        return ZT_E_INVALID_PARAM;
    if (pSerialNumber[0] == '\0') {
        ZT_LOG(ZT_LOG_ERROR, "", "RegisterCtrlInfo refused nDevType[%u]: no serial number", nType);
        return ZT_E_INVALID_PARAM;
    }
    // The result is not used: the device is listed even if the check thread could not be started.
    InitDebugSDK();
    CtrlRecord record{nType, pSerialNumber, pDevice, pTransfer};
    // Held to the end, so no transition fits between listing the device and testing
    // m_bTransStarted. Either a later pass finds the device in its snapshot, or the flag is
    // already true and StartOne runs here.
    ScopedLock trans(&m_transLock);
    {
        ScopedLock guard(&m_lock);
        bool bListed = false;
        for (CtrlRecord& r : m_vecCtrl) {
            // The pointer identifies a device, not its serial number; registering it again
            // replaces the record instead of adding a second.
            if (r.pDevice == pDevice) {
                r = record;
                bListed = true;
            }
        }
        if (!bListed)
            m_vecCtrl.push_back(record);
    }
    ZT_LOG(ZT_LOG_TRACE, "", "RegisterCtrlInfo add nDevType[%u] Serial[%s] MemoryCameraInfo", nType,
           pSerialNumber);
    bool bTableFailed = false;
    return m_bTransStarted.load() ? StartOne(record, &bTableFailed) : ZT_OK;
}

uint32_t CMulProcessDebugManager::UnRegisterCtrlInfo(uint32_t nType, const char* pSerialNumber,
                                                     CZtDevice* pDevice) {
    if (pSerialNumber == nullptr)
        return ZT_E_INVALID_PARAM;
    bool bFound = false;
    {
        // Under the transition lock: once this returns, no transition can reach the device.
        ScopedLock trans(&m_transLock);
        ScopedLock guard(&m_lock);
        for (auto it = m_vecCtrl.begin(); it != m_vecCtrl.end(); ++it) {
            // Matched by pointer as in RegisterCtrlInfo. Type and serial number serve the log and
            // the registry, so they must be the ones the record was published under.
            if (it->pDevice == pDevice) {
                m_vecCtrl.erase(it);
                bFound = true;
                break;
            }
        }
    }
    if (!bFound)
        return ZT_E_HANDLE;
    ZT_LOG(ZT_LOG_TRACE, "", "UnRegisterCtrlInfo Remove nDevType[%u] Serial[%s] from list.", nType,
           pSerialNumber);
    // The device has left the list by now, so no pass can publish the record again after its
    // removal.
    return m_registry.RemoveCameraInfo(nType, pSerialNumber);
}

bool CMulProcessDebugManager::IsDebugToolStarted() {
    ScopedLock guard(&m_lock);
    return m_bDebugToolStarted;
}

bool CMulProcessDebugManager::IsControlled(const CZtDevice* pDevice) {
    ScopedLock guard(&m_lock);
    for (const CtrlRecord& record : m_vecCtrl) {
        if (record.pDevice == pDevice)
            return true;
    }
    return false;
}

// A copy lets the transitions call the table and the devices without m_lock. Its raw device and
// transfer pointers stay usable because those callers hold m_transLock, which UnRegisterCtrlInfo
// needs too.
std::vector<CMulProcessDebugManager::CtrlRecord> CMulProcessDebugManager::Snapshot() {
    ScopedLock guard(&m_lock);
    return m_vecCtrl;
}

uint32_t CMulProcessDebugManager::CheckThreadEntry(void* pArg) {
    static_cast<CMulProcessDebugManager*>(pArg)->CheckThread();
    return 0;
}

void CMulProcessDebugManager::CheckThread() {
    ZT_LOG(ZT_LOG_INFO, "", "CheckThread Start, ThreadId[%lu]",
           static_cast<unsigned long>(ZT_GetCurrentThreadId()));
    while (m_bRunning.load()) {
        // Both branches return early while the transfers already match, so a quiet round costs
        // little more than this look.
        if (m_registry.ExistDebugTool()) {
            UpdateAllDebugClient();
        } else {
            StopAllDebugClient();
        }
        ZT_Sleep(kCheckPeriodMs);
    }
    ZT_LOG(ZT_LOG_INFO, "", "CheckThread End, ThreadId[%lu]",
           static_cast<unsigned long>(ZT_GetCurrentThreadId()));
}

// A refusal by the table is reported apart from the status, because UpdateAllDebugClient ends its
// pass for that alone; a failed transfer start is logged and the pass goes on.
uint32_t CMulProcessDebugManager::StartOne(const CtrlRecord& record, bool* pTableFailed) {
    const char* pSerial = record.strSerialNumber.c_str();
    uint32_t nRet = m_registry.UpdateCameraInfo(record.nType, pSerial, false);
    *pTableFailed = nRet != ZT_OK;
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, "",
               "UpdateShareMemoryCameraInfo failed! Ret[0x%x], nDevType[%u] Serial[%s]", nRet,
               record.nType, pSerial);
        return nRet;
    }
    if (record.pTransfer == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "StartTransDebug failed! Not support, nDevType[%u] Serial[%s]",
               record.nType, pSerial);
        return ZT_E_NOT_SUPPORTED;
    }
    nRet = record.pTransfer->StartTransDebug();
    if (nRet != ZT_OK)
        ZT_LOG(ZT_LOG_ERROR, "", "StartTransDebug failed! Ret[0x%x], nDevType[%u] Serial[%s]", nRet,
               record.nType, pSerial);
    return nRet;
}

uint32_t CMulProcessDebugManager::UpdateAllDebugClient() {
    ScopedLock trans(&m_transLock);
    if (m_bTransStarted.load())
        return ZT_OK;
    uint32_t nRet = ZT_OK;
    for (const CtrlRecord& record : Snapshot()) {
        bool bTableFailed = false;
        // Say the table refuses the second of three devices: the first is running, the third is
        // not reached and the flag stays false. The next pass calls the first again, and its
        // ZT_E_BAD_STATE for already started does not end the pass.
        nRet = StartOne(record, &bTableFailed);
        // A table failure ends the pass; the next one starts again from the first device.
        if (bTableFailed)
            return nRet;
    }
    // Also set when a single device failed to start, so that device is not tried again while this
    // tool stays.
    m_bTransStarted.store(true);
    return nRet;
}

uint32_t CMulProcessDebugManager::StopAllDebugClient() {
    ScopedLock trans(&m_transLock);
    if (!m_bTransStarted.load())
        return ZT_OK;
    uint32_t nRet = ZT_OK;
    for (const CtrlRecord& record : Snapshot()) {
        // The record goes first, so the table no longer offers the camera while its transfer is
        // stopping. A failure does not end the loop; the remaining devices are still stopped.
        nRet = m_registry.RemoveCameraInfo(record.nType, record.strSerialNumber.c_str());
        if (record.pTransfer != nullptr)
            nRet = record.pTransfer->StopTransDebug();
    }
    m_bTransStarted.store(false);
    return nRet;
}

}  // namespace nsTessaro
