// Entries of the image-signal-processing library (libZtISPControl.so). No wrappers: the stream
// tests the entry pointers itself.
#pragma once

#include <stdint.h>

#include "Modules/LoadLibrary/SiblingEntryTable.h"

// clang-format off
#define ZT_ISP_ENTRY_TABLE(WRAP, NOWRAP, EX, CUSTOM) \
    NOWRAP(ZT_ISP_CreateHandle, uint32_t, (void** phHandle, const char* pConfigPath, uint32_t nReserved, void* pCreateRecord)) \
    NOWRAP(ZT_ISP_GetValue, uint32_t, (void* hHandle, uint32_t nKey, void* pValue)) \
    NOWRAP(ZT_ISP_SetValue, uint32_t, (void* hHandle, uint32_t nKey, const void* pValue)) \
    NOWRAP(ZT_ISP_Process, uint32_t, (void* hHandle, uint32_t nType, void* pRecord, uint32_t nRecordSize)) \
    NOWRAP(ZT_ISP_DestroyHandle, uint32_t, (void* hHandle))
// clang-format on
