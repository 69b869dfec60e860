/* Frame-grabber and producer interfaces as handles: listed, created, opened, asked for the
 * cameras behind them and closed. An interface handle reaches its own features through the
 * node exports, its feature files through the feature-file exports, its firmware through the
 * upgrade exports and its events through the event exports; it is destroyed with
 * ZT_TS_DestroyInterface. */
#ifndef TESSARO_ZT_INTERFACE_API_H
#define TESSARO_ZT_INTERFACE_API_H

#include <stdint.h>

#include "ZtDeviceInfo.h"
#include "ZtExport.h"

ZT_BEGIN_C

/* nInterfaceType: a mask of the ZT_IFTYPE_ values. The records stay owned by the library
 * until the next listing. */
ZT_API uint32_t ZT_TS_EnumInterfaces(uint32_t nInterfaceType, ZT_INTERFACE_INFO_LIST* pstIFList);
ZT_API uint32_t ZT_TS_CreateInterface(void** phInterface, const ZT_INTERFACE_INFO* pstIFInfo);
/* The first listed interface whose ID contains pInterfaceID. */
ZT_API uint32_t ZT_TS_CreateInterfaceByID(void** phInterface, const char* pInterfaceID);
/* pConfig is not read and may be null. */
ZT_API uint32_t ZT_TS_OpenInterface(void* hInterface, const char* pConfig);
ZT_API uint32_t ZT_TS_CloseInterface(void* hInterface);
/* The cameras behind an open interface; the records belong to the interface handle and are
 * overwritten by its next listing. */
ZT_API uint32_t ZT_TS_EnumDevicesByInterface(void* hInterface, ZT_TS_DEVICE_INFO_LIST* pstDevList);

ZT_END_C

#endif
