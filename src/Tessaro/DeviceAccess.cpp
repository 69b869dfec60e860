#include "Tessaro/DeviceAccess.h"

#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/Device/GenTLDevice.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/LoadLibrary/U3VLoadLibrary.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {

EDeviceAccess ProbeGigE(const ZT_TS_DEVICE_INFO* pInfo, uint32_t nAccessMode) {
    if (LoadGigEAllFunctions() != ZT_OK) {
        return EDeviceAccess::Unknown;
    }
    const ZT_GIGE_DEVICE_INFO& gige = pInfo->SpecialInfo.stGigEInfo;
    const uint32_t nStatus = ZT_GEV_IsDeviceAccessible(gige.nNetExport, gige.nCurrentIp, nAccessMode);
    if (nStatus == ZT_OK) {
        return EDeviceAccess::Accessible;
    }
    // A time-out or a missing entry says nothing about other processes.
    return nStatus == ZT_E_ACCESS_DENIED ? EDeviceAccess::Held : EDeviceAccess::Unknown;
}

EDeviceAccess ProbeU3V(const ZT_TS_DEVICE_INFO* pInfo) {
    // A local bus answers for every device it lists; only a missing library or entry is silent.
    if (LoadU3VAllFunctions() != ZT_OK || g_pZT_U3V_IsDeviceAccessible.load() == nullptr) {
        return EDeviceAccess::Unknown;
    }
    ZT_U3V_LIB_DEVICE_INFO copy;
    static_assert(sizeof(copy) == 540, "USB3 library record");
    std::memcpy(&copy, reinterpret_cast<const uint8_t*>(pInfo) + 32, sizeof(copy));
    return ZT_U3V_IsDeviceAccessible(&copy) ? EDeviceAccess::Accessible : EDeviceAccess::Held;
}

}  // namespace

EDeviceAccess ProbeDeviceAccess(const ZT_TS_DEVICE_INFO* pInfo, uint32_t nAccessMode) {
    if (pInfo == nullptr) {
        return EDeviceAccess::Unknown;
    }
    const uint32_t nType = GetDeviceTLayerType(pInfo);
    if (IsGenTLTLayerType(nType)) {
        // The producer's yes/no cannot say "held".
        return CGenTLDevice::IsDeviceAccessible(pInfo, nAccessMode) ? EDeviceAccess::Accessible
                                                                       : EDeviceAccess::Unknown;
    }
    switch (nType) {
        case ZT_TLAYER_GIGE:
            return ProbeGigE(pInfo, nAccessMode);
        case ZT_TLAYER_USB3:
            return ProbeU3V(pInfo);
        default:
            // Camera Link has no test; the debug type is never accessible itself.
            return EDeviceAccess::Unknown;
    }
}

}  // namespace nsTessaro
