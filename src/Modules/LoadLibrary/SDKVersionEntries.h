// Entries of the version library (libZtSDKVersion.so). No wrappers: the version export tests
// the entry pointer itself.
#pragma once

#include <stdint.h>

#include "Modules/LoadLibrary/SiblingEntryTable.h"

// clang-format off
#define ZT_VERSION_ENTRY_TABLE(WRAP, NOWRAP, EX, CUSTOM) \
    NOWRAP(GetSDKVersion, uint32_t, ()) \
    NOWRAP(GetSDKVersionString, const char*, ())
// clang-format on
