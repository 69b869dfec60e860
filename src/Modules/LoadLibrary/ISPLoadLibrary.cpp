#include "Modules/LoadLibrary/ISPLoadLibrary.h"

#include "Modules/LoadLibrary/SiblingPath.h"
#include "log/ZtLog.h"
#include "platform/ZtMutex.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

ZT_ISP_ENTRY_TABLE(ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER)

namespace {

// Never destroyed: an unload at process exit may still need it.
CZTMutex& ISPLock() {
    static CZTMutex* s_pLock = new CZTMutex();
    return *s_pLock;
}
CZTMutex& g_ispLockAtLoad = ISPLock();

ZT_HANDLE g_hISPModule = nullptr;  // under ISPLock

}  // namespace

uint32_t LoadISPAllFunctions() {
    ScopedLock guard(&ISPLock());
    if (g_hISPModule == nullptr) {
        std::string strPath = SiblingLibraryPath(kISPLibraryFile);
        g_hISPModule = LoadSiblingLibrary(strPath);
        if (g_hISPModule == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, "", "hISPModule is NULL, strISPDllName[%s]",
                   strPath.empty() ? kISPLibraryFile : strPath.c_str());
            return ZT_E_NOT_LOADED;
        }
    }
    ZT_HANDLE hModule = g_hISPModule;
    ZT_ISP_ENTRY_TABLE(ZT_SIB_RESOLVE_IF_NULL, ZT_SIB_RESOLVE_IF_NULL, ZT_SIB_RESOLVE_IF_NULL, ZT_SIB_RESOLVE_IF_NULL)
    return ZT_OK;
}

void UnloadISPAllFunctions() {
    ScopedLock guard(&ISPLock());
    if (g_hISPModule == nullptr) return;
    ZT_ISP_ENTRY_TABLE(ZT_SIB_CLEAR, ZT_SIB_CLEAR, ZT_SIB_CLEAR, ZT_SIB_CLEAR)
    ZT_FreeLibrary(g_hISPModule);
    g_hISPModule = nullptr;
}

}  // namespace nsTessaro
