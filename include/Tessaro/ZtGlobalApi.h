/* Global calls: start-up and shut-down, version, device discovery, the accessibility test,
 * and creation and destruction of device handles. Enumeration and handle creation start the
 * library on their own when ZT_TS_Initialize was not called. */
#ifndef TESSARO_ZT_GLOBAL_API_H
#define TESSARO_ZT_GLOBAL_API_H

#include <stdbool.h>
#include <stdint.h>

#include "ZtDeviceInfo.h"
#include "ZtExport.h"

ZT_BEGIN_C

/* Version word answered when the version library is not available. */
#define ZT_SDK_VERSION_UNKNOWN 0x04060103u

/* Sort modes of ZT_TS_EnumDevicesEx2. */
#define ZT_SORT_NONE 0xFFFFFFFFu

/* Access modes of ZT_TS_IsDeviceAccessible. */
#define ZT_ACCESS_EXCLUSIVE 1u

ZT_API uint32_t ZT_TS_Initialize(void);
/* Closes every handle still open and unloads the transports; the next global call starts
 * the library again. */
ZT_API uint32_t ZT_TS_Finalize(void);
/* A version word, not a status. */
ZT_API uint32_t ZT_TS_GetSDKVersion(void);

/* The records stay owned by the library until the next enumeration. */
ZT_API uint32_t ZT_TS_EnumDevices(uint32_t nTLayerType, ZT_TS_DEVICE_INFO_LIST* pstDevList);
ZT_API uint32_t ZT_TS_EnumDevicesEx(uint32_t nTLayerType, ZT_TS_DEVICE_INFO_LIST* pstDevList,
                                    const char* pManufacturerName);
/* pManufacturerName may be null (no filter). */
ZT_API uint32_t ZT_TS_EnumDevicesEx2(uint32_t nTLayerType, ZT_TS_DEVICE_INFO_LIST* pstDevList,
                                     const char* pManufacturerName, uint32_t nSortMode);

/* Yes or no, not a status. */
ZT_API bool ZT_TS_IsDeviceAccessible(const ZT_TS_DEVICE_INFO* pstDevInfo, uint32_t nAccessMode);

ZT_API uint32_t ZT_TS_CreateHandle(void** phHandle, const ZT_TS_DEVICE_INFO* pstDevInfo);
/* A device handle for a camera of a caller-named producer (ZT_TS_EnumDevicesByGenTL). */
ZT_API uint32_t ZT_TS_CreateHandleByGenTL(void** phHandle, const ZT_GENTL_DEV_INFO* pstDevInfo);
/* Waits until calls in progress on the handle have finished. */
ZT_API uint32_t ZT_TS_DestroyHandle(void* hHandle);
/* The same entry point as ZT_TS_DestroyHandle, for interface handles. */
ZT_API uint32_t ZT_TS_DestroyInterface(void* hHandle);

ZT_END_C

#endif
