// USB3 Vision transport exports: transfer layout and time-outs, the extra stream and the
// transport's own stream-exception callback.
#include "Modules/Device/U3VDevice.h"
#include "Tessaro/ExportFrame.h"
#include "Tessaro/ZtUsbApi.h"

using namespace nsTessaro;

// Tunes the USB3 Vision transport of a device and gives access to its extra stream. Each export
// resolves the handle as a CU3VDevice, so handles of other device classes do not reach these
// methods. Setters pass their number on unchecked and leave its range to the device, while getters
// require the output pointer. For the extra stream, ZT_USB_GetImageBuffer and
// ZT_USB_FreeImageBuffer form a pair around one frame record.
ZT_API uint32_t ZT_USB_SetTransferSize(void* hHandle, uint32_t nTransferSize) {
    return WithHandle<CU3VDevice>(
        hHandle, [=](CU3VDevice* pDevice) { return pDevice->SetTransferSize(nTransferSize); });
}

ZT_API uint32_t ZT_USB_GetTransferSize(void* hHandle, uint32_t* pnTransferSize) {
    return WithHandle<CU3VDevice>(hHandle, {pnTransferSize}, [=](CU3VDevice* pDevice) {
        return pDevice->GetTransferSize(pnTransferSize);
    });
}

ZT_API uint32_t ZT_USB_SetTransferWays(void* hHandle, uint32_t nTransferWays) {
    return WithHandle<CU3VDevice>(
        hHandle, [=](CU3VDevice* pDevice) { return pDevice->SetTransferWays(nTransferWays); });
}

ZT_API uint32_t ZT_USB_GetTransferWays(void* hHandle, uint32_t* pnTransferWays) {
    return WithHandle<CU3VDevice>(hHandle, {pnTransferWays}, [=](CU3VDevice* pDevice) {
        return pDevice->GetTransferWays(pnTransferWays);
    });
}

ZT_API uint32_t ZT_USB_SetEventNodeNum(void* hHandle, uint32_t nEventNodeNum) {
    return WithHandle<CU3VDevice>(
        hHandle, [=](CU3VDevice* pDevice) { return pDevice->SetEventNodeNum(nEventNodeNum); });
}

ZT_API uint32_t ZT_USB_SetSyncTimeOut(void* hHandle, uint32_t nMills) {
    // The value is passed on as given, zero included; its meaning is settled by the device.
    return WithHandle<CU3VDevice>(
        hHandle, [=](CU3VDevice* pDevice) { return pDevice->SetSyncTimeOut(nMills); });
}

ZT_API uint32_t ZT_USB_GetSyncTimeOut(void* hHandle, uint32_t* pnMills) {
    return WithHandle<CU3VDevice>(
        hHandle, {pnMills}, [=](CU3VDevice* pDevice) { return pDevice->GetSyncTimeOut(pnMills); });
}

ZT_API uint32_t ZT_USB_SetExStreamConfig(void* hHandle, uint32_t nExPort, uint32_t nPayloadSize) {
    // The size is 32 bits wide, unlike the 64-bit one of ZT_TS_GetPayloadSize, so a caller holding
    // a wider value must make sure that it is at most 4294967295.
    return WithHandle<CU3VDevice>(hHandle, [=](CU3VDevice* pDevice) {
        return pDevice->SetExStreamConfig(nExPort, nPayloadSize);
    });
}

ZT_API uint32_t ZT_USB_GetImageBuffer(void* hHandle, ZT_TS_FRAME_OUT* pstFrame, uint32_t nMsec) {
    // The call runs within WithHandle, so the device stays held for as long as the wait for a
    // frame lasts.
    return WithHandle<CU3VDevice>(hHandle, {pstFrame}, [=](CU3VDevice* pDevice) {
        return pDevice->GetImageBuffer(pstFrame, nMsec);
    });
}

ZT_API uint32_t ZT_USB_FreeImageBuffer(void* hHandle, ZT_TS_FRAME_OUT* pstFrame) {
    // Pass the record that ZT_USB_GetImageBuffer filled, with its contents unchanged, so the
    // device can tell which buffer comes back.
    return WithHandle<CU3VDevice>(hHandle, {pstFrame}, [=](CU3VDevice* pDevice) {
        return pDevice->FreeImageBuffer(pstFrame);
    });
}

ZT_API uint32_t ZT_USB_RegisterStreamExceptionCallBack(void* hHandle,
                                                       UsbStreamExceptionCallBack cbException,
                                                       void* pUser) {
    // This registers on the device object with its own callback type, whereas
    // ZT_TS_RegisterStreamExceptionCallBack registers on a channel's CStreamGrab. Null is not
    // refused here.
    return WithHandle<CU3VDevice>(hHandle, [=](CU3VDevice* pDevice) {
        return pDevice->RegisterStreamExceptionCallBack(cbException, pUser);
    });
}
