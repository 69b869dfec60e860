// Binding of the GigE Vision transport library: its loader, unloader, entry pointers and the
// guarded wrappers (one per called entry, bearing the entry's name).
#pragma once

#include <atomic>

#include "Modules/LoadLibrary/GigEEntries.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

ZT_GEV_ENTRY_TABLE(ZT_SIB_DECLARE_POINTER, ZT_SIB_DECLARE_POINTER, ZT_SIB_DECLARE_POINTER,
                   ZT_SIB_DECLARE_POINTER)
ZT_GEV_ENTRY_TABLE(ZT_SIB_DECLARE_WRAPPER, ZT_SIB_NOTHING, ZT_SIB_DECLARE_WRAPPER, ZT_SIB_NOTHING)

constexpr const char* kGigELibraryFile = "libZTGigEVisionSDK.so";
constexpr int kGigEEntryCount =
    0 ZT_GEV_ENTRY_TABLE(ZT_SIB_COUNT, ZT_SIB_COUNT, ZT_SIB_COUNT, ZT_SIB_COUNT);

// Loads the library once; later calls return ZT_OK at once. ZT_E_NOT_LOADED when it cannot load.
uint32_t LoadGigEAllFunctions();
// Frees the library and clears every entry pointer; nothing when not loaded.
void UnloadGigEAllFunctions();

}  // namespace nsTessaro
