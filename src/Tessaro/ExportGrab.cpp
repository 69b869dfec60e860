// Start and stop of grabbing and the frame exports.
#include "Modules/LoadLibrary/GUILoadLibrary.h"
#include "Modules/Stream/StreamGrab.h"
#include "Tessaro/ExportStreamTarget.h"
#include "Tessaro/ZtStreamApi.h"

using namespace nsTessaro;

namespace {

// Timeout of the obsolete single-frame call without one.
constexpr uint32_t kNoTimeLimit = ZT_TIMEOUT_INFINITE;

// An open parameter dialog shows the new grabbing state; the call holds the handle meanwhile.
void RefreshParamsGUI(void* hHandle, CStreamDevice* pDevice) {
    // With no dialog open there is nothing to refresh, and the function pointer isn't even read.
    if (!pDevice->IsParamsGUIOpen()) {
        return;
    }
    // The pointer is loaded once into a local, so the value tested is the value called even if
    // another thread changes the global in between. A null pointer skips the refresh quietly and
    // leaves the grabbing status as it was.
    if (PFN_ZT_TG_ParamCfg_UpdateGUI pUpdate = g_pZT_TG_ParamCfg_UpdateGUI.load()) {
        pUpdate(hHandle);
    }
}

}  // namespace

ZT_API uint32_t ZT_TS_StartGrabbing(void* hHandle) {
    return WithHandle<CStreamDevice>(hHandle, [=](CStreamDevice* pDevice) {
        // Starts channel 0's acquisition along with the grabbing, which is what the flag true
        // stands for in ZT_TS_StartGrabbingEx.
        const uint32_t nStatus = pDevice->GetStreamGrab()->StartGrabbing(true);
        // The dialog is refreshed only after a successful start, so a failed one leaves it showing
        // the old state.
        if (nStatus == ZT_OK) {
            RefreshParamsGUI(hHandle, pDevice);
        }
        return nStatus;
    });
}

ZT_API uint32_t ZT_TS_StopGrabbing(void* hHandle) {
    return WithHandle<CStreamDevice>(hHandle, [=](CStreamDevice* pDevice) {
        // Mirrors the start: the status of the stop is what the caller gets, and the refresh has
        // no status of its own.
        const uint32_t nStatus = pDevice->GetStreamGrab()->StopGrabbing(true);
        if (nStatus == ZT_OK) {
            RefreshParamsGUI(hHandle, pDevice);
        }
        return nStatus;
    });
}

// Any nonzero value counts as true, so 2 acts like 1. Unlike ZT_TS_StartGrabbing, this call
// doesn't refresh an open parameter dialog.
ZT_API uint32_t ZT_TS_StartGrabbingEx(void* hHandle, uint32_t nAcquisition) {
    return OnChannel0(hHandle, {},
                      [=](CStreamGrab* p) { return p->StartGrabbing(nAcquisition != 0); });
}

// The flag is reduced to a bool as in the start, and here too the dialog isn't refreshed.
ZT_API uint32_t ZT_TS_StopGrabbingEx(void* hHandle, uint32_t nAcquisition) {
    return OnChannel0(hHandle, {},
                      [=](CStreamGrab* p) { return p->StopGrabbing(nAcquisition != 0); });
}

ZT_API uint32_t ZT_TS_GetImageBuffer(void* hHandle, ZT_TS_FRAME_OUT* pstFrame, uint32_t nMsec) {
    return OnChannel0OrStream(hHandle, {pstFrame},
                              [=](CStreamGrab* p) { return p->GetImageBuffer(pstFrame, nMsec); });
}

// Resolves the handle through the same helper as ZT_TS_GetImageBuffer, so that a frame goes back
// to the channel it came from when the same handle is used. Keep the two alike.
ZT_API uint32_t ZT_TS_FreeImageBuffer(void* hHandle, ZT_TS_FRAME_OUT* pstFrame) {
    return OnChannel0OrStream(hHandle, {pstFrame},
                              [=](CStreamGrab* p) { return p->FreeImageBuffer(pstFrame); });
}

ZT_API uint32_t ZT_TS_GetOneFrameTimeout(void* hHandle, uint8_t* pData, uint32_t nDataSize,
                                         ZT_TS_FRAME_INFO* pstFrameInfo, uint32_t nMsec) {
    // Data and frame record are both required, but nDataSize isn't checked here; it reaches the
    // stream object as given.
    return OnChannel0OrStream(hHandle, {pData, pstFrameInfo}, [=](CStreamGrab* p) {
        return p->GetOneFrameTimeout(pData, nDataSize, pstFrameInfo, nMsec);
    });
}

ZT_API uint32_t ZT_TS_GetOneFrameEx(void* hHandle, uint8_t* pData, uint32_t nDataSize,
                                    ZT_TS_FRAME_INFO* pstFrameInfo) {
    return OnChannel0(hHandle, {pData, pstFrameInfo}, [=](CStreamGrab* p) {
        // Same frame call as ZT_TS_GetOneFrameTimeout, only with the fixed unlimited timeout, so
        // the caller can't bound the wait.
        return p->GetOneFrameTimeout(pData, nDataSize, pstFrameInfo, kNoTimeLimit);
    });
}

ZT_API uint32_t ZT_TS_GetOneFrame(void* hHandle, uint8_t* pData, uint32_t nDataSize,
                                  ZT_TS_FRAME_INFO_OBSOLETE* pstFrameInfo) {
    return OnChannel0(hHandle, {pData, pstFrameInfo}, [=](CStreamGrab* p) {
        // The older record is a different type, so this needs its own method and can't be
        // forwarded to GetOneFrameTimeout.
        return p->GetOneFrame(pData, nDataSize, pstFrameInfo);
    });
}

ZT_API uint32_t ZT_TS_GetImageForRGB(void* hHandle, uint8_t* pData, uint32_t nDataSize,
                                     ZT_TS_FRAME_INFO* pstFrameInfo, uint32_t nMsec) {
    return OnChannel0(hHandle, {pData, pstFrameInfo}, [=](CStreamGrab* p) {
        // Differs from the BGR export only in the method called; a change to the checks of one
        // belongs in both.
        return p->GetImageForRGB(pData, nDataSize, pstFrameInfo, nMsec);
    });
}

ZT_API uint32_t ZT_TS_GetImageForBGR(void* hHandle, uint8_t* pData, uint32_t nDataSize,
                                     ZT_TS_FRAME_INFO* pstFrameInfo, uint32_t nMsec) {
    return OnChannel0(hHandle, {pData, pstFrameInfo}, [=](CStreamGrab* p) {
        return p->GetImageForBGR(pData, nDataSize, pstFrameInfo, nMsec);
    });
}

ZT_API uint32_t ZT_TS_ClearImageBuffer(void* hHandle) {
    // Returns the status of the clear, with no count of what was dropped.
    return OnChannel0OrStream(hHandle, {}, [](CStreamGrab* p) { return p->ClearImageBuffer(); });
}

ZT_API uint32_t ZT_TS_GetValidImageNum(void* hHandle, uint32_t* pnValidImageNum) {
    return OnChannel0OrStream(hHandle, {pnValidImageNum},
                              [=](CStreamGrab* p) { return p->GetValidImageNum(pnValidImageNum); });
}
