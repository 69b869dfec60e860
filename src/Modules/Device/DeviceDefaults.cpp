/*
 * Refuses match information with a logged error and forwards the processing and display accessors
 * to the stream device's grabbing engine.
 */
#include "Modules/Device/DeviceDefaults.h"

#include "Modules/Stream/StreamGrab.h"
#include "log/ZtLog.h"

namespace nsTessaro {

uint32_t NoMatchInfo(const CDeviceState& state, const ZT_TS_MATCH_INFO_REQUEST* pRequest) {
    if (pRequest == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    ZT_LOG(ZT_LOG_ERROR, state.Tag(), "Current device not support GetAllMatchInfo");
    return ZT_E_NOT_SUPPORTED;
}

CMediaProcess* CStreamDeviceDefaults::GetMediaProcess() {
    // The engine may be absent; callers then get null and must check for it.
    CStreamGrab* pGrab = GetStreamGrab();
    return pGrab != nullptr ? pGrab->GetMediaProcess() : nullptr;
}

CZtRender* CStreamDeviceDefaults::GetRender() {
    CStreamGrab* pGrab = GetStreamGrab();
    return pGrab != nullptr ? pGrab->GetRender() : nullptr;
}

}  // namespace nsTessaro
