#include "Modules/LoadLibrary/GUILoadLibrary.h"

#include "Modules/LoadLibrary/SiblingPath.h"
#include "log/ZtLog.h"
#include "platform/ZtMutex.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

ZT_TG_ENTRY_TABLE(ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER)

namespace {

// Two callers may open the dialog at once; the lock keeps them from loading twice.
CZTMutex& GUILock() {
    static CZTMutex* s_pLock = new CZTMutex();
    return *s_pLock;
}
CZTMutex& g_guiLockAtLoad = GUILock();

ZT_HANDLE g_hGUIModule = nullptr;  // under GUILock

}  // namespace

uint32_t LoadGUIAllFunctions() {
    ScopedLock guard(&GUILock());
    if (g_hGUIModule == nullptr) {
        std::string strPath = SiblingLibraryPath(kGUILibraryFile);
        g_hGUIModule = LoadSiblingLibrary(strPath);
        if (g_hGUIModule == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, "", "hGUIModule is NULL, strGUIDllName[%s]",
                   strPath.empty() ? kGUILibraryFile : strPath.c_str());
            return ZT_E_NOT_LOADED;
        }
    }
    ZT_HANDLE hModule = g_hGUIModule;
    ZT_TG_ENTRY_TABLE(ZT_SIB_RESOLVE_IF_NULL, ZT_SIB_RESOLVE_IF_NULL, ZT_SIB_RESOLVE_IF_NULL, ZT_SIB_RESOLVE_IF_NULL)
    return ZT_OK;
}

void UnloadGUIAllFunctions() {
    ScopedLock guard(&GUILock());
    if (g_hGUIModule == nullptr) return;
    ZT_TG_ENTRY_TABLE(ZT_SIB_CLEAR, ZT_SIB_CLEAR, ZT_SIB_CLEAR, ZT_SIB_CLEAR)
    ZT_FreeLibrary(g_hGUIModule);
    g_hGUIModule = nullptr;
}

}  // namespace nsTessaro
