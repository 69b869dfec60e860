// Binding of the image-processing, second render and version libraries. They share one lock;
// their loaders load when needed and resolve every entry that is still null, on every call.
#pragma once

#include <atomic>

#include "Modules/LoadLibrary/LustrexEntries.h"
#include "Modules/LoadLibrary/PixmillEntries.h"
#include "Modules/LoadLibrary/SDKVersionEntries.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

ZT_MP_ENTRY_TABLE(ZT_SIB_DECLARE_POINTER, ZT_SIB_DECLARE_POINTER, ZT_SIB_DECLARE_POINTER,
                  ZT_SIB_DECLARE_POINTER)
ZT_MP_ENTRY_TABLE(ZT_SIB_DECLARE_WRAPPER, ZT_SIB_NOTHING, ZT_SIB_DECLARE_WRAPPER, ZT_SIB_NOTHING)
ZT_LX_ENTRY_TABLE(ZT_SIB_DECLARE_POINTER, ZT_SIB_DECLARE_POINTER, ZT_SIB_DECLARE_POINTER,
                  ZT_SIB_DECLARE_POINTER)
ZT_LX_ENTRY_TABLE(ZT_SIB_DECLARE_WRAPPER, ZT_SIB_NOTHING, ZT_SIB_DECLARE_WRAPPER, ZT_SIB_NOTHING)
ZT_VERSION_ENTRY_TABLE(ZT_SIB_DECLARE_POINTER, ZT_SIB_DECLARE_POINTER, ZT_SIB_DECLARE_POINTER,
                       ZT_SIB_DECLARE_POINTER)

// Passes its own fourth argument 0.
uint32_t LX_AddSubPort(void* hHandle, uint32_t nArg1, uint32_t nArg2);

constexpr const char* kMPLibraryFile = "libPixmill.so";
constexpr const char* kLXLibraryFile = "libLustrex.so";
constexpr const char* kVersionLibraryFile = "libZtSDKVersion.so";
constexpr int kMPEntryCount =
    0 ZT_MP_ENTRY_TABLE(ZT_SIB_COUNT, ZT_SIB_COUNT, ZT_SIB_COUNT, ZT_SIB_COUNT);
constexpr int kLXEntryCount =
    0 ZT_LX_ENTRY_TABLE(ZT_SIB_COUNT, ZT_SIB_COUNT, ZT_SIB_COUNT, ZT_SIB_COUNT);
constexpr int kVersionEntryCount =
    0 ZT_VERSION_ENTRY_TABLE(ZT_SIB_COUNT, ZT_SIB_COUNT, ZT_SIB_COUNT, ZT_SIB_COUNT);

// ZT_OK, or ZT_E_NOT_LOADED when the library cannot be loaded.
uint32_t LoadMPAllFunctions();
uint32_t LoadLXAllFunctions();
uint32_t LoadSDKVersionAllFunctions();
// Free the library and clear every entry pointer; nothing when not loaded. The version library
// stays loaded until the process ends.
void UnloadMPAllFunctions();
void UnloadLXAllFunctions();

}  // namespace nsTessaro
