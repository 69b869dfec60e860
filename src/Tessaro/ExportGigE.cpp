// GigE Vision transport exports: IP configuration, control and stream channel settings,
// statistics, action commands and the multicast state.
#include "Modules/Device/GigEDevice.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "Tessaro/ExportFrame.h"
#include "Tessaro/ZtGigEApi.h"

using namespace nsTessaro;

namespace {

// fn(CGigEDevice*, channel) on a GigE device handle's channel 0 or a GigE stream handle's channel.
template <class Fn>
uint32_t OnGigEChannel(void* hHandle, RequiredPointers required, Fn fn) {
    // The helper behind this answers ZT_E_NOT_SUPPORTED when the handle is no GigE device or GigE
    // stream, where exports on WithHandle pass on the status of the failed lookup. Null handles
    // and null pointers are still told apart before that.
    return OnDeviceOrStreamOwner<CGigEDevice>(hHandle, required, fn);
}

}  // namespace

// There is no pointer to check, so ZT_OK goes in as the argument status and the call goes straight
// to starting the SDK. The timeout is passed on without a range check here.
ZT_API uint32_t ZT_GIGE_SetEnumDevTimeout(uint32_t nMilTimeout) {
    return GlobalExport(ZT_OK,
                        [=] { return GetDeviceEnumManager()->SetEnumDevTimeout(nMilTimeout); });
}

// As with the timeout, any range check of nMode is left to the enumeration manager.
ZT_API uint32_t ZT_GIGE_SetDiscoveryMode(uint32_t nMode) {
    return GlobalExport(ZT_OK, [=] { return GetDeviceEnumManager()->SetDiscoveryMode(nMode); });
}

// Enters the handle as a CZtDevice, where ZT_GIGE_ForceIp asks for a CGigEDevice. The class named
// here decides which handles are accepted, so changing it changes who may call.
ZT_API uint32_t ZT_GIGE_ForceIpEx(void* hHandle, uint32_t nIP, uint32_t nSubNetMask,
                                  uint32_t nDefaultGateWay) {
    return WithHandle<CZtDevice>(hHandle, [=](CZtDevice* pDevice) {
        return pDevice->ForceIpEx(nIP, nSubNetMask, nDefaultGateWay);
    });
}

ZT_API uint32_t ZT_GIGE_ForceIp(void* hHandle, uint32_t nIP) {
    return WithHandle<CGigEDevice>(hHandle,
                                   [=](CGigEDevice* pDevice) { return pDevice->ForceIp(nIP); });
}

// Also entered as a CZtDevice, so the class of the handle isn't limited to CGigEDevice by this
// export.
ZT_API uint32_t ZT_GIGE_SetIpConfig(void* hHandle, uint32_t nType) {
    return WithHandle<CZtDevice>(hHandle,
                                 [=](CZtDevice* pDevice) { return pDevice->SetIpConfig(nType); });
}

ZT_API uint32_t ZT_GIGE_ForceAllIPAddressesAutomatically(uint32_t nSubNetMask,
                                                         uint32_t nDefaultGateWay) {
    // Takes no handle because the operation is a static member of CGigEDevice; the SDK must be
    // running first, which GlobalExport sees to.
    return GlobalExport(ZT_OK, [=] {
        return CGigEDevice::ForceAllIPAddressesAutomatically(nSubNetMask, nDefaultGateWay);
    });
}

ZT_API uint32_t ZT_GIGE_SetControlPort(void* hHandle, uint16_t nPort) {
    // Control settings belong to the device and not to a channel, so this and the GVCP calls below
    // take device handles only and pass no channel number.
    return WithHandle<CGigEDevice>(
        hHandle, [=](CGigEDevice* pDevice) { return pDevice->SetControlPort(nPort); });
}

ZT_API uint32_t ZT_GIGE_SetGvcpTimeout(void* hHandle, uint32_t nMillisec) {
    return WithHandle<CGigEDevice>(
        hHandle, [=](CGigEDevice* pDevice) { return pDevice->SetGvcpTimeout(nMillisec); });
}

ZT_API uint32_t ZT_GIGE_GetGvcpTimeout(void* hHandle, uint32_t* pnMillisec) {
    // The pointer is checked before the handle is looked up, so a null one is refused even when
    // the handle is unknown.
    return WithHandle<CGigEDevice>(hHandle, {pnMillisec}, [=](CGigEDevice* pDevice) {
        return pDevice->GetGvcpTimeout(pnMillisec);
    });
}

ZT_API uint32_t ZT_GIGE_SetRetryGvcpTimes(void* hHandle, uint32_t nRetryGvcpTimes) {
    return WithHandle<CGigEDevice>(
        hHandle, [=](CGigEDevice* pDevice) { return pDevice->SetRetryGvcpTimes(nRetryGvcpTimes); });
}

ZT_API uint32_t ZT_GIGE_GetRetryGvcpTimes(void* hHandle, uint32_t* pnRetryGvcpTimes) {
    return WithHandle<CGigEDevice>(hHandle, {pnRetryGvcpTimes}, [=](CGigEDevice* pDevice) {
        return pDevice->GetRetryGvcpTimes(pnRetryGvcpTimes);
    });
}

ZT_API uint32_t ZT_GIGE_SetNetTransMode(void* hHandle, uint32_t nType) {
    // The channel is the last argument: 0 for a device handle, the stream's own index for a stream
    // handle. With a stream handle of index 2, the call made is SetNetTransMode(nType, 2).
    return OnGigEChannel(hHandle, {},
                         [=](CGigEDevice* p, uint32_t c) { return p->SetNetTransMode(nType, c); });
}

ZT_API uint32_t ZT_GIGE_GetNetTransInfo(void* hHandle, ZT_TS_NET_TRANSFER_INFO* pstInfo) {
    // The record is a required pointer, so the device method never receives null for it through
    // this export.
    return OnGigEChannel(hHandle, {pstInfo}, [=](CGigEDevice* p, uint32_t c) {
        return p->GetNetTransInfo(pstInfo, c);
    });
}

ZT_API uint32_t ZT_GIGE_SetGvspTimeout(void* hHandle, uint32_t nMillisec) {
    return OnGigEChannel(
        hHandle, {}, [=](CGigEDevice* p, uint32_t c) { return p->SetGvspTimeout(nMillisec, c); });
}

ZT_API uint32_t ZT_GIGE_GetGvspTimeout(void* hHandle, uint32_t* pnMillisec) {
    return OnGigEChannel(hHandle, {pnMillisec}, [=](CGigEDevice* p, uint32_t c) {
        return p->GetGvspTimeout(pnMillisec, c);
    });
}

ZT_API uint32_t ZT_GIGE_SetResend(void* hHandle, uint32_t bEnable, uint32_t nMaxResendPercent,
                                  uint32_t nResendTimeout) {
    // All three settings travel in one call for the same channel; bEnable is passed as the
    // caller's integer, not reduced to 0 or 1.
    return OnGigEChannel(hHandle, {}, [=](CGigEDevice* p, uint32_t c) {
        return p->SetResend(bEnable, nMaxResendPercent, nResendTimeout, c);
    });
}

ZT_API uint32_t ZT_GIGE_SetResendMaxRetryTimes(void* hHandle, uint32_t nRetryTimes) {
    return OnGigEChannel(hHandle, {}, [=](CGigEDevice* p, uint32_t c) {
        return p->SetResendMaxRetryTimes(nRetryTimes, c);
    });
}

ZT_API uint32_t ZT_GIGE_GetResendMaxRetryTimes(void* hHandle, uint32_t* pnRetryTimes) {
    // Reads with the same channel rule as the setter, so a value set through a stream handle
    // should be read back through that handle and not through the device handle, unless its index
    // is 0.
    return OnGigEChannel(hHandle, {pnRetryTimes}, [=](CGigEDevice* p, uint32_t c) {
        return p->GetResendMaxRetryTimes(pnRetryTimes, c);
    });
}

ZT_API uint32_t ZT_GIGE_SetResendTimeInterval(void* hHandle, uint32_t nMillisec) {
    return OnGigEChannel(hHandle, {}, [=](CGigEDevice* p, uint32_t c) {
        return p->SetResendTimeInterval(nMillisec, c);
    });
}

ZT_API uint32_t ZT_GIGE_GetResendTimeInterval(void* hHandle, uint32_t* pnMillisec) {
    return OnGigEChannel(hHandle, {pnMillisec}, [=](CGigEDevice* p, uint32_t c) {
        return p->GetResendTimeInterval(pnMillisec, c);
    });
}

ZT_API uint32_t ZT_GIGE_SetTransmissionType(void* hHandle,
                                            ZT_TS_TRANSMISSION_TYPE_INFO* pstTransmissionType) {
    // Uses the common helper directly, since OnGigEChannel would fix the class to CGigEDevice and
    // turn away other CZtDevice objects.
    return OnDeviceOrStreamOwner<CZtDevice>(
        hHandle, {pstTransmissionType},
        [=](CZtDevice* p, uint32_t c) { return p->SetTransmissionType(pstTransmissionType, c); });
}

// A packet size, or a status with the top bit set.
ZT_API int32_t ZT_TS_GetOptimalPacketSize(void* hHandle) {
    // Starts negative, so a device method that reports success without writing a size doesn't come
    // back as a valid one.
    int32_t nSize = -1;
    // Folds the device's status into nSize and reports ZT_OK. The device call is evaluated as the
    // argument, so it has finished writing nSize before a failed status overwrites it. A size of
    // 1500 with ZT_OK stays 1500; with a failed status, the 1500 is replaced by that status.
    const auto answer = [&nSize](uint32_t nStatus) {
        if (nStatus != ZT_OK)
            nSize = static_cast<int32_t>(nStatus);
        return ZT_OK;
    };
    const uint32_t nStatus = WithHandleOrStream<CStreamDevice>(
        hHandle, {},
        [&](CStreamDevice* pDevice) { return answer(pDevice->GetOptimalPacketSize(&nSize)); },
        [&](CStreamGrab* pGrab) {
            // The stream's owner may be a device of another class; the cast then gives null and
            // the call answers ZT_E_NOT_SUPPORTED without touching nSize.
            auto* pDevice = dynamic_cast<CStreamDevice*>(pGrab->GetDevice());
            return pDevice != nullptr
                       ? answer(pDevice->GetOptimalPacketSize(&nSize, pGrab->GetStreamIndex()))
                       : ZT_E_NOT_SUPPORTED;
        });
    // A failure here comes from the handle, the owner's class or an exception; otherwise nSize
    // already holds the size or the device's own status. The cast keeps the bits, so a status with
    // its top bit set reads as a negative number.
    return nStatus == ZT_OK ? nSize : static_cast<int32_t>(nStatus);
}

ZT_API uint32_t ZT_TS_SetThrowAbnormalImage(void* hHandle, uint32_t bThrow) {
    // Applies to the device as a whole and looks only among device handles; no stream handle is
    // tried.
    return WithHandle<CGigEDevice>(
        hHandle, [=](CGigEDevice* pDevice) { return pDevice->SetThrowAbnormalImage(bThrow); });
}

ZT_API uint32_t ZT_GIGE_IssueActionCommand(ZT_TS_ACTION_COMMAND_INFO* pstActionCmdInfo,
                                           ZT_TS_ACTION_COMMAND_RESULT_LIST* pstActionCmdResults) {
    // Both records are checked before the SDK is started, so a bad call has no side effect.
    const bool bMissing = pstActionCmdInfo == nullptr || pstActionCmdResults == nullptr;
    return GlobalExport(bMissing ? ZT_E_INVALID_PARAM : ZT_OK, [=] {
        return CGigEDevice::IssueActionCommand(pstActionCmdInfo, pstActionCmdResults);
    });
}

ZT_API uint32_t ZT_GIGE_GetMulticastStatus(const ZT_TS_DEVICE_INFO* pstDevInfo, bool* pbStatus) {
    const bool bMissing = pstDevInfo == nullptr || pbStatus == nullptr;
    return GlobalExport(bMissing ? ZT_E_INVALID_PARAM : ZT_OK, [=]() -> uint32_t {
        // The transport type is tested first, so the GigE part of the record is read only when it
        // applies. On refusal pbStatus is left unwritten. The lambda's explicit return type lets
        // both returns convert to uint32_t, as deduction would demand identical types.
        if (pstDevInfo->nTLayerType != ZT_TLAYER_GIGE ||
            pstDevInfo->SpecialInfo.stGigEInfo.nOrigin != ZT_ORIGIN_NATIVE) {
            return ZT_E_NOT_SUPPORTED;
        }
        return CGigEDevice::GetMulticastStatus(pstDevInfo, pbStatus);
    });
}
