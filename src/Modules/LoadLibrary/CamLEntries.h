// Entries of the Camera Link transport library (libZtCamLVision.so) and the records they
// exchange. One row per entry, in resolution order; see SiblingEntryTable.h for the row kinds.
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "Modules/LoadLibrary/SiblingCallbacks.h"
#include "Modules/LoadLibrary/SiblingEntryTable.h"
#include "Tessaro/ZtCamLApi.h"

#ifdef __cplusplus
// The header compiles as C and as C++, which spell the compile-time check differently; the layout
// checks below use this one name for both.
#define ZT_CAML_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define ZT_CAML_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

// The library's camera record; its six texts become the Camera Link part of ZT_TS_DEVICE_INFO
// and the record goes back whole to ZT_CamL_CreateHandle.
typedef struct _ZT_CAML_LIB_DEVICE_INFO_ {
    // Six texts of 64 bytes each, 384 bytes in all. Their order and sizes are part of the binary
    // layout shared with the library, so a field cannot be moved, resized or inserted without
    // breaking the exchange.
    char chPortID[64];
    char chModelName[64];
    char chFamilyName[64];
    char chDeviceVersion[64];
    char chManufacturerName[64];
    char chSerialNumber[64];
    // Fills the record up to 384 + 152 = 536 bytes. Keep these bytes when copying a record: one
    // rebuilt from the six texts alone would lose whatever the library put here.
    uint8_t nLibReserved[152];
} ZT_CAML_LIB_DEVICE_INFO;

// Passed to ZT_CamL_EnumDevice by pointer, so the caller provides room for the full list, however
// few cameras there are.
typedef struct _ZT_CAML_DEVICE_LIST_ {
    uint32_t nDeviceNum;
    // Room for 16 records; an index taken from nDeviceNum must stay below that.
    ZT_CAML_LIB_DEVICE_INFO stDevices[16];
} ZT_CAML_DEVICE_LIST;

// These checks stop the build when a change to the records would shift the layout. The record
// holds only byte-sized fields, so there is no padding and its size is the plain sum, 536.
ZT_CAML_STATIC_ASSERT(sizeof(ZT_CAML_LIB_DEVICE_INFO) == 536, "Camera Link library record");
// Five texts come before the serial number: 5 * 64 = 320. This catches a changed text even if the
// reserved bytes were adjusted to keep the total the same.
ZT_CAML_STATIC_ASSERT(offsetof(ZT_CAML_LIB_DEVICE_INFO, chSerialNumber) == 320, "CamL serial");
// The count takes 4 bytes and the records 16 * 536 = 8576, together 8580. The records need no
// alignment, so they follow the count directly.
ZT_CAML_STATIC_ASSERT(sizeof(ZT_CAML_DEVICE_LIST) == 8580, "Camera Link device list");

// clang-format off
#define ZT_CAML_ENTRY_TABLE(WRAP, NOWRAP, EX, CUSTOM) \
    NOWRAP(ZT_CamL_GetSDKVersion, uint32_t, ()) \
    NOWRAP(ZT_CamL_GetDriverVersion, uint32_t, ()) \
    WRAP(ZT_CamL_EnumDevice, uint32_t, (ZT_CAML_DEVICE_LIST* pList), (pList), ZT_E_NOT_LOADED) \
    WRAP(ZT_CamL_CreateHandle, uint32_t, (void** phHandle, uint32_t nLogSwitch, ZT_CAML_LIB_DEVICE_INFO* pInfo), (phHandle, nLogSwitch, pInfo), ZT_E_NOT_LOADED) \
    WRAP(ZT_CamL_DestroyHandle, uint32_t, (void* hHandle), (hHandle), ZT_E_NOT_LOADED) \
    WRAP(ZT_CamL_ConnectDevice, uint32_t, (void* hHandle), (hHandle), ZT_E_NOT_LOADED) \
    NOWRAP(ZT_CamL_DisConnectDevice, uint32_t, (void* hHandle)) \
    WRAP(ZT_CamL_IsDeviceConnected, bool, (void* hHandle), (hHandle), false) \
    NOWRAP(ZT_CamL_StartAcquisition, uint32_t, (void* hHandle)) \
    NOWRAP(ZT_CamL_StopAcquisition, uint32_t, (void* hHandle)) \
    NOWRAP(ZT_CamL_GetGenICamZIP, uint32_t, (void* hHandle, void* pBuffer, uint32_t nBufferSize, uint32_t* pLength)) \
    WRAP(ZT_CamL_GetGenICamXML, uint32_t, (void* hHandle, void* pBuffer, uint32_t nBufferSize, uint32_t* pLength), (hHandle, pBuffer, nBufferSize, pLength), ZT_E_NOT_LOADED) \
    WRAP(ZT_CamL_ReadMem, uint32_t, (void* hHandle, void* pBuffer, uint64_t nAddress, uint64_t nLength), (hHandle, pBuffer, nAddress, nLength), ZT_E_NOT_LOADED) \
    WRAP(ZT_CamL_WriteMem, uint32_t, (void* hHandle, const void* pBuffer, uint64_t nAddress, uint64_t nLength), (hHandle, pBuffer, nAddress, nLength), ZT_E_NOT_LOADED) \
    NOWRAP(ZT_CamL_GetOneFrameTimeout, uint32_t, (void* hHandle, void* pData, uint32_t nDataSize, void* pFrameInfo, uint32_t nTimeoutMs)) \
    NOWRAP(ZT_CamL_GetOneFrameCopy, uint32_t, (void* hHandle, void* pData, uint32_t nDataSize, void* pFrameInfo, uint32_t nTimeoutMs)) \
    WRAP(ZT_CamL_RegisterExceptionCallBack, uint32_t, (void* hHandle, ZT_SIB_EXCEPTION_CB pCallback, void* pUser), (hHandle, pCallback, pUser), ZT_E_NOT_LOADED) \
    WRAP(ZT_CamL_SetDeviceBaudrate, uint32_t, (void* hHandle, uint32_t nBaudrate), (hHandle, nBaudrate), ZT_E_NOT_LOADED) \
    WRAP(ZT_CamL_GetDeviceBaudrate, uint32_t, (void* hHandle, uint32_t* pBaudrate), (hHandle, pBaudrate), ZT_E_NOT_LOADED) \
    WRAP(ZT_CamL_GetSupportDeviceBaudrate, uint32_t, (void* hHandle, uint32_t* pBaudrateMask), (hHandle, pBaudrateMask), ZT_E_NOT_LOADED) \
    WRAP(ZT_CamL_LocalUpgrade, uint32_t, (void* hHandle, const char* pFilePath), (hHandle, pFilePath), ZT_E_NOT_LOADED) \
    WRAP(ZT_CamL_GetUpgradeProcess, uint32_t, (void* hHandle, uint32_t* pProgress), (hHandle, pProgress), ZT_E_NOT_LOADED) \
    WRAP(ZT_CamL_SetSerialTimeOut, uint32_t, (void* hHandle, uint32_t nTimeoutMs), (hHandle, nTimeoutMs), ZT_E_NOT_LOADED) \
    WRAP(ZT_CamL_SetCamLinkLogPath, uint32_t, (const char* pLogPath), (pLogPath), ZT_E_NOT_LOADED) \
    WRAP(ZT_CamL_GetSerialPortList, uint32_t, (ZT_CAML_SERIAL_PORT_LIST* pList), (pList), ZT_E_NOT_LOADED) \
    WRAP(ZT_CamL_SetEnumSerialPorts, uint32_t, (ZT_CAML_SERIAL_PORT_LIST* pList), (pList), ZT_E_NOT_LOADED) \
    WRAP(ZT_CamL_SetLogDebugLevel, uint32_t, (uint32_t nLevel), (nLevel), ZT_E_NOT_LOADED)
// clang-format on
