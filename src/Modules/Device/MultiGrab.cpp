/*
 * Runs a list of stream engines as one unit by passing each a flag that is true only for the last,
 * so list order decides which engine reaches the camera's own start or stop. The single-channel
 * forms pass true directly.
 */
#include "Modules/Device/MultiGrab.h"

#include "Modules/Stream/StreamGrab.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

uint32_t StartGrabList(std::vector<CStreamGrab*>& vecList, uint32_t* pFailedChannel) {
    if (vecList.empty()) {
        return ZT_E_INVALID_PARAM;
    }
    for (size_t i = 0; i < vecList.size(); ++i) {
        const bool bLast = i + 1 == vecList.size();
        const uint32_t nStatus = vecList[i]->StartGrabbing(bLast);
        if (nStatus != ZT_OK) {
            // Engine i itself is not stopped, only those before it. If the third of three fails,
            // the first two are stopped with false, since the camera was not yet started.
            for (size_t j = 0; j < i; ++j) {
                vecList[j]->StopGrabbing(false);
            }
            if (pFailedChannel != nullptr) {
                *pFailedChannel = vecList[i]->GetStreamIndex();
            }
            vecList.clear();
            return nStatus;
        }
    }
    return ZT_OK;
}

uint32_t StopGrabList(std::vector<CStreamGrab*>& vecList) {
    if (vecList.empty()) {
        return ZT_E_BAD_STATE;
    }
    for (size_t i = 0; i < vecList.size(); ++i) {
        // A failing stop does not end the loop, and its status is dropped.
        vecList[i]->StopGrabbing(i + 1 == vecList.size());
    }
    vecList.clear();
    return ZT_OK;
}

uint32_t StartSingleChannel(CStreamGrab* pGrab, uint32_t nChannelMask, uint32_t* pFailedChannel) {
    if ((nChannelMask & 1u) == 0 || pGrab == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const uint32_t nStatus = pGrab->StartGrabbing(true);
    if (nStatus != ZT_OK && pFailedChannel != nullptr) {
        *pFailedChannel = 0;
    }
    return nStatus;
}

uint32_t StopSingleChannel(CStreamGrab* pGrab) {
    if (pGrab == nullptr) {
        return ZT_E_BAD_STATE;
    }
    return pGrab->StopGrabbing(true);
}

}  // namespace nsTessaro
