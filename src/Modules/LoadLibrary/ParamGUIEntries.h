// Entries of the parameter-dialog library (libTessaroGUI.so). No wrappers: each caller tests
// the entry pointer itself before calling it.
#pragma once

#include <stdint.h>

#include "Modules/LoadLibrary/SiblingEntryTable.h"

// clang-format off
#define ZT_TG_ENTRY_TABLE(WRAP, NOWRAP, EX, CUSTOM) \
    NOWRAP(ZT_TG_ParamCfg_SetCamHandle, uint32_t, (void* hDevice)) \
    NOWRAP(ZT_TG_ParamCfg_UpdateGUI, uint32_t, (void* hDevice)) \
    NOWRAP(ZT_TG_ParamCfg_CloseGUI, uint32_t, (void* hDevice))
// clang-format on
