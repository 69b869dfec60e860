// Binding of the image-signal-processing library. Its five entries have no wrappers: the stream
// tests the pointers itself.
#pragma once

#include <atomic>

#include "Modules/LoadLibrary/ISPEntries.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

ZT_ISP_ENTRY_TABLE(ZT_SIB_DECLARE_POINTER, ZT_SIB_DECLARE_POINTER, ZT_SIB_DECLARE_POINTER,
                   ZT_SIB_DECLARE_POINTER)

constexpr const char* kISPLibraryFile = "libZtISPControl.so";

// Loads when needed, then resolves every entry still null. ZT_E_NOT_LOADED when it cannot load.
uint32_t LoadISPAllFunctions();
void UnloadISPAllFunctions();

}  // namespace nsTessaro
