#include "Modules/LoadLibrary/OtherLoadLibrary.h"

#include "Modules/LoadLibrary/SiblingPath.h"
#include "log/ZtLog.h"
#include "platform/ZtMutex.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {
void* MPCreateHandleUnresolved() {
    LogPrint(ZT_LOG_ERROR, __FILE__, __LINE__, "ZT_MP_CreateHandle", "",
             "ZT_MP_CreateHandle is null , may load libary failed.");
    return nullptr;
}
}  // namespace

ZT_MP_ENTRY_TABLE(ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER)
ZT_MP_ENTRY_TABLE(ZT_SIB_DEFINE_WRAPPER, ZT_SIB_NOTHING, ZT_SIB_DEFINE_EX_WRAPPER, ZT_SIB_NOTHING)
ZT_LX_ENTRY_TABLE(ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER)
ZT_LX_ENTRY_TABLE(ZT_SIB_DEFINE_WRAPPER, ZT_SIB_NOTHING, ZT_SIB_DEFINE_EX_WRAPPER, ZT_SIB_NOTHING)
ZT_VERSION_ENTRY_TABLE(ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER)

static_assert(kMPEntryCount == 35, "image-processing entry table");
static_assert(kLXEntryCount == 12, "second render entry table");
static_assert(kVersionEntryCount == 2, "version entry table");

uint32_t LX_AddSubPort(void* hHandle, uint32_t nArg1, uint32_t nArg2) {
    PFN_LX_AddSubPort pEntry = g_pLX_AddSubPort.load(std::memory_order_acquire);
    if (pEntry == nullptr) return ZT_E_NOT_LOADED;
    return pEntry(hHandle, nArg1, nArg2, 0);
}

namespace {

// One lock for the three libraries; never destroyed, an unload at exit may still need it.
CZTMutex& OtherLock() {
    static CZTMutex* s_pLock = new CZTMutex();
    return *s_pLock;
}
CZTMutex& g_otherLockAtLoad = OtherLock();

// Under OtherLock.
ZT_HANDLE g_hMPModule = nullptr;
ZT_HANDLE g_hLXModule = nullptr;
ZT_HANDLE g_hVersionModule = nullptr;

}  // namespace

uint32_t LoadMPAllFunctions() {
    ScopedLock guard(&OtherLock());
    if (g_hMPModule == nullptr) {
        std::string strPath = SiblingLibraryPath(kMPLibraryFile);
        g_hMPModule = LoadSiblingLibrary(strPath);
        if (g_hMPModule == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, "", "hMPModule is NULL, strMPDllName[%s], Ret[0x%x]",
                   strPath.empty() ? kMPLibraryFile : strPath.c_str(), ZT_E_NOT_LOADED);
            return ZT_E_NOT_LOADED;
        }
    }
    ZT_HANDLE hModule = g_hMPModule;
    ZT_MP_ENTRY_TABLE(ZT_SIB_RESOLVE_IF_NULL, ZT_SIB_RESOLVE_IF_NULL, ZT_SIB_RESOLVE_IF_NULL, ZT_SIB_RESOLVE_IF_NULL)
    return ZT_OK;
}

uint32_t LoadLXAllFunctions() {
    ScopedLock guard(&OtherLock());
    if (g_hLXModule == nullptr) {
        // By full path like every sibling: a bare name would let the search path pick the code.
        g_hLXModule = LoadSiblingLibrary(SiblingLibraryPath(kLXLibraryFile));
        if (g_hLXModule == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, "", "hLXModule is NULL, Ret[0x%x]", ZT_E_NOT_LOADED);
            return ZT_E_NOT_LOADED;
        }
    }
    ZT_HANDLE hModule = g_hLXModule;
    ZT_LX_ENTRY_TABLE(ZT_SIB_RESOLVE_IF_NULL, ZT_SIB_RESOLVE_IF_NULL, ZT_SIB_RESOLVE_IF_NULL, ZT_SIB_RESOLVE_IF_NULL)
    return ZT_OK;
}

uint32_t LoadSDKVersionAllFunctions() {
    ScopedLock guard(&OtherLock());
    if (g_hVersionModule == nullptr) {
        std::string strPath = SiblingLibraryPath(kVersionLibraryFile);
        g_hVersionModule = LoadSiblingLibrary(strPath);
        if (g_hVersionModule == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, "", "g_hVersionModule is NULL, strVersionDllName[%s], Ret[0x%x]",
                   strPath.empty() ? kVersionLibraryFile : strPath.c_str(), ZT_E_NOT_LOADED);
            return ZT_E_NOT_LOADED;
        }
    }
    ZT_HANDLE hModule = g_hVersionModule;
    ZT_VERSION_ENTRY_TABLE(ZT_SIB_RESOLVE_IF_NULL, ZT_SIB_RESOLVE_IF_NULL, ZT_SIB_RESOLVE_IF_NULL,
                           ZT_SIB_RESOLVE_IF_NULL)
    return ZT_OK;
}

void UnloadMPAllFunctions() {
    ScopedLock guard(&OtherLock());
    if (g_hMPModule == nullptr) return;
    // Pointers go first, so no wrapper reaches code that is being unmapped.
    ZT_MP_ENTRY_TABLE(ZT_SIB_CLEAR, ZT_SIB_CLEAR, ZT_SIB_CLEAR, ZT_SIB_CLEAR)
    ZT_FreeLibrary(g_hMPModule);
    g_hMPModule = nullptr;
}

void UnloadLXAllFunctions() {
    ScopedLock guard(&OtherLock());
    if (g_hLXModule == nullptr) return;
    ZT_LX_ENTRY_TABLE(ZT_SIB_CLEAR, ZT_SIB_CLEAR, ZT_SIB_CLEAR, ZT_SIB_CLEAR)
    ZT_FreeLibrary(g_hLXModule);
    g_hLXModule = nullptr;
}

}  // namespace nsTessaro
