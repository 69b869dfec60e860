#include "Modules/Device/StreamDevice.h"

#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/Stream/StreamGrab.h"

namespace nsTessaro {

uint32_t CStreamDevice::StartAcquisition() {
    CGenICam* pGenICam = GetGenICam();
    const uint32_t nStatus = pGenICam != nullptr ? pGenICam->SetAcquisitionStart() : ZT_E_BAD_STATE;
    if (nStatus != ZT_OK) {
        const uint32_t nType = GetTLayerType();
        if (nType == ZT_TLAYER_FG_CAML || nType == ZT_TLAYER_FG_CXP || nType == ZT_TLAYER_VIR_FG) {
            return ZT_OK;
        }
    }
    return nStatus;
}

uint32_t CStreamDevice::StopAcquisition() {
    CGenICam* pGenICam = GetGenICam();
    // A camera that did not take the stop (one that is gone, say) leaves the parameters
    // locked in the node map, which outlives a close: the channel no longer grabs either way.
    if (pGenICam != nullptr && pGenICam->SetAcquisitionStop() != ZT_OK) {
        pGenICam->SetIntValue("TLParamsLocked", 0);
    }
    return ZT_OK;
}

void CStreamDevice::OnDestroyBegin() {
    uint32_t nCount = 0;
    if (GetStreamChannelNum(&nCount) != ZT_OK) {
        nCount = 1;  // not open: only channel 0 can be grabbing, and it refuses below if not
    }
    for (uint32_t i = 0; i < nCount; ++i) {
        CStreamGrab* pGrab = nullptr;
        if (GetStreamHandle(i, &pGrab) == ZT_OK && pGrab != nullptr && pGrab->IsGrabbing()) {
            pGrab->StopGrabbing(true);
        }
    }
}

}  // namespace nsTessaro
