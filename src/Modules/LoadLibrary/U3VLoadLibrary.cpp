#include "Modules/LoadLibrary/U3VLoadLibrary.h"

#include "Modules/LoadLibrary/SdkLogPath.h"
#include "Modules/LoadLibrary/SiblingPath.h"
#include "log/ZtLog.h"
#include "platform/ZtMutex.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

ZT_U3V_ENTRY_TABLE(ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER)
ZT_U3V_ENTRY_TABLE(ZT_SIB_DEFINE_WRAPPER, ZT_SIB_NOTHING, ZT_SIB_DEFINE_EX_WRAPPER, ZT_SIB_NOTHING)

static_assert(kU3VEntryCount == 59, "USB3 entry table");

namespace {

template <typename Pfn>
uint32_t ReadVersion(const std::atomic<Pfn>& entry, uint32_t* pVersion) {
    if (pVersion == nullptr) return ZT_E_INVALID_PARAM;
    Pfn pEntry = entry.load(std::memory_order_acquire);
    if (pEntry == nullptr) return ZT_E_NOT_LOADED;
    *pVersion = pEntry();
    return ZT_OK;
}

// Never destroyed: an unload at process exit may still need it.
CZTMutex& U3VLock() {
    static CZTMutex* s_pLock = new CZTMutex();
    return *s_pLock;
}
CZTMutex& g_u3vLockAtLoad = U3VLock();

ZT_HANDLE g_hU3VModule = nullptr;  // under U3VLock

}  // namespace

uint32_t ZT_U3V_GetSDKVersion(uint32_t* pVersion) { return ReadVersion(g_pZT_U3V_GetSDKVersion, pVersion); }

uint32_t ZT_U3V_GetDriverVersion(uint32_t* pVersion) {
    return ReadVersion(g_pZT_U3V_GetDriverVersion, pVersion);
}

uint32_t LoadU3VAllFunctions() {
    ScopedLock guard(&U3VLock());
    if (g_hU3VModule != nullptr) return ZT_OK;

    std::string strPath = SiblingLibraryPath(kU3VLibraryFile);
    ZT_HANDLE hModule = LoadSiblingLibrary(strPath);
    if (hModule == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "Load ZtUsb3vTL failed, module path[%s]",
               strPath.empty() ? kU3VLibraryFile : strPath.c_str());
        return ZT_E_NOT_LOADED;
    }
    ZT_U3V_ENTRY_TABLE(ZT_SIB_RESOLVE, ZT_SIB_RESOLVE, ZT_SIB_RESOLVE, ZT_SIB_RESOLVE)
    g_hU3VModule = hModule;
    ZT_LOG(ZT_LOG_DEBUG, "", "Load ZtUsb3vTLDLL success");

    std::string strLogPath = GetSDKLogPathForLoaders();
    if (!strLogPath.empty()) ZT_U3V_SetU3VLogPath(strLogPath.c_str());
    return ZT_OK;
}

void UnloadU3VAllFunctions() {
    ScopedLock guard(&U3VLock());
    if (g_hU3VModule == nullptr) return;
    // Pointers go first, so no wrapper reaches code that is being unmapped.
    ZT_U3V_ENTRY_TABLE(ZT_SIB_CLEAR, ZT_SIB_CLEAR, ZT_SIB_CLEAR, ZT_SIB_CLEAR)
    ZT_FreeLibrary(g_hU3VModule);
    g_hU3VModule = nullptr;
    ZT_LOG(ZT_LOG_INFO, "", "UnLoad ZtUsb3vTLDLL success");
}

}  // namespace nsTessaro
