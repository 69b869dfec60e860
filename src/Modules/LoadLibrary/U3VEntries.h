// Entries of the USB3 Vision transport library (libZtUsb3vTL.so) and the records they exchange.
// One row per entry, in resolution order; see SiblingEntryTable.h for the row kinds.
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "Modules/LoadLibrary/SiblingCallbacks.h"
#include "Modules/LoadLibrary/SiblingEntryTable.h"

#ifdef __cplusplus
// The header compiles as C and as C++, so the layout checks need one name that works in both. A
// failed check stops the build with its message.
#define ZT_U3V_STATIC_ASSERT(c, m) static_assert(c, m)
#else
// Before C23, static_assert is only a macro of <assert.h> in C; the C11 keyword needs no further
// include.
#define ZT_U3V_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

// The library's device description. Its first 532 bytes have the layout of bytes 32 to 563 of
// ZT_TS_DEVICE_INFO; a device passes bytes 32 to 571 of its record back as this record.
typedef struct _ZT_U3V_LIB_DEVICE_INFO_ {
    // The four one-byte fields fill offsets 0 to 3 and the two 16-bit ids 4 to 7, so nDeviceNumber
    // falls on 8 without padding. Widening or moving one of them shifts everything after it away
    // from ZT_TS_DEVICE_INFO.
    uint8_t CrtlInEndPoint;
    uint8_t CrtlOutEndPoint;
    uint8_t StreamEndPoint;
    uint8_t EventEndPoint;
    uint16_t idVendor;
    uint16_t idProduct;
    uint32_t nDeviceNumber;
    // Eight texts of 64 bytes run from offset 12 to 523. The type does not promise a closing zero,
    // so a reader that cannot rely on the writer must stop at 64 bytes.
    char chDeviceGUID[64];
    char chVendorName[64];
    char chModelName[64];
    char chFamilyName[64];
    char chDeviceVersion[64];
    char chManufacturerName[64];
    char chSerialNumber[64];
    char chUserDefinedName[64];
    uint32_t nbcdUSB;
    // Last field of the part shared with ZT_TS_DEVICE_INFO: it takes bytes 528 to 531 here and 560
    // to 563 there. A new field has to go after it, or the two layouts part.
    uint32_t nDeviceAddress;
    // Starts right behind the shared 532 bytes, so a copy of just that part leaves it out. When a
    // device passes its own record back, this field is read from bytes 564 to 567 of that record.
    uint32_t nDevTypeInfo;
    // Keeps the record at 540 bytes, the length of bytes 32 to 571. It also counts in the stride
    // of the device list, so dropping it would move every list entry after the first.
    uint32_t nReserved;
} ZT_U3V_LIB_DEVICE_INFO;

// ZT_U3V_EnumDevice gets a pointer to this list and no size, so the caller must supply the whole
// structure and both sides must agree on its 64 slots.
typedef struct _ZT_U3V_DEVICE_LIST_ {
    // Whatever the count says, an index into stDevices must stay below 64.
    uint32_t nDeviceNum;
    // The records lie in the list itself, not behind pointers: entry i starts at 4 + i * 540, so
    // entry 1 starts at byte 544.
    ZT_U3V_LIB_DEVICE_INFO stDevices[64];
} ZT_U3V_DEVICE_LIST;

// The sum is 4 one-byte fields, 4 bytes of ids, 4 for the number, 8 * 64 = 512 of text and 16 for
// the last four integers.
ZT_U3V_STATIC_ASSERT(sizeof(ZT_U3V_LIB_DEVICE_INFO) == 540, "USB3 library device record");
// 428 is the offset in ZT_TS_DEVICE_INFO and 32 is where the shared part begins there. The result,
// 396, is 12 plus the six texts before the serial number.
ZT_U3V_STATIC_ASSERT(offsetof(ZT_U3V_LIB_DEVICE_INFO, chSerialNumber) == 428 - 32, "USB3 serial");
// Gives 528. With the serial check before it, this catches a change in size of the two texts or of
// nbcdUSB in between.
ZT_U3V_STATIC_ASSERT(offsetof(ZT_U3V_LIB_DEVICE_INFO, nDeviceAddress) == 560 - 32, "USB3 address");
ZT_U3V_STATIC_ASSERT(offsetof(ZT_U3V_LIB_DEVICE_INFO, nDevTypeInfo) == 532, "USB3 device type");
// 4 + 64 * 540 = 34564. Another slot count on one side would make the two sides disagree about
// where the caller's memory ends.
ZT_U3V_STATIC_ASSERT(sizeof(ZT_U3V_DEVICE_LIST) == 34564, "USB3 device list");
// No member of the record needs more than 4-byte alignment, so the entries follow the count
// directly. An 8-byte member would typically push them to offset 8.
ZT_U3V_STATIC_ASSERT(offsetof(ZT_U3V_DEVICE_LIST, stDevices) == 4, "USB3 list entries");

// The frame information the library fills for a lent frame (main and extra stream alike).
typedef struct _ZT_U3V_FRAME_INFO_ {
    // The first four 32-bit fields fill 16 bytes, which puts the 64-bit nFrameNum on an 8-byte
    // boundary. Fields are ordered so that no hidden padding arises; keep that when changing one.
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t nPixelType;
    uint32_t nFrameLen;
    uint64_t nFrameNum;
    // This pair fills bytes 24 to 31 and so keeps nHostTime aligned at 32; removing one of the two
    // would leave a gap or move what follows.
    uint32_t nDevTimeStampHigh;
    uint32_t nDevTimeStampLow;
    int64_t nHostTime;
    uint32_t nSeconds;
    uint32_t nCycleCount;
    uint32_t nCycleOffset;
    float fGain;
    float fExposureTime;
    uint32_t nAverageBrightness;
    uint32_t nRed;
    uint32_t nGreen;
    uint32_t nBlue;
    uint32_t nFrameCounter;
    uint32_t nTriggerIndex;
    uint32_t nInput;
    uint32_t nOutput;
    // The four 16-bit fields fill bytes 92 to 99 together. They hold at most 65535, while nWidth
    // and nHeight have 32 bits.
    uint16_t nOffsetX;
    uint16_t nOffsetY;
    uint16_t nChunkWidth;
    uint16_t nChunkHeight;
    uint32_t nChunkCount;
    // Copying the structure copies only this address, so both copies refer to the same memory. The
    // void type says nothing about the elements behind it.
    void* pChunkList;
} ZT_U3V_FRAME_INFO;

// With 8-byte pointers, 104 + 8 = 112. The image entries take the frame information as void*, so
// the compiler cannot check the type a caller passes; these checks at least pin the layout.
ZT_U3V_STATIC_ASSERT(sizeof(ZT_U3V_FRAME_INFO) == 112, "USB3 frame information");
ZT_U3V_STATIC_ASSERT(offsetof(ZT_U3V_FRAME_INFO, nFrameNum) == 16, "USB3 frame number");
// 16 for the first four fields, 8 for nFrameNum and 8 for the time stamp pair make 32.
ZT_U3V_STATIC_ASSERT(offsetof(ZT_U3V_FRAME_INFO, nHostTime) == 32, "USB3 host time");
// nHostTime ends at 40 and three 32-bit fields follow, so 40 + 12 = 52.
ZT_U3V_STATIC_ASSERT(offsetof(ZT_U3V_FRAME_INFO, fGain) == 52, "USB3 gain");
// Ten 4-byte fields, fGain to nOutput, lie between: 52 + 40 = 92. A field added or dropped among
// them fails here.
ZT_U3V_STATIC_ASSERT(offsetof(ZT_U3V_FRAME_INFO, nOffsetX) == 92, "USB3 offset x");
ZT_U3V_STATIC_ASSERT(offsetof(ZT_U3V_FRAME_INFO, nChunkCount) == 100, "USB3 chunk count");
// The count ends at 104, a multiple of 8, so the pointer follows it without a gap.
ZT_U3V_STATIC_ASSERT(offsetof(ZT_U3V_FRAME_INFO, pChunkList) == 104, "USB3 chunk table");

// The library's transfer statistics are the 24-byte ZT_TS_USB_DETECT_INFO of the public
// device header; event registrations take the EventSelectorList of the node map as it is.

// clang-format off
#define ZT_U3V_ENTRY_TABLE(WRAP, NOWRAP, EX, CUSTOM) \
    /* The version entries return the version; their wrappers move it into the caller's variable. */ \
    CUSTOM(ZT_U3V_GetSDKVersion, uint32_t, ()) \
    CUSTOM(ZT_U3V_GetDriverVersion, uint32_t, ()) \
    WRAP(ZT_U3V_EnumDevice, uint32_t, (ZT_U3V_DEVICE_LIST* pList), (pList), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_IsDeviceAccessible, bool, (ZT_U3V_LIB_DEVICE_INFO* pInfo), (pInfo), false) \
    WRAP(ZT_U3V_SetU3VLogPath, uint32_t, (const char* pLogPath), (pLogPath), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_SetLogDebugLevel, uint32_t, (uint32_t nLevel), (nLevel), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_CreateHandle, uint32_t, (void** phHandle, uint32_t nLogSwitch, const char* pDeviceKey), (phHandle, nLogSwitch, pDeviceKey), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_DestroyHandle, uint32_t, (void* hHandle), (hHandle), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_ConnectDevice, uint32_t, (void* hHandle, ZT_U3V_LIB_DEVICE_INFO* pInfo), (hHandle, pInfo), ZT_E_NOT_LOADED) \
    NOWRAP(ZT_U3V_DisConnectDevice, uint32_t, (void* hHandle)) \
    WRAP(ZT_U3V_IsDeviceConnected, bool, (void* hHandle), (hHandle), false) \
    NOWRAP(ZT_U3V_GetGenICamXML, uint32_t, (void* hHandle, void* pBuffer, uint32_t nBufferSize, uint32_t* pLength)) \
    NOWRAP(ZT_U3V_GetGenICamZIP, uint32_t, (void* hHandle, void* pBuffer, uint32_t nBufferSize, uint32_t* pLength)) \
    WRAP(ZT_U3V_StartAcquisition, uint32_t, (void* hHandle, uint32_t nSize), (hHandle, nSize), ZT_E_NOT_LOADED) \
    NOWRAP(ZT_U3V_GetImageBuffer, uint32_t, (void* hHandle, void* pFrameOut, void* pFrameInfo, uint32_t nTimeoutMs)) \
    WRAP(ZT_U3V_GetImageBufferEx, uint32_t, (void* hHandle, void* pFrameOut, void* pFrameInfo, uint64_t* pUserValue, uint32_t nTimeoutMs), (hHandle, pFrameOut, pFrameInfo, pUserValue, nTimeoutMs), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_FreeImageBuffer, uint32_t, (void* hHandle, void* pFrame), (hHandle, pFrame), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_StopAcquisition, uint32_t, (void* hHandle), (hHandle), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_ReadMem, uint32_t, (void* hHandle, void* pBuffer, uint64_t nAddress, uint64_t nLength), (hHandle, pBuffer, nAddress, nLength), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_WriteMem, uint32_t, (void* hHandle, const void* pBuffer, uint64_t nAddress, uint64_t nLength), (hHandle, pBuffer, nAddress, nLength), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_RegisterExceptionCallBack, uint32_t, (void* hHandle, ZT_SIB_EXCEPTION_CB pCallback, void* pUser), (hHandle, pCallback, pUser), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_RegisterStreamExceptionCallBack, uint32_t, (void* hHandle, ZT_SIB_STREAM_EXCEPTION_CB pCallback, void* pUser), (hHandle, pCallback, pUser), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_RegisterStreamExceptionCallBackEx, uint32_t, (void* hHandle, ZT_SIB_STREAM_EXCEPTION_CB pCallback, void* pUser), (hHandle, pCallback, pUser), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_LocalUpgrade, uint32_t, (void* hHandle, const char* pFilePath), (hHandle, pFilePath), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_GetUpgradeProcess, uint32_t, (void* hHandle, uint32_t* pProgress), (hHandle, pProgress), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_WriteEP0Info, uint32_t, (void* hHandle, uint32_t nAddress, const void* pBuffer, uint32_t nLength), (hHandle, nAddress, pBuffer, nLength), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_ReadEP0Info, uint32_t, (void* hHandle, uint32_t nAddress, void* pBuffer, uint32_t nLength), (hHandle, nAddress, pBuffer, nLength), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_GetU3VTranferInfo, uint32_t, (void* hHandle, void* pInfo), (hHandle, pInfo), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_SetStreamPayloadTimeout, uint32_t, (void* hHandle, uint32_t nTimeoutMs), (hHandle, nTimeoutMs), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_GetStreamPayloadTimeout, uint32_t, (void* hHandle, uint32_t* pTimeoutMs), (hHandle, pTimeoutMs), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_SetSIControlRegTimeout, uint32_t, (void* hHandle, uint32_t nTimeoutMs), (hHandle, nTimeoutMs), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_ConnectDeviceForUpgrade, uint32_t, (void* hHandle, ZT_U3V_LIB_DEVICE_INFO* pInfo), (hHandle, pInfo), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_SetImageNodeNum, uint32_t, (void* hHandle, uint32_t nNum), (hHandle, nNum), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_GetValidImageNum, uint32_t, (void* hHandle, uint32_t* pNum), (hHandle, pNum), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_SetTransferSize, uint32_t, (void* hHandle, uint32_t nSize), (hHandle, nSize), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_GetTransferSize, uint32_t, (void* hHandle, uint32_t* pSize), (hHandle, pSize), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_SetTransferWays, uint32_t, (void* hHandle, uint32_t nWays), (hHandle, nWays), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_GetTransferWays, uint32_t, (void* hHandle, uint32_t* pWays), (hHandle, pWays), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_SetEventBufferNum, uint32_t, (void* hHandle, uint32_t nNum), (hHandle, nNum), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_SetGrabStrategy, uint32_t, (void* hHandle, uint32_t nStrategy), (hHandle, nStrategy), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_GetGrabStrategy, uint32_t, (void* hHandle, uint32_t* pStrategy), (hHandle, pStrategy), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_SetOutputQueueSize, uint32_t, (void* hHandle, uint32_t nSize), (hHandle, nSize), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_ClearImageBuffer, uint32_t, (void* hHandle), (hHandle), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_SetAcquisitionState, uint32_t, (void* hHandle, uint32_t nState), (hHandle, nState), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_SetFastQuit, uint32_t, (void* hHandle, uint32_t nSwitch), (hHandle, nSwitch), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_RegisterEventCallBack, uint32_t, (void* hHandle, const char* pEventName, ZT_SIB_EVENT_CB pCallback, void* pUser, void* pEventList), (hHandle, pEventName, pCallback, pUser, pEventList), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_RegisterAllEventCallBack, uint32_t, (void* hHandle, ZT_SIB_EVENT_CB pCallback, void* pUser, void* pEventList), (hHandle, pCallback, pUser, pEventList), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_RegisterEventCallBackJava, uint32_t, (void* hHandle, const char* pEventName, ZT_SIB_EVENT_JAVA_CB pCallback, void* pUser, void* pEventList), (hHandle, pEventName, pCallback, pUser, pEventList), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_RegisterAllEventCallBackJava, uint32_t, (void* hHandle, ZT_SIB_EVENT_JAVA_CB pCallback, void* pUser, void* pEventList), (hHandle, pCallback, pUser, pEventList), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_JavaAttachDetach, uint32_t, (void* pAttach, void* pDetach, void* pContext), (pAttach, pDetach, pContext), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_SetSyncTimeOut, uint32_t, (void* hHandle, uint32_t nTimeoutMs), (hHandle, nTimeoutMs), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_GetSyncTimeOut, uint32_t, (void* hHandle, uint32_t* pTimeoutMs), (hHandle, pTimeoutMs), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_GetPayloadSize, uint32_t, (void* hHandle, uint64_t* pPayloadSize, uint32_t* pAlignment), (hHandle, pPayloadSize, pAlignment), ZT_E_NOT_LOADED) \
    NOWRAP(ZT_U3V_RegisterBuffer, uint32_t, (void* hHandle, void* pBuffer, uint64_t nLength)) \
    WRAP(ZT_U3V_RegisterBufferEx, uint32_t, (void* hHandle, void* pBuffer, uint64_t nLength, uint64_t nUserValue), (hHandle, pBuffer, nLength, nUserValue), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_UnRegisterBuffer, uint32_t, (void* hHandle, void* pBuffer), (hHandle, pBuffer), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_SetExStreamConfig, uint32_t, (void* hHandle, uint32_t nPort, uint32_t nPayloadSize), (hHandle, nPort, nPayloadSize), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_GetExImageBuffer, uint32_t, (void* hHandle, void* pFrameOut, void* pFrameInfo, uint32_t nTimeoutMs), (hHandle, pFrameOut, pFrameInfo, nTimeoutMs), ZT_E_NOT_LOADED) \
    WRAP(ZT_U3V_FreeExImageBuffer, uint32_t, (void* hHandle, void* pFrame), (hHandle, pFrame), ZT_E_NOT_LOADED)
// clang-format on
