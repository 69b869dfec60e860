// Exports of the debug-tool role.
#include "Modules/System/SystemManager.h"
#include "Tessaro/ExportFrame.h"
#include "Tessaro/ZtDebugModeApi.h"

using namespace nsTessaro;

// Goes to the one process-wide state, so no handle is needed.
ZT_API uint32_t ZT_TS_SetMultiProcessDegbugMode(bool bOn) {
    return GlobalExport(ZT_OK, [=] { return GetSdkContext()->SetMultiProcessDegbugMode(bOn); });
}

// The mode passes unchecked; the caller sees SetDebugToolMode's own status.
ZT_API uint32_t ZT_TS_SetDebugToolMode(uint32_t nMode) {
    return GlobalExport(ZT_OK, [=] { return GetSdkContext()->SetDebugToolMode(nMode); });
}
