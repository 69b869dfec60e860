// The ipc_peer's debug tool: another process that attaches to a shared camera.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "Modules/System/SystemManager.h"
#include "SharedCamera.h"
#include "Tessaro/Tessaro.h"

using namespace nsTessaro;

// Each step runs only if the one before returned ZT_OK, so the reported line holds the first
// failing status. A failed open still prints, with width 0.
int RunDebugTool(const char* pModel, const char* pSerial) {
    char line[96];
    uint32_t nRet = GetSdkContext()->SetDebugToolMode(1);
    void* hHandle = nullptr;
    if (nRet == ZT_OK) {
        ZT_TS_DEVICE_INFO record{};
        record.nTLayerType = ZT_TLAYER_GIGE;
        snprintf(record.SpecialInfo.stGigEInfo.chModelName,
                 sizeof(record.SpecialInfo.stGigEInfo.chModelName), "%s", pModel);
        auto& serial = record.SpecialInfo.stGigEInfo.chSerialNumber;
        // The record starts zeroed, so a shorter serial number stays terminated, while one that
        // fills the field has no terminator.
        memcpy(serial, pSerial, strnlen(pSerial, sizeof(serial)));  // may fill the field
        nRet = ZT_TS_CreateHandle(&hHandle, &record);
    }
    if (nRet == ZT_OK)
        nRet = ZT_TS_OpenDevice(hHandle, 1, 0);
    ZT_TS_INT_VALUE_EX stWidth{};
    if (nRet == ZT_OK)
        nRet = ZT_TS_GetIntValueEx(hHandle, "Width", &stWidth);
    snprintf(line, sizeof(line), "open %#x width %lld\n", nRet,
             static_cast<long long>(stWidth.nValue));
    // The parent reads the result from descriptor 3.
    if (write(3, line, strlen(line)) < 0)
        return 4;
    char c;
    // Keeps the camera open until standard input ends, which lets the parent decide when to
    // detach.
    while (read(0, &c, 1) > 0) {
    }
    // The handle can exist even when opening failed, so this tests the handle and not the status.
    if (hHandle != nullptr) {
        ZT_TS_CloseDevice(hHandle);
        ZT_TS_DestroyHandle(hHandle);
    }
    GetSdkContext()->SetDebugToolMode(0);
    return nRet == ZT_OK ? 0 : 1;
}
