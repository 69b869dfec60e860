// Process-wide settings, the handle creation that silences the log, the parameter dialog,
// aligned buffers for callers and the mask of enumerable transports.
#include "Tessaro/ZtSettingsApi.h"

#include "Modules/Device/DeviceBase.h"
#include "Modules/LoadLibrary/GUILoadLibrary.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ExportFrame.h"
#include "Tessaro/ZtGlobalApi.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

using namespace nsTessaro;

namespace {

// The first dialog entry that is missing, logged; ZT_OK when all three are there.
uint32_t CheckDialogEntries() {
    struct Entry {
        bool bPresent;
        const char* pLine;
    };
    // The three pointers are loaded while the table is built, so the loop judges one snapshot. The
    // order of the rows decides which missing entry is reported.
    const Entry entries[] = {
        {g_pZT_TG_ParamCfg_SetCamHandle.load() != nullptr,
         "LoadGUIAllFunctions ZT_GUI_ParamCfg_SetCamHandle fail"},
        {g_pZT_TG_ParamCfg_CloseGUI.load() != nullptr,
         "LoadGUIAllFunctions ZT_GUI_ParamCfg_CloseGUI fail"},
        {g_pZT_TG_ParamCfg_UpdateGUI.load() != nullptr,
         "LoadGUIAllFunctions ZT_GUI_ParamCfg_UpdateGUI fail"},
    };
    for (const Entry& entry : entries) {
        if (!entry.bPresent) {
            ZT_LOG(ZT_LOG_ERROR, "", "%s", entry.pLine);
            // The search ends at the first gap: with CloseGUI and UpdateGUI both missing, the log
            // names CloseGUI alone.
            return ZT_E_NOT_LOADED;
        }
    }
    return ZT_OK;
}

}  // namespace

ZT_API uint32_t ZT_TS_SetLogDebugLevel(uint32_t nLevel) {
    return GlobalExport(ZT_OK, [&] { return GetSdkContext()->SetLogLevel(nLevel); });
}

ZT_API uint32_t ZT_TS_SetSDKLogPath(const char* pPath) {
    return GlobalExport(ZT_OK, [&] { return GetSdkContext()->SetSDKLogPath(pPath); });
}

ZT_API uint32_t ZT_TS_CreateHandleWithoutLog(void** phHandle, const ZT_TS_DEVICE_INFO* pstDevInfo) {
    // Both arguments are checked before the log is touched, so a refused call leaves logging as it
    // was.
    if (phHandle == nullptr) {
        return ZT_E_HANDLE;
    }
    if (pstDevInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    // This acts on the shared context, not on the new handle: the log goes quiet for the whole
    // process, and stays so if the creation below fails.
    GetSdkContext()->DisableLog();
    return ZT_TS_CreateHandle(phHandle, pstDevInfo);
}

ZT_API uint32_t ZT_TS_OpenParamsGUI(void* hHandle) {
    // The dialog drives the device through the exports with this handle, so it is called
    // with the handle released.
    PFN_ZT_TG_ParamCfg_SetCamHandle pShow = nullptr;
    const uint32_t nMarked = WithHandle<CDeviceBase>(hHandle, [&](CDeviceBase* pDevice) {
        // The dialog library is loaded on first need; once the entry is set, later calls skip the
        // load.
        if (g_pZT_TG_ParamCfg_SetCamHandle.load() == nullptr) {
            LoadGUIAllFunctions();
        }
        // Success of the load is judged by the entries themselves. The pointer is copied to a
        // local because it is called after this lambda has ended.
        const uint32_t nEntries = CheckDialogEntries();
        pShow = g_pZT_TG_ParamCfg_SetCamHandle.load();
        if (nEntries != ZT_OK || pShow == nullptr) {
            return ZT_E_NOT_LOADED;
        }
        // Marked before the dialog is shown, so exports that the dialog calls while starting
        // already find the flag set.
        pDevice->SetParamsGUIOpen(true);
        return ZT_OK;
    });
    if (nMarked != ZT_OK) {
        return nMarked;
    }
    const uint32_t nShown = pShow(hHandle);
    if (nShown == ZT_OK) {
        return ZT_OK;
    }
    ZT_LOG(ZT_LOG_ERROR, "", "ZT_GUI_ParamCfg_SetCamHandle failed, Ret[0x%x]", nShown);
    // The handle was free during pShow and may have been destroyed meanwhile, so it is looked up
    // again instead of reusing the earlier device pointer.
    const uint32_t nUnmarked = WithHandle<CDeviceBase>(hHandle, [](CDeviceBase* pDevice) {
        pDevice->SetParamsGUIOpen(false);
        return ZT_OK;
    });
    // The dialog's own status is returned if the mark could be taken back; if the handle no longer
    // resolves, the answer is ZT_E_NOT_READY.
    return nUnmarked == ZT_OK ? nShown : ZT_E_NOT_READY;
}

ZT_API void* ZT_TS_AllocAlignedBuffer(uint64_t nSize, uint32_t nAlignment) {
    // Zero is refused here, while other values are passed on unchanged. The buffer must be
    // returned through ZT_TS_FreeAlignedBuffer, not through free or delete.
    if (nSize == 0 || nAlignment == 0) {
        return nullptr;
    }
    return ZT_Aligned_Malloc(nSize, nAlignment);
}

ZT_API uint32_t ZT_TS_FreeAlignedBuffer(void* pBuffer) {
    // Unlike free(), null counts as an error here.
    if (pBuffer == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    ZT_Aligned_Free(pBuffer);
    return ZT_OK;
}

ZT_API uint32_t ZT_TS_EnumerateTls(void) {
    return ZT_ENUMERABLE_TLS;
}
