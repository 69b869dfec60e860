/* GenTL producers named by the caller: their interfaces and cameras, and unloading them.
 * The records stay owned by the library until the next enumeration of the same kind. A
 * camera found here becomes a device handle through ZT_TS_CreateHandleByGenTL. */
#ifndef TESSARO_ZT_GENTL_API_H
#define TESSARO_ZT_GENTL_API_H

#include <stdint.h>

#include "ZtDeviceInfo.h"
#include "ZtExport.h"

ZT_BEGIN_C

/* pCtiPath: the producer file; the library's own producers also by file name alone. */
ZT_API uint32_t ZT_TS_EnumInterfacesByGenTL(ZT_GENTL_IF_INFO_LIST* pstIFList, const char* pCtiPath);
ZT_API uint32_t ZT_TS_EnumDevicesByGenTL(const ZT_GENTL_IF_INFO* pstIFInfo,
                                         ZT_GENTL_DEV_INFO_LIST* pstDevList);
/* On an interface handle opened from a caller-named producer; another handle gives ZT_E_HANDLE. */
ZT_API uint32_t ZT_TS_EnumDevicesByGenTLEx(void* hInterface, ZT_GENTL_DEV_INFO_LIST* pstDevList);
/* Refused with ZT_E_NOT_READY while a camera of the producer is open. */
ZT_API uint32_t ZT_TS_UnloadGenTLLibrary(const char* pCtiPath);
/* The cameras of the ID transport. */
ZT_API uint32_t ZT_TS_EnumIDDevices(ZT_TS_DEVICE_INFO_LIST* pstDevList);

ZT_END_C

#endif
