#include "Modules/Device/StreamDevice.h"

#include "Modules/GenICam/GenICamImpl.h"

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
    if (pGenICam != nullptr) {
        pGenICam->SetAcquisitionStop();
    }
    return ZT_OK;
}

}  // namespace nsTessaro
