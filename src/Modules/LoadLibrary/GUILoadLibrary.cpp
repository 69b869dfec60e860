#include "Modules/LoadLibrary/GUILoadLibrary.h"

#include "Modules/LoadLibrary/SiblingLibrary.h"
#include "log/ZtLog.h"

namespace nsTessaro {

ZT_TG_ENTRY_TABLE(ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER,
                  ZT_SIB_DEFINE_POINTER)

namespace {

// Two callers may open the dialog at once; the library's lock keeps them from loading twice.
constexpr SiblingBinding kGUI{.pFileName = kGUILibraryFile,
                              .eResolve = SiblingResolve::kStillNull,
                              .stEntries = ZT_SIB_ENTRIES(ZT_TG_ENTRY_TABLE)};
CSiblingLibrary& g_guiAtLoad = SiblingLibraryOf<kGUI>();

}  // namespace

uint32_t LoadGUIAllFunctions() {
    CSiblingLoad load(SiblingLibraryOf<kGUI>());
    if (load.Failed()) {
        ZT_LOG(ZT_LOG_ERROR, "", "hGUIModule is NULL, strGUIDllName[%s]", load.Path());
        return ZT_E_NOT_LOADED;
    }
    return ZT_OK;
}

void UnloadGUIAllFunctions() {
    CSiblingUnload unload(SiblingLibraryOf<kGUI>());
}

}  // namespace nsTessaro
