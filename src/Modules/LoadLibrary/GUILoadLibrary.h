// Binding of the parameter-dialog library. Its three entries have no wrappers: callers test
// the pointers themselves.
#pragma once

#include <atomic>

#include "Modules/LoadLibrary/ParamGUIEntries.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

ZT_TG_ENTRY_TABLE(ZT_SIB_DECLARE_POINTER, ZT_SIB_DECLARE_POINTER, ZT_SIB_DECLARE_POINTER,
                  ZT_SIB_DECLARE_POINTER)

constexpr const char* kGUILibraryFile = "libTessaroGUI.so";

// Loads when needed, then resolves every entry still null. ZT_E_NOT_LOADED when it cannot load.
uint32_t LoadGUIAllFunctions();
void UnloadGUIAllFunctions();

}  // namespace nsTessaro
