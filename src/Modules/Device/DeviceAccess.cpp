/*
 * Answers whether a camera can be opened by passing the record and access mode to the static test
 * of the device class for its transport layer; no device object is created here.
 */
#include "Modules/Device/DeviceAccess.h"

#include "Modules/Base/Common.h"
#include "Modules/Device/CamLDevice.h"
#include "Modules/Device/GenTLDevice.h"
#include "Modules/Device/GigEDevice.h"
#include "Modules/Device/U3VDevice.h"

namespace nsTessaro {

EDeviceAccess ProbeDeviceAccess(const ZT_TS_DEVICE_INFO* pInfo, uint32_t nAccessMode) {
    if (pInfo == nullptr) {
        return EDeviceAccess::Unknown;
    }
    const uint32_t nType = GetDeviceTLayerType(pInfo);
    switch (nType) {
        case ZT_TLAYER_GIGE:
            return CGigEDevice::IsDeviceAccessible(pInfo, nAccessMode);
        case ZT_TLAYER_USB3:
            return CU3VDevice::IsDeviceAccessible(pInfo, nAccessMode);
        case ZT_TLAYER_CAML:
            return CCamLDevice::IsDeviceAccessible(pInfo, nAccessMode);
        // GenTL layer types are told by a predicate instead of a case label; what it rejects gets
        // Unknown, like a null record.
        default:
            // The debug type is never accessible itself.
            return IsGenTLTLayerType(nType) ? CGenTLDevice::IsDeviceAccessible(pInfo, nAccessMode)
                                            : EDeviceAccess::Unknown;
    }
}

}  // namespace nsTessaro
