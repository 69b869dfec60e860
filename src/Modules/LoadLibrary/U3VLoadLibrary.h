// Binding of the USB3 Vision transport library: its loader, unloader, entry pointers and the
// guarded wrappers (one per called entry, bearing the entry's name).
#pragma once

#include <atomic>

#include "Modules/LoadLibrary/U3VEntries.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

ZT_U3V_ENTRY_TABLE(ZT_SIB_DECLARE_POINTER, ZT_SIB_DECLARE_POINTER, ZT_SIB_DECLARE_POINTER,
                   ZT_SIB_DECLARE_POINTER)
ZT_U3V_ENTRY_TABLE(ZT_SIB_DECLARE_WRAPPER, ZT_SIB_NOTHING, ZT_SIB_DECLARE_WRAPPER, ZT_SIB_NOTHING)

// The version wrappers store the entry's value into the variable and return ZT_OK; unresolved:
// ZT_E_NOT_LOADED with the variable untouched; null variable: ZT_E_INVALID_PARAM.
uint32_t ZT_U3V_GetSDKVersion(uint32_t* pVersion);
uint32_t ZT_U3V_GetDriverVersion(uint32_t* pVersion);

constexpr const char* kU3VLibraryFile = "libZtUsb3vTL.so";
constexpr int kU3VEntryCount =
    0 ZT_U3V_ENTRY_TABLE(ZT_SIB_COUNT, ZT_SIB_COUNT, ZT_SIB_COUNT, ZT_SIB_COUNT);

// Loads the library once; later calls return ZT_OK at once. ZT_E_NOT_LOADED when it cannot load.
uint32_t LoadU3VAllFunctions();
// Frees the library and clears every entry pointer; nothing when not loaded.
void UnloadU3VAllFunctions();

}  // namespace nsTessaro
