/*
 * Expands the entry table into pointer and wrapper definitions and ties them to the library file
 * through one binding. Loading and unloading each go through a scoped object that tells whether
 * this call did the work.
 */
#include "Modules/LoadLibrary/GigELoadLibrary.h"

#include "Modules/LoadLibrary/SiblingLibrary.h"
#include "log/ZtLog.h"

namespace nsTessaro {

ZT_GEV_ENTRY_TABLE(ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER,
                   ZT_SIB_DEFINE_POINTER)
ZT_GEV_ENTRY_TABLE(ZT_SIB_DEFINE_WRAPPER, ZT_SIB_NOTHING, ZT_SIB_DEFINE_EX_WRAPPER, ZT_SIB_NOTHING)

static_assert(kGigEEntryCount == 104, "GigE entry table");

namespace {

constexpr SiblingBinding kGigE{.pFileName = kGigELibraryFile,
                               .eResolve = SiblingResolve::kOnce,
                               .stEntries = ZT_SIB_ENTRIES(ZT_GEV_ENTRY_TABLE),
                               .pSetLogPath = &ZT_GEV_SetGigELogPath};
// Initialized at namespace scope, so SiblingLibraryOf does not wait for the first load call.
CSiblingLibrary& g_gigeAtLoad = SiblingLibraryOf<kGigE>();

}  // namespace

uint32_t LoadGigEAllFunctions() {
    CSiblingLoad load(SiblingLibraryOf<kGigE>());
    if (load.Failed()) {
        ZT_LOG(ZT_LOG_ERROR, "", "Load ZTGigEVisionSDK failed, module path[%s]", load.Path());
        return ZT_E_NOT_LOADED;
    }
    // Skipped when the library was already loaded, so the log path is handed over once per actual
    // load.
    if (load.LoadedNow()) {
        ZT_LOG(ZT_LOG_INFO, "", "Load ZTGigEVisionSDK success");
        load.HandSDKLogPath();
    }
    return ZT_OK;
}

void UnloadGigEAllFunctions() {
    CSiblingUnload unload(SiblingLibraryOf<kGigE>());
    if (unload.UnloadedNow())
        ZT_LOG(ZT_LOG_INFO, "", "UnLoad ZTGigEVisionSDK success");
}

}  // namespace nsTessaro
