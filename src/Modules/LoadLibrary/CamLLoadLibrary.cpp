/*
 * Defines the Camera Link entry pointers and their wrappers from one table, and loads or unloads
 * the library behind them.
 */
#include "Modules/LoadLibrary/CamLLoadLibrary.h"

#include "Modules/LoadLibrary/SiblingLibrary.h"
#include "log/ZtLog.h"

namespace nsTessaro {

// The table is expanded twice: every row gets a pointer, but NOWRAP and CUSTOM rows get no
// wrapper.
ZT_CAML_ENTRY_TABLE(ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER,
                    ZT_SIB_DEFINE_POINTER)
ZT_CAML_ENTRY_TABLE(ZT_SIB_DEFINE_WRAPPER, ZT_SIB_NOTHING, ZT_SIB_DEFINE_EX_WRAPPER, ZT_SIB_NOTHING)

static_assert(kCamLEntryCount == 27, "Camera Link entry table");

namespace {

constexpr SiblingBinding kCamL{.pFileName = kCamLLibraryFile,
                               .eResolve = SiblingResolve::kOnce,
                               .stEntries = ZT_SIB_ENTRIES(ZT_CAML_ENTRY_TABLE),
                               .pSetLogPath = &ZT_CamL_SetCamLinkLogPath};
CSiblingLibrary& g_camlAtLoad = SiblingLibraryOf<kCamL>();

}  // namespace

uint32_t LoadCamLAllFunctions() {
    CSiblingLoad load(SiblingLibraryOf<kCamL>());
    if (load.Failed()) {
        ZT_LOG(ZT_LOG_ERROR, "", "LoadLibrary failed! Path[%s]", load.Path());
        return ZT_E_NOT_LOADED;
    }
    // True only for the call that really loaded the library, so the log path is not handed over
    // again on later calls.
    if (load.LoadedNow()) {
        ZT_LOG(ZT_LOG_DEBUG, "", "Load ZtCamLVision success");
        load.HandSDKLogPath();
    }
    return ZT_OK;
}

void UnloadCamLAllFunctions() {
    CSiblingUnload unload(SiblingLibraryOf<kCamL>());
    if (unload.UnloadedNow())
        ZT_LOG(ZT_LOG_DEBUG, "", "Unload ZtCamLVision success");
}

}  // namespace nsTessaro
