/*
 * Defines the ISP entry pointers from the table and loads or unloads their library through scoped
 * objects. A failed load is logged and returned as ZT_E_NOT_LOADED.
 */
#include "Modules/LoadLibrary/ISPLoadLibrary.h"

#include "Modules/LoadLibrary/SiblingLibrary.h"
#include "log/ZtLog.h"

namespace nsTessaro {

ZT_ISP_ENTRY_TABLE(ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER,
                   ZT_SIB_DEFINE_POINTER)

namespace {

// With kStillNull a later load call tries the unresolved entries again, whereas the GigE binding
// uses kOnce.
constexpr SiblingBinding kISP{.pFileName = kISPLibraryFile,
                              .eResolve = SiblingResolve::kStillNull,
                              .stEntries = ZT_SIB_ENTRIES(ZT_ISP_ENTRY_TABLE)};
CSiblingLibrary& g_ispAtLoad = SiblingLibraryOf<kISP>();

}  // namespace

uint32_t LoadISPAllFunctions() {
    CSiblingLoad load(SiblingLibraryOf<kISP>());
    if (load.Failed()) {
        ZT_LOG(ZT_LOG_ERROR, "", "hISPModule is NULL, strISPDllName[%s]", load.Path());
        return ZT_E_NOT_LOADED;
    }
    return ZT_OK;
}

void UnloadISPAllFunctions() {
    CSiblingUnload unload(SiblingLibraryOf<kISP>());
}

}  // namespace nsTessaro
