/* The roles of this process in the sharing of cameras with a debug tool in another process of
 * the same user. A debug tool registers itself; a process that holds cameras open shares them
 * while a debug tool is registered. Both calls start the library when it is not started. */
#ifndef TESSARO_ZT_DEBUG_MODE_API_H
#define TESSARO_ZT_DEBUG_MODE_API_H

#include <stdbool.h>
#include <stdint.h>

#include "ZtExport.h"

ZT_BEGIN_C

/* Debug-tool modes of ZT_TS_SetDebugToolMode. */
#define ZT_DEBUG_TOOL_OFF 0u
#define ZT_DEBUG_TOOL_ON 1u
/* As ZT_DEBUG_TOOL_ON; a shared camera's description is its own file, not the debug one. */
#define ZT_DEBUG_TOOL_DEVICE_XML 2u

/* true: this process is a debug tool (mode 1); false: it is none (mode 0). */
ZT_API uint32_t ZT_TS_SetMultiProcessDegbugMode(bool bOn);
/* ZT_E_INVALID_PARAM for a mode other than the three above; the mode is then kept. */
ZT_API uint32_t ZT_TS_SetDebugToolMode(uint32_t nMode);

ZT_END_C

#endif
