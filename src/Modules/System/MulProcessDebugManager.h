// The side of the multi-process debug sharing that the rest of the library calls: the
// debug-tool role switch and the list of devices this process holds open for debug tools.
// The shared-memory registry and the pipe transfers behind it arrive with debug sharing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ZtMutex.h"

namespace nsTessaro {

class CZtDevice;

class CMulProcessDebugManager {
public:
    static CMulProcessDebugManager* GetInstance();

    // Debug-tool role, once per process.
    uint32_t InitDebugTool();
    uint32_t DeInitDebugTool();  // always 0
    // SDK shut-down: empties the controlled-device list. Always 0.
    uint32_t DeInitDebugSDK();

    // A device opened by this process; type code 1, 4, 8 or the GenTL layer type.
    uint32_t RegisterCtrlInfo(uint32_t nType, const char* pSerialNumber, CZtDevice* pDevice);
    uint32_t UnRegisterCtrlInfo(uint32_t nType, const char* pSerialNumber, CZtDevice* pDevice);

    bool IsDebugToolStarted();
    bool IsControlled(const CZtDevice* pDevice);

private:
    struct CtrlRecord {
        uint32_t nType;
        std::string strSerialNumber;
        CZtDevice* pDevice;
    };

    CZTMutex m_lock;
    bool m_bDebugToolStarted = false;
    std::vector<CtrlRecord> m_vecCtrl;
};

}  // namespace nsTessaro
