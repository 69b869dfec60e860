// Inspection and scripting entries of the parameter-dialog stand-in. The library never calls
// them; tests find them with dlsym in the loaded stand-in.
#pragma once

#include <stdint.h>

#include "Modules/LoadLibrary/SiblingEntryTable.h"

#ifdef __cplusplus
extern "C" {
#endif

// Forget every call and the scripted result.
ZT_SIB_EXPORT_ATTR void ZTSIM_GUI_Reset(void);
// The result that the next calls of ZT_TG_ParamCfg_SetCamHandle return (0: show the dialog).
ZT_SIB_EXPORT_ATTR void ZTSIM_GUI_SetCamHandleResult(uint32_t nResult);
// The device whose dialog is shown, null when none.
ZT_SIB_EXPORT_ATTR void* ZTSIM_GUI_GetShownHandle(void);
// How often an entry was called ("SetCamHandle", "UpdateGUI", "CloseGUI"); 0 for other names.
ZT_SIB_EXPORT_ATTR uint32_t ZTSIM_GUI_GetCallCount(const char* pEntry);
// The device handle of the entry's last call, null when it was never called.
ZT_SIB_EXPORT_ATTR void* ZTSIM_GUI_GetLastHandle(const char* pEntry);

#ifdef __cplusplus
}
#endif
