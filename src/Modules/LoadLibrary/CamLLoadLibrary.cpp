#include "Modules/LoadLibrary/CamLLoadLibrary.h"

#include "Modules/LoadLibrary/SdkLogPath.h"
#include "Modules/LoadLibrary/SiblingPath.h"
#include "log/ZtLog.h"
#include "platform/ZtMutex.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

ZT_CAML_ENTRY_TABLE(ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER)
ZT_CAML_ENTRY_TABLE(ZT_SIB_DEFINE_WRAPPER, ZT_SIB_NOTHING, ZT_SIB_DEFINE_EX_WRAPPER, ZT_SIB_NOTHING)

static_assert(kCamLEntryCount == 27, "Camera Link entry table");

namespace {

// Never destroyed: an unload at process exit may still need it.
CZTMutex& CamLLock() {
    static CZTMutex* s_pLock = new CZTMutex();
    return *s_pLock;
}
CZTMutex& g_camlLockAtLoad = CamLLock();

ZT_HANDLE g_hCamLModule = nullptr;  // under CamLLock

}  // namespace

uint32_t LoadCamLAllFunctions() {
    ScopedLock guard(&CamLLock());
    if (g_hCamLModule != nullptr) return ZT_OK;

    std::string strPath = SiblingLibraryPath(kCamLLibraryFile);
    ZT_HANDLE hModule = LoadSiblingLibrary(strPath);
    if (hModule == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "LoadLibrary failed! Path[%s]",
               strPath.empty() ? kCamLLibraryFile : strPath.c_str());
        return ZT_E_NOT_LOADED;
    }
    ZT_CAML_ENTRY_TABLE(ZT_SIB_RESOLVE, ZT_SIB_RESOLVE, ZT_SIB_RESOLVE, ZT_SIB_RESOLVE)
    g_hCamLModule = hModule;
    ZT_LOG(ZT_LOG_DEBUG, "", "Load ZtCamLVision success");

    std::string strLogPath = GetSDKLogPathForLoaders();
    if (!strLogPath.empty()) ZT_CamL_SetCamLinkLogPath(strLogPath.c_str());
    return ZT_OK;
}

void UnloadCamLAllFunctions() {
    ScopedLock guard(&CamLLock());
    if (g_hCamLModule == nullptr) return;
    // Pointers go first, so no wrapper reaches code that is being unmapped.
    ZT_CAML_ENTRY_TABLE(ZT_SIB_CLEAR, ZT_SIB_CLEAR, ZT_SIB_CLEAR, ZT_SIB_CLEAR)
    ZT_FreeLibrary(g_hCamLModule);
    g_hCamLModule = nullptr;
    ZT_LOG(ZT_LOG_DEBUG, "", "Unload ZtCamLVision success");
}

}  // namespace nsTessaro
