// Render handles for the current pixel format, window and mode.
#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/Render/ZtRender.h"
#include "Modules/Render/ZtRenderImports.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// It is compared with the result of LX_Init alone, to tell an unsupported format from other
// failures in mode 2.
constexpr uint32_t kLXFormatNotSupported = 0x80050001;
}

uint32_t CZtRender::CheckAndInitRender(void* hWnd, uint32_t nPixelType, uint32_t nApiMode) {
    // Kept as designed: every display needs the OpenGL renderer loadable, GDI mode included.
    if (LoadLXAllFunctions() != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "LoadLXAllFunctions failed!");
        return ZT_E_NOT_LOADED;
    }
    const uint32_t nMode = ToInternalMode(nApiMode);
    if (nMode == 0)
        return ZT_E_INVALID_PARAM;
    // The window counts only in mode 3: there a new hWnd forces a rebuild, while modes 1 and 2
    // keep their handles when just the window differs. A change of pixel type or mode forces a
    // rebuild in every mode.
    const bool bKeep =
        m_nPixelType == nPixelType && m_nRenderMode == nMode && (hWnd == m_hWnd || nMode != 3);
    if (!bKeep) {
        // The mode is set before the handles are built because InitLustrex reads m_nRenderMode
        // instead of taking it as a parameter.
        SetRenderMode(nMode);
        m_bInitialised = false;
    }
    if (m_bInitialised)
        return ZT_OK;
    // Mode 1 goes to the GDI path; the other modes go to InitLustrex, which accepts 2 and 3 and
    // rejects the rest.
    const uint32_t nStatus = nMode == 1 ? InitGDIRender(nPixelType) : InitLustrex(nPixelType);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "InitRender failed, nRet[%#X]", nStatus);
        return nStatus;
    }
    // These are recorded after success, so a failed attempt leaves m_bInitialised false and the
    // next call with the same arguments tries again.
    m_hWnd = hWnd;
    m_nPixelType = nPixelType;
    m_bInitialised = true;
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "InitRender success, enRenderMode[%d], enPixelType[%#X]", nMode,
           nPixelType);
    return ZT_OK;
}

uint32_t CZtRender::InitGDIRender(uint32_t nPixelType) {
    // Both handles are tested, because after a mode switch the one still open belongs to the other
    // renderer.
    if (m_hGDIHandle != nullptr || m_hLXHandle != nullptr)
        DestroyRenderHandles();
    // The handle stays local until every step has succeeded, so m_hGDIHandle is not set to a
    // half-built renderer; each failure path must therefore destroy it itself.
    void* hHandle = ZTR_CreateHandle();
    if (hHandle == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZTR_CreateHandle failed!");
        return ZT_E_NO_RESOURCE;
    }
    const uint32_t nValue = GetGDIPixelFormat(nPixelType);
    if (nValue == 0) {
        ZTR_DestroyHandle(hHandle);
        ZT_LOG(ZT_LOG_ERROR, Tag(), "GetGDIPixelFormat failed, pixel type[0x%x] not support!",
               nPixelType);
        return ZT_E_NOT_SUPPORTED;
    }
    uint32_t nRet = ZTR_Init(hHandle, nValue, 2, 1);
    if (nRet != 1) {
        ZTR_DestroyHandle(hHandle);
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZTR_Init failed! Ret[0x%x]", nRet);
        return ZT_E_NO_RESOURCE;
    }
    nRet = ZTR_AddSubPort(hHandle, 0);
    if (nRet != 1) {
        ZTR_DestroyHandle(hHandle);
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZTR_AddSubPort failed! Ret[0x%x]", nRet);
        return ZT_E_NO_RESOURCE;
    }
    // The renderer hands `this` back as the callback's first argument, so this object must outlive
    // the handle.
    nRet = ZTR_SetCallBack(hHandle, 0, 0, &CZtRender::GDIDrawCallback, this);
    if (nRet != 1) {
        ZTR_DelSubPort(hHandle, 0);
        ZTR_DestroyHandle(hHandle);
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZTR_SetCallBack failed! Ret[0x%x]", nRet);
        return ZT_E_NO_RESOURCE;
    }
    m_hGDIHandle = hHandle;
    return ZT_OK;
}

uint32_t CZtRender::InitLustrex(uint32_t nPixelType) {
    if (m_hGDIHandle != nullptr || m_hLXHandle != nullptr)
        DestroyRenderHandles();
    // Here the member is set at once, so the failure paths below clean up through
    // DestroyRenderHandles instead of destroying a local handle.
    m_hLXHandle = LX_CreateHandle();
    if (m_hLXHandle == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "LX_CreateHandle failed!");
        return ZT_E_NO_RESOURCE;
    }
    const uint32_t nValue = GetLXPixelFormat(nPixelType);
    if (nValue == 0) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "GetLXPixelFormat failed!");
        DestroyRenderHandles();
        return ZT_E_NOT_SUPPORTED;
    }
    if (m_nRenderMode != 2 && m_nRenderMode != 3) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "RenderMode is support! Ret[0x%x]", ZT_E_NOT_SUPPORTED);
        DestroyRenderHandles();
        return ZT_E_NOT_SUPPORTED;
    }
    // Mode 2 passes 1 and mode 3 passes 5; the check above has already ruled out other modes, so
    // the two-way choice is complete.
    uint32_t nRet = LX_Init(m_hLXHandle, nValue, m_nRenderMode == 2 ? 1 : 5, 0);
    if (nRet != 1) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "LX_Init failed, nRet[%#X]", nRet);
        DestroyRenderHandles();
        // Mode 2 reports an unsupported format separately; in mode 3 the same LX_Init result comes
        // back as ZT_E_NO_RESOURCE.
        return m_nRenderMode == 2 && nRet == kLXFormatNotSupported ? ZT_E_NOT_SUPPORTED
                                                                   : ZT_E_NO_RESOURCE;
    }
    nRet = LX_AddSubPort(m_hLXHandle, 0, 0);
    if (nRet != 1) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "LX_AddSubPort failed, nRet[%#X]", nRet);
        DestroyRenderHandles();
        return ZT_E_NO_RESOURCE;
    }
    nRet = LX_SetCallBack(m_hLXHandle, 0, 0, &CZtRender::LXDrawCallback, this);
    if (nRet != 1) {
        DestroyRenderHandles();
        ZT_LOG(ZT_LOG_ERROR, Tag(), "LX_SetCallBack failed! Ret[0x%x]", nRet);
        return ZT_E_NO_RESOURCE;
    }
    return ZT_OK;
}

}  // namespace nsTessaro
