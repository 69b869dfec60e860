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
/* Refused with ZT_E_NOT_READY while a camera or an interface of the producer is open. */
ZT_API uint32_t ZT_TS_UnloadGenTLLibrary(const char* pCtiPath);
/* Creates and opens an interface handle from a producer's interface record in one call;
 * pReserved must not be null and is not read. */
ZT_API uint32_t ZT_TS_OpenInterfaceByGenTL(void** phInterface, const ZT_GENTL_IF_INFO* pstIFInfo,
                                           void* pReserved);
/* Closes and destroys a handle of ZT_TS_OpenInterfaceByGenTL, with the cameras opened on it. */
ZT_API uint32_t ZT_TS_CloseInterfaceByGenTL(void* hInterface);
/* nInfoType 0 packed information word, 1 model, 2 serial number, 3 version, 4 manufacturer,
 * 5 user-defined name; a short buffer gives ZT_E_OVERFLOW and the size needed in *pnSize. */
ZT_API uint32_t ZT_TS_GetInterfaceExtralInfo(const ZT_GENTL_IF_INFO* pstIFInfo, uint32_t nInfoType,
                                             uint8_t* pBuffer, uint32_t* pnSize);
/* The interface ID of a GenTL camera handle; *pnLength must exceed the text's length, else
 * ZT_E_OVERFLOW with the length in *pnLength. */
ZT_API uint32_t ZT_TS_GetInterfaceID(void* hDevice, char* pBuffer, uint32_t* pnLength);
/* The cameras of the ID transport. */
ZT_API uint32_t ZT_TS_EnumIDDevices(ZT_TS_DEVICE_INFO_LIST* pstDevList);

ZT_END_C

#endif
