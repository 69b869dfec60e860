// Exports on one device handle: connection, device record, statistics, upgrade, device
// memory, the USB3 debug area, the GigE driver state, the board type and the proxy.
#include "Modules/Device/GigEDevice.h"
#include "Modules/Device/U3VDevice.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/GenICam/TransportLayer.h"
#include "Modules/Stream/StreamOwner.h"
#include "Tessaro/ExportFrame.h"
#include "Tessaro/ZtDeviceApi.h"

using namespace nsTessaro;

ZT_API uint32_t ZT_TS_OpenDevice(void* hHandle, uint32_t nAccessMode, uint16_t nSwitchoverKey) {
    return WithHandle<CZtDevice>(hHandle, [=](CZtDevice* pDevice) {
        return pDevice->OpenDevice(nAccessMode, nSwitchoverKey);
    });
}

ZT_API uint32_t ZT_TS_CloseDevice(void* hHandle) {
    return WithHandle<CZtDevice>(hHandle,
                                 [](CZtDevice* pDevice) { return pDevice->CloseDevice(); });
}

// A bool leaves no room for a status: false means either that the device reports no connection or
// that the handle could not be entered. The lambda returns ZT_OK merely to satisfy WithHandle,
// whose result is dropped.
ZT_API bool ZT_TS_IsDeviceConnected(void* hHandle) {
    bool bConnected = false;
    WithHandle<CZtDevice>(hHandle, [&](CZtDevice* pDevice) {
        bConnected = pDevice->IsDeviceConnected();
        return ZT_OK;
    });
    return bConnected;
}

ZT_API uint32_t ZT_TS_GetDeviceInfo(void* hHandle, ZT_TS_DEVICE_INFO* pstDevInfo) {
    return WithHandle<CZtDevice>(hHandle, {pstDevInfo}, [=](CZtDevice* pDevice) {
        return pDevice->GetDeviceInfo(pstDevInfo);
    });
}

// Accepts a device handle or a stream handle, so statistics can be asked for the whole device or
// for one channel.
ZT_API uint32_t ZT_TS_GetAllMatchInfo(void* hHandle, ZT_TS_MATCH_INFO_REQUEST* pstInfo) {
    // Both null tests come before the lookup so that they keep their own codes. Without them a
    // null handle would leave bFound false and be reported as ZT_E_NOT_SUPPORTED.
    if (hHandle == nullptr) {
        return ZT_E_HANDLE;
    }
    if (pstInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    // Records that one of the two lambdas ran, which nStatus alone cannot tell. For example, an
    // error returned by GetAllMatchInfo is passed to the caller because bFound is true, while an
    // unknown handle leaves it false and gives ZT_E_NOT_SUPPORTED.
    bool bFound = false;
    const uint32_t nStatus = WithHandleOrStream<CZtDevice>(
        hHandle, {},
        [&](CZtDevice* pDevice) {
            bFound = true;
            return pDevice->GetAllMatchInfo(pstInfo);
        },
        [&](CStreamGrab* pGrab) {
            bFound = true;
            // The statistics are kept by the stream's owner, so the stream index goes along to
            // pick out this channel. A stream without an owner has nobody to ask.
            IStreamOwner* pOwner = pGrab->GetDevice();
            return pOwner != nullptr ? pOwner->GetAllMatchInfoEx(pstInfo, pGrab->GetStreamIndex())
                                     : ZT_E_NOT_SUPPORTED;
        });
    // Neither a device nor a stream: the device lookup's own code is not reported.
    return bFound ? nStatus : ZT_E_NOT_SUPPORTED;
}

ZT_API uint32_t ZT_TS_OpenDeviceForUpgrade(void* hHandle, uint32_t nAccessMode,
                                           uint16_t nSwitchoverKey) {
    return WithHandle<CZtDevice>(hHandle, [=](CZtDevice* pDevice) {
        return pDevice->OpenDeviceForUpgrade(nAccessMode, nSwitchoverKey);
    });
}

// Resolves CDeviceBase, not the CZtDevice that OpenDeviceForUpgrade asks for. GetUpgradeProcess
// uses the same type, so progress is read from the object that LocalUpgrade ran on when both get
// the same handle.
ZT_API uint32_t ZT_TS_LocalUpgrade(void* hHandle, const char* pFilePathName) {
    return WithHandle<CDeviceBase>(hHandle, {pFilePathName}, [=](CDeviceBase* pDevice) {
        return pDevice->LocalUpgrade(pFilePathName);
    });
}

ZT_API uint32_t ZT_TS_GetUpgradeProcess(void* hHandle, uint32_t* pnProcess) {
    return WithHandle<CDeviceBase>(hHandle, {pnProcess}, [=](CDeviceBase* pDevice) {
        return pDevice->GetUpgradeProcess(pnProcess);
    });
}

ZT_API uint32_t ZT_TS_ReadMemory(void* hHandle, void* pBuffer, int64_t nAddress, int64_t nLength) {
    return WithHandle<CDeviceBase>(hHandle, {pBuffer}, [=](CDeviceBase* pDevice) {
        // An object may have no port, in which case there is no memory to reach and the call is
        // refused before the buffer is touched. WriteMemory follows the same rule.
        CTransportLayer* pPort = pDevice->GetPort();
        return pPort != nullptr ? pPort->ReadMem(pBuffer, nAddress, nLength) : ZT_E_NOT_SUPPORTED;
    });
}

ZT_API uint32_t ZT_TS_WriteMemory(void* hHandle, const void* pBuffer, int64_t nAddress,
                                  int64_t nLength) {
    return WithHandle<CDeviceBase>(hHandle, {pBuffer}, [=](CDeviceBase* pDevice) {
        CTransportLayer* pPort = pDevice->GetPort();
        return pPort != nullptr ? pPort->WriteMem(pBuffer, nAddress, nLength) : ZT_E_NOT_SUPPORTED;
    });
}

// The USB3 camera's control-endpoint memory.
ZT_API uint32_t ZT_TS_ReadDebugInfo(void* hHandle, uint32_t nAddress, void* pBuffer,
                                    uint32_t nLength) {
    // Requires a CU3VDevice and bypasses GetPort, so this is a separate path from ReadMemory. Note
    // the argument order too: the address comes before the buffer here, and both address and
    // length are 32 bits wide.
    return WithHandle<CU3VDevice>(hHandle, {pBuffer}, [=](CU3VDevice* pDevice) {
        return pDevice->ReadDebugInfo(nAddress, pBuffer, nLength);
    });
}

ZT_API uint32_t ZT_TS_WriteDebugInfo(void* hHandle, uint32_t nAddress, const void* pBuffer,
                                     uint32_t nLength) {
    return WithHandle<CU3VDevice>(hHandle, {pBuffer}, [=](CU3VDevice* pDevice) {
        return pDevice->WriteDebugInfo(nAddress, pBuffer, nLength);
    });
}

// There is no output parameter: the returned code itself carries the driver's state, mixed with
// the codes for a handle that is not a CGigEDevice.
ZT_API uint32_t ZT_TS_IsDriverWorking(void* hHandle) {
    return WithHandle<CGigEDevice>(hHandle,
                                   [](CGigEDevice* pDevice) { return pDevice->IsDriverWorking(); });
}

ZT_API uint32_t ZT_TS_GetBoardDeviceType(void* hHandle, ZT_TS_INT_VALUE* pstValue) {
    return WithHandle<CStreamDevice>(hHandle, {pstValue}, [=](CStreamDevice* pDevice) {
        // The value is filled in by the device's CGenICam, which is why the handle must resolve to
        // CStreamDevice and not just to CDeviceBase.
        return pDevice->GetGenICam()->GetBoardDeviceType(pstValue);
    });
}

// Null stands both for a handle that could not be entered and for a device without a proxy. The
// pointer is used after WithHandle has returned, so nothing in this call guards that later use.
ZT_API void* ZT_TS_GetTlProxy(void* hHandle) {
    void* pProxy = nullptr;
    WithHandle<CDeviceBase>(hHandle, [&](CDeviceBase* pDevice) {
        pProxy = pDevice->GetTlProxy();
        return ZT_OK;
    });
    return pProxy;
}
