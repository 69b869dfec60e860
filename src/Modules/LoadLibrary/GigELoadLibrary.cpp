#include "Modules/LoadLibrary/GigELoadLibrary.h"

#include "Modules/LoadLibrary/SdkLogPath.h"
#include "Modules/LoadLibrary/SiblingPath.h"
#include "log/ZtLog.h"
#include "platform/ZtMutex.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

ZT_GEV_ENTRY_TABLE(ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER)
ZT_GEV_ENTRY_TABLE(ZT_SIB_DEFINE_WRAPPER, ZT_SIB_NOTHING, ZT_SIB_DEFINE_EX_WRAPPER, ZT_SIB_NOTHING)

static_assert(kGigEEntryCount == 104, "GigE entry table");

namespace {

// Never destroyed: an unload at process exit may still need it.
CZTMutex& GigELock() {
    static CZTMutex* s_pLock = new CZTMutex();
    return *s_pLock;
}
CZTMutex& g_gigeLockAtLoad = GigELock();

ZT_HANDLE g_hGigEModule = nullptr;  // under GigELock

}  // namespace

uint32_t LoadGigEAllFunctions() {
    ScopedLock guard(&GigELock());
    if (g_hGigEModule != nullptr) return ZT_OK;

    std::string strPath = SiblingLibraryPath(kGigELibraryFile);
    ZT_HANDLE hModule = LoadSiblingLibrary(strPath);
    if (hModule == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "Load ZTGigEVisionSDK failed, module path[%s]",
               strPath.empty() ? kGigELibraryFile : strPath.c_str());
        return ZT_E_NOT_LOADED;
    }
    ZT_GEV_ENTRY_TABLE(ZT_SIB_RESOLVE, ZT_SIB_RESOLVE, ZT_SIB_RESOLVE, ZT_SIB_RESOLVE)
    g_hGigEModule = hModule;
    ZT_LOG(ZT_LOG_INFO, "", "Load ZTGigEVisionSDK success");

    std::string strLogPath = GetSDKLogPathForLoaders();
    if (!strLogPath.empty()) ZT_GEV_SetGigELogPath(strLogPath.c_str());
    return ZT_OK;
}

void UnloadGigEAllFunctions() {
    ScopedLock guard(&GigELock());
    if (g_hGigEModule == nullptr) return;
    // Pointers go first, so no wrapper reaches code that is being unmapped.
    ZT_GEV_ENTRY_TABLE(ZT_SIB_CLEAR, ZT_SIB_CLEAR, ZT_SIB_CLEAR, ZT_SIB_CLEAR)
    ZT_FreeLibrary(g_hGigEModule);
    g_hGigEModule = nullptr;
    ZT_LOG(ZT_LOG_INFO, "", "UnLoad ZTGigEVisionSDK success");
}

}  // namespace nsTessaro
