// The process-wide side of the multi-process debug sharing. Owner side: the devices this
// process holds open, and a check thread that every 100 ms looks whether a debug tool is
// registered in the shared table; when one is, every device's camera record is published and
// its transfer started; when none is left, the records are withdrawn and the transfers
// stopped. Debug-tool side: the role switch that registers this process in the table.
//
// Ownership: the manager owns its registry and its check thread; devices and their transfers
// belong to their callers, who unregister before they go.
// Locks, in order: a device's lock (held by open/close) -> m_transLock (registrations and the
// check thread's transitions; held across the table and the devices' start/stop) -> the
// registry's own locks. m_lock guards the list, the thread handle and the flags; it is the
// innermost lock and is never held while the table is touched or a thread is joined.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Modules/ShareMemory/DebugRegistry.h"
#include "Modules/System/DebugTransfer.h"
#include "platform/ZtMutex.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

class CZtDevice;

class CMulProcessDebugManager {
  public:
    static CMulProcessDebugManager* GetInstance();

    // Debug-tool role: registers this process in the table (once until DeInitDebugTool).
    uint32_t InitDebugTool();
    uint32_t DeInitDebugTool();  // always 0
    // Starts the check thread; ZT_E_BAD_STATE while a shut-down is joining the old one.
    uint32_t InitDebugSDK();
    // SDK shut-down: empties the controlled-device list and joins the check thread. Always 0.
    uint32_t DeInitDebugSDK();

    // A device opened by this process; type code 1, 4, 8 or the GenTL layer type. A device
    // without a transfer is listed but never shared. ZT_E_INVALID_PARAM for an empty serial
    // number (it cannot name a pipe); while transfers run, the status of publishing and
    // starting this device.
    uint32_t RegisterCtrlInfo(uint32_t nType, const char* pSerialNumber, CZtDevice* pDevice,
                              IDebugTransfer* pTransfer = nullptr);
    // Removes the device from the list, then withdraws its camera record. Its transfer is not
    // stopped here: the caller stops it afterwards, when the check thread can no longer reach
    // it.
    uint32_t UnRegisterCtrlInfo(uint32_t nType, const char* pSerialNumber, CZtDevice* pDevice);

    bool IsDebugToolStarted();
    // Publishes a camera this process opened in debug mode, itself as its debugging process.
    uint32_t UpdateShareMemoryCameraInfo(uint32_t nType, const char* pSerialNumber,
                                         bool bDebugProcess) {
        return m_registry.UpdateCameraInfo(nType, pSerialNumber, bDebugProcess);
    }
    // Debug-tool side: another live process has this camera open and shares it.
    bool IsHeldByOtherProcess(const char* pSerialNumber) {
        return m_registry.IsHeldByOther(pSerialNumber);
    }
    bool IsControlled(const CZtDevice* pDevice);
    bool IsTransferStarted() const { return m_bTransStarted.load(); }

  private:
    struct CtrlRecord {
        uint32_t nType;
        std::string strSerialNumber;
        CZtDevice* pDevice;
        IDebugTransfer* pTransfer;
    };

    static uint32_t CheckThreadEntry(void* pArg);
    void CheckThread();
    // The check thread's two transitions; each returns the status of its last step.
    uint32_t UpdateAllDebugClient();
    uint32_t StopAllDebugClient();
    // Publishes and starts one device; m_transLock held. *pTableFailed: the table refused.
    uint32_t StartOne(const CtrlRecord& record, bool* pTableFailed);
    std::vector<CtrlRecord> Snapshot();

    CDebugRegistry m_registry;
    CZTMutex m_transLock;
    CZTMutex m_lock;
    bool m_bDebugToolStarted = false;
    bool m_bStopping = false;
    std::vector<CtrlRecord> m_vecCtrl;
    ZT_HANDLE m_hCheckThread = nullptr;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bTransStarted{false};
};

}  // namespace nsTessaro
