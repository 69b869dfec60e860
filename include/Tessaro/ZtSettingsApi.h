/* Process-wide settings, the parameter dialog, aligned buffers for callers and the mask of
 * transports the library can enumerate. */
#ifndef TESSARO_ZT_SETTINGS_API_H
#define TESSARO_ZT_SETTINGS_API_H

#include "ZtDeviceInfo.h"
#include "ZtExport.h"

ZT_BEGIN_C

/* Transport layer types ZT_TS_EnumDevices can list (the debug device type is not one). */
#define ZT_ENUMERABLE_TLS 0xBFDu

/* Levels as the log writes them: 1 (fatal) to 7 (most detailed). */
ZT_API uint32_t ZT_TS_SetLogDebugLevel(uint32_t nLevel);
/* The folder must exist; the log goes on into it from the next line. */
ZT_API uint32_t ZT_TS_SetSDKLogPath(const char* pPath);
/* Switches the whole library's log off for good, then creates the handle. */
ZT_API uint32_t ZT_TS_CreateHandleWithoutLog(void** phHandle, const ZT_TS_DEVICE_INFO* pstDevInfo);
/* Hands the device to the parameter dialog library; ZT_E_NOT_LOADED without it. */
ZT_API uint32_t ZT_TS_OpenParamsGUI(void* hHandle);
/* Null for a size or alignment of 0, an alignment that is no power of two, or no memory. */
ZT_API void* ZT_TS_AllocAlignedBuffer(uint64_t nSize, uint32_t nAlignment);
ZT_API uint32_t ZT_TS_FreeAlignedBuffer(void* pBuffer);
/* A mask of transport layer types, not a status. */
ZT_API uint32_t ZT_TS_EnumerateTls(void);

ZT_END_C

#endif
