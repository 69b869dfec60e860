// Entries of the GigE Vision transport library (libZTGigEVisionSDK.so) and the records they
// exchange. One row per entry, in resolution order; see SiblingEntryTable.h for the row kinds.
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "Modules/LoadLibrary/SiblingCallbacks.h"
#include "Modules/LoadLibrary/SiblingEntryTable.h"
#include "Tessaro/ZtFrameInfo.h"

#ifdef __cplusplus
// Condition and message are both passed on, so a failed layout check stops the build and prints
// its text. The C++ keyword needs no extra header.
#define ZT_GEV_STATIC_ASSERT(c, m) static_assert(c, m)
#else
// C11 spells the same check _Static_assert. With this branch and the stdbool include, the records
// below can be used from C as well, and their layout is checked there too.
#define ZT_GEV_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

// Device entry of the discovery (array of 256) and of the single-device query.
typedef struct _ZT_GEV_ENUM_DEVICE_INFO_ {
    // Fills bytes 0 to 15, so that nNetExport lands on offset 16. Dropping the array would move
    // every later field 16 bytes forward.
    uint32_t nLibReserved0[4];  // the library's own
    // The connect record has a field of this name as well, and ZT_GEV_ForceIp,
    // ZT_GEV_IsDeviceAccessible and ZT_GEV_GetMulticastStatus take it as a plain argument.
    uint32_t nNetExport;        // host adapter address
    uint16_t nMajorVer;
    uint16_t nMinorVer;
    // Four bytes at offset 24. Without them nMacAddrHigh would start at 24 instead of 28, which
    // the assertion on that field would reject.
    uint32_t nLibReserved1;
    // Top 16 bits of the 48-bit MAC address, with the other 32 in nMacAddrLow. For
    // 00:11:22:33:44:55 the two halves are 0x0011 and 0x22334455. The connect record stores this
    // half in 32 bits, while ZT_GEV_ForceIp takes it as uint16_t.
    uint16_t nMacAddrHigh;
    // Names the two bytes at offset 30 that alignment would insert before nMacAddrLow in any case,
    // since a uint32_t cannot start at 30 and moves to 32.
    uint16_t nLibReserved2;
    // To join the halves, widen the high one to 64 bits before shifting it left by 32. Shifting a
    // 32-bit value by its full width is undefined.
    uint32_t nMacAddrLow;
    uint32_t nIpCfgOption;
    uint32_t nIpCfgCurrent;
    // One 32-bit number here, and ZT_GEV_GetDeviceInfo takes the address in that form too. The
    // connect record wants it split into four bytes, so it has to be converted when passing from
    // discovery to connect.
    uint32_t nCurrentIp;
    uint32_t nCurrentSubNetMask;
    uint32_t nDefultGateWay;
    // The text fields are fixed arrays from offset 56 to 231: three of 32 bytes, one of 48 and two
    // of 16, together 176 bytes. Changing the length of one shifts all fields after it.
    char chManufacturerName[32];
    char chModelName[32];
    char chDeviceVersion[32];
    char chManufacturerSpecificInfo[48];
    // The 16 bytes include any terminator, so terminated text has room for 15 characters. The same
    // holds for chUserDefinedName.
    char chSerialNumber[16];
    char chUserDefinedName[16];
    uint32_t nPassThrough;  // carried into the device record unchanged
    uint32_t nDevTypeInfo;
    // Bytes 240 to 267. A field added in front must be paid for here: a new uint32_t leaves 24
    // bytes, and 240 + 4 + 24 is still 268. It should be no wider than four bytes, because a
    // 64-bit member would typically raise the alignment to 8 and round the size up to 272.
    uint8_t nReserved[28];
} ZT_GEV_ENUM_DEVICE_INFO;

// Device address taken by connect and IP configuration.
typedef struct _ZT_GEV_CONNECT_INFO_ {
    uint8_t nCurrentIp[4];  // least significant byte first
    // Wider than the uint16_t of the discovery entry, so the upper 16 bits stay zero when the
    // value is copied across.
    uint32_t nMacAddrHigh;  // 16 bits used
    uint32_t nMacAddrLow;
    // The port is a 16-bit number, as in ZT_GEV_SetControlPort. The standard GVCP port 3956 is
    // stored as 0x00000F74.
    uint32_t nControlPort;  // GVCP port, zero-extended
    uint32_t nNetExport;
} ZT_GEV_CONNECT_INFO;

// Acquisition parameters of a stream start and payload-size query.
typedef struct _ZT_GEV_STREAM_PARAM_ {
    // The same record type serves ZT_GEV_GetPayloadSize and ZT_GEV_StartAcquisition as well as
    // their channel variants, so a layout change affects both the query and the start.
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t nPixelFormat;
    // Holds 32 bits, whereas ZT_GEV_GetPayloadSize reports through a uint64_t. A result above
    // 4294967295 does not fit and has to be caught before it is narrowed.
    uint32_t nPayloadSize;
    uint32_t nChunkCount;
    uint32_t nCompressionMode;
    // With no terminator promised, a reader must stop after 32 bytes. Treating the array as a C
    // string could run on into chDeviceVersion.
    char chModelName[32];  // copied as 32 bytes, not necessarily terminated
    char chDeviceVersion[32];
    uint32_t nExtendedIdMode;
    // 32 bits wide here, but the frame record carries its offsets in 16 bits, so the two cannot
    // share a type.
    uint32_t nOffsetX;
    uint32_t nOffsetY;
    // Bytes 100 to 231. A field carved from this space must shrink the array by its own size and
    // also move the offset checked for nReserved: one more uint32_t gives 128 bytes starting at
    // 104.
    uint8_t nReserved[132];
} ZT_GEV_STREAM_PARAM;

// Per-channel transfer statistics.
typedef struct _ZT_GEV_TRANSFER_STATISTICS_ {
    // The 64-bit counters are signed, so a difference can go below zero without wrapping: 10
    // requested and 12 resent packets give -2.
    int64_t nReceivedBytes;
    int64_t nLostPackets;
    // Unlike the packet counters this one has 32 bits and is unsigned. Adding it to
    // nDeliveredFrames should be done in 64 bits, since 4294967295 + 1 is 0 in 32.
    uint32_t nLostFrames;
    // Fills the gap between the 32-bit counter at 16 and the next 64-bit counter, which is thereby
    // kept at 24.
    uint32_t nReserved0;
    int64_t nRequestedResendPackets;
    int64_t nResentPackets;
    // Eight bytes at offset 40 that hold nDeliveredFrames at 48; they are not a counter to report.
    int64_t nReserved1;
    uint32_t nDeliveredFrames;
    // Runs from 52 to 191 and brings the record to 192 bytes. The library receives only a pointer
    // to the record and no size, so this space must really exist in the caller's memory.
    uint8_t nReserved[140];
} ZT_GEV_TRANSFER_STATISTICS;

// The size is also the array stride: entry 1 starts at byte 268, and the discovery array of 256
// entries takes 68608 bytes. A wrong size would misplace every entry after the first.
ZT_GEV_STATIC_ASSERT(sizeof(ZT_GEV_ENUM_DEVICE_INFO) == 268, "GigE device entry size");
// The checked offsets sit at the places where a mistake shows: behind reserved fields and at the
// start of field groups. Here 4 × 4 reserved bytes give 16.
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_ENUM_DEVICE_INFO, nNetExport) == 16, "net export");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_ENUM_DEVICE_INFO, nMacAddrHigh) == 28, "MAC high");
// From the MAC field at 28: 2 + 2 bytes, then three 32-bit fields, which makes 28 + 4 + 12 = 44.
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_ENUM_DEVICE_INFO, nCurrentIp) == 44, "current IP");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_ENUM_DEVICE_INFO, chManufacturerName) == 56, "manufacturer");
// Manufacturer, model and version text take 3 × 32 = 96 bytes from offset 56, hence 152.
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_ENUM_DEVICE_INFO, chManufacturerSpecificInfo) == 152, "info");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_ENUM_DEVICE_INFO, chSerialNumber) == 200, "serial");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_ENUM_DEVICE_INFO, chUserDefinedName) == 216, "user name");
// The end of the text block: the last 16-byte name starts at 216 and ends at 232.
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_ENUM_DEVICE_INFO, nPassThrough) == 232, "pass-through");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_ENUM_DEVICE_INFO, nDevTypeInfo) == 236, "device type");
// Five groups of four bytes with no padding: the address bytes and four uint32_t fields.
ZT_GEV_STATIC_ASSERT(sizeof(ZT_GEV_CONNECT_INFO) == 20, "connect record size");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_CONNECT_INFO, nNetExport) == 16, "connect net export");
// The fields end at 100 and the reserve adds 132. This check alone would not notice a new field
// balanced by a shorter reserve, which is why the start of nReserved is checked as well.
ZT_GEV_STATIC_ASSERT(sizeof(ZT_GEV_STREAM_PARAM) == 232, "stream parameter size");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_STREAM_PARAM, nPayloadSize) == 12, "payload size");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_STREAM_PARAM, nCompressionMode) == 20, "compression mode");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_STREAM_PARAM, chModelName) == 24, "model name");
// 24 + 32 = 56, so a changed model name length is caught here even when the reserve makes up for
// it in the total size.
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_STREAM_PARAM, chDeviceVersion) == 56, "device version");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_STREAM_PARAM, nExtendedIdMode) == 88, "extended id mode");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_STREAM_PARAM, nOffsetY) == 96, "offset y");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_STREAM_PARAM, nReserved) == 100, "stream parameter reserved");
// 52 bytes up to the end of nDeliveredFrames plus 140 reserved. A smaller record would let the
// library write past the caller's object.
ZT_GEV_STATIC_ASSERT(sizeof(ZT_GEV_TRANSFER_STATISTICS) == 192, "statistics size");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_TRANSFER_STATISTICS, nLostFrames) == 16, "lost frames");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_TRANSFER_STATISTICS, nRequestedResendPackets) == 24, "resend");
// Three 64-bit fields follow offset 24, the last of them reserved, so 24 + 3 × 8 = 48.
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_TRANSFER_STATISTICS, nDeliveredFrames) == 48, "delivered");

// Frame record written by ZT_GEV_GetImageBufferEx beside the lent frame. The stream copies the
// named fields up to nUserValue; the bytes after it and those named nLib* are the library's own.
typedef struct _ZT_GEV_FRAME_INFO_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t nPixelFormat;
    // Occupies offset 12, so that the 64-bit nFrameNum starts on the 8-byte boundary at 16.
    uint32_t nLibReserved0;
    // 64 bits, unlike nFrameCounter further down, which has 32. They are separate values, and one
    // must not be stored in place of the other.
    uint64_t nFrameNum;
    // The device time is split in two: widen this half to 64 bits, shift it left by 32 and add the
    // low half. High 1 and low 5 give 4294967301.
    uint32_t nDevTimeStampHigh;
    uint32_t nDevTimeStampLow;
    // Host wall clock, so it can jump when the system time is set. Intervals between frames should
    // not be derived from it when that matters.
    int64_t nHostTimeStamp;  // wall clock, milliseconds since the epoch
    // Bytes 40 to 47, between the host time and nFrameLen at 48.
    uint8_t nLibReserved1[8];
    uint32_t nFrameLen;
    uint32_t nTimeSeconds;
    uint32_t nTimeCycles;
    uint32_t nTimeCycleOffset;
    // Two 4-byte floats at 64 and 68. Reading either through an integer field would give its bit
    // pattern and not its value.
    float fGain;
    float fExposureTime;
    uint32_t nAverageBrightness;
    // Red, green and blue have equal widths and no assertion of their own, so their order must be
    // kept by hand: swapping two of them still compiles but exchanges the values.
    uint32_t nRed;
    uint32_t nGreen;
    uint32_t nBlue;
    uint32_t nFrameCounter;
    uint32_t nTriggerIndex;
    uint32_t nInput;
    uint32_t nOutput;
    // The four 16-bit fields fill bytes 104 to 111 and hold at most 65535 each. Larger values need
    // a check before they are narrowed to this width.
    uint16_t nOffsetX;
    uint16_t nOffsetY;
    uint16_t nChunkWidth;
    uint16_t nChunkHeight;
    uint32_t nLostPacket;
    uint32_t nChunkCount;
    // Copying the pointer does not prolong the life of the table. Whatever is needed later has to
    // be copied out before the frame goes back through ZT_GEV_FreeImageBufferEx.
    ZT_TS_CHUNK_DATA_INFO* pChunkList;  // the library's table, valid while the frame is lent
    // ZT_GEV_RegisterBufferEx and ZT_GEV_RegisterBufferEx2 take a uint64_t of the same name along
    // with a buffer.
    uint64_t nUserValue;
    uint32_t nIncomplete;  // 1: packets were missing after every resend
    uint32_t nPayloadType;
    // Bytes 144 to 271. They belong to the library, so they must be present in the record but are
    // neither read nor reused for fields of our own.
    uint8_t nLibReserved2[128];
} ZT_GEV_FRAME_INFO;

// ZT_GEV_GetImageBufferEx takes the record as void*, so the compiler cannot tell when a wrong type
// is passed. The fixed size guards the memory that the library writes.
ZT_GEV_STATIC_ASSERT(sizeof(ZT_GEV_FRAME_INFO) == 272, "frame record size");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_FRAME_INFO, nPixelFormat) == 8, "frame pixel format");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_FRAME_INFO, nFrameNum) == 16, "frame number");
// Checking the high half is enough to notice a swap with the low half, since it would then sit at
// 28.
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_FRAME_INFO, nDevTimeStampHigh) == 24, "frame device time");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_FRAME_INFO, nHostTimeStamp) == 32, "frame host time");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_FRAME_INFO, nFrameLen) == 48, "frame length");
// Four 32-bit fields follow nFrameLen's start at 48, including nFrameLen itself: 48 + 16 = 64.
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_FRAME_INFO, fGain) == 64, "frame gain");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_FRAME_INFO, nAverageBrightness) == 72, "frame brightness");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_FRAME_INFO, nFrameCounter) == 88, "frame counter");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_FRAME_INFO, nOutput) == 100, "frame output");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_FRAME_INFO, nOffsetX) == 104, "frame offset x");
// Together with the check on nOffsetX this fixes the 16-bit group. If one of the middle fields
// were widened to 32 bits, nChunkHeight would leave 110.
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_FRAME_INFO, nChunkHeight) == 110, "frame chunk height");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_FRAME_INFO, nLostPacket) == 112, "frame lost packets");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_FRAME_INFO, nChunkCount) == 116, "frame chunk count");
// 120 is a multiple of 8, so a 64-bit pointer needs no padding in front of it, and nUserValue
// follows at 128.
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_FRAME_INFO, pChunkList) == 120, "frame chunk table");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_FRAME_INFO, nUserValue) == 128, "frame user value");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_GEV_FRAME_INFO, nIncomplete) == 136, "frame incomplete");
// This record is declared in an included header and can change without an edit here. Its size is
// the step through pChunkList: entry 2 starts 96 bytes into the table.
ZT_GEV_STATIC_ASSERT(sizeof(ZT_TS_CHUNK_DATA_INFO) == 48, "chunk record size");
ZT_GEV_STATIC_ASSERT(offsetof(ZT_TS_CHUNK_DATA_INFO, nChunkID) == 8, "chunk id");

// Action-command and event-registration records are opaque here: the device and event objects
// fill and read them.

// clang-format off
#define ZT_GEV_ENTRY_TABLE(WRAP, NOWRAP, EX, CUSTOM) \
    /* A library without its version entry reports 0: older than any accepted version. */ \
    WRAP(ZT_GEV_GetSDKVersion, uint32_t, (), (), 0u) \
    WRAP(ZT_GEV_GetDriverVersion, uint32_t, (), (), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_CreateNetObject, void*, (), (), nullptr) \
    WRAP(ZT_GEV_DestroyNetObject, uint32_t, (void* pNetObject), (pNetObject), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_EnumDevice, uint32_t, (void* pNetObject, uint32_t* pFoundNum, ZT_GEV_ENUM_DEVICE_INFO* pDevices, uint32_t nCapacity, uint32_t nDiscoveryMode, uint32_t nLayerSelector), (pNetObject, pFoundNum, pDevices, nCapacity, nDiscoveryMode, nLayerSelector), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetEnumDevTimeout, uint32_t, (uint32_t nTimeoutMs), (nTimeoutMs), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_GetDeviceInfo, uint32_t, (void* pNetObject, uint32_t nCurrentIp, ZT_GEV_ENUM_DEVICE_INFO* pInfo), (pNetObject, nCurrentIp, pInfo), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_ForceIp, uint32_t, (void* hHandle, uint16_t nMacHigh, uint32_t nMacLow, uint32_t nIp, uint32_t nSubnetMask, uint32_t nGateway, uint32_t nNetExport, uint32_t nCurrentIp), (hHandle, nMacHigh, nMacLow, nIp, nSubnetMask, nGateway, nNetExport, nCurrentIp), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetIpConfig, uint32_t, (void* hHandle, uint32_t nType, ZT_GEV_CONNECT_INFO* pConnect), (hHandle, nType, pConnect), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_CreateHandle, uint32_t, (void** phHandle, uint32_t nLogSwitch, const char* pDeviceKey), (phHandle, nLogSwitch, pDeviceKey), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_DestroyHandle, uint32_t, (void* hHandle), (hHandle), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_ConnectDevice, uint32_t, (void* hHandle, ZT_GEV_CONNECT_INFO* pConnect, uint32_t nAccessMode, uint16_t nSwitchoverKey), (hHandle, pConnect, nAccessMode, nSwitchoverKey), ZT_E_NOT_LOADED) \
    NOWRAP(ZT_GEV_DisConnectDevice, uint32_t, (void* hHandle)) \
    WRAP(ZT_GEV_IsDeviceConnected, bool, (void* hHandle), (hHandle), false) \
    WRAP(ZT_GEV_StartAcquisition, uint32_t, (void* hHandle, ZT_GEV_STREAM_PARAM* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_StopAcquisition, uint32_t, (void* hHandle), (hHandle), ZT_E_NOT_LOADED) \
    NOWRAP(ZT_GEV_GetGenICamZip, uint32_t, (void* hHandle, void* pBuffer, uint32_t nBufferSize, uint32_t* pLength)) \
    NOWRAP(ZT_GEV_GetGenICamXML, uint32_t, (void* hHandle, void* pBuffer, uint32_t nBufferSize, uint32_t* pLength)) \
    WRAP(ZT_GEV_ReadReg, uint32_t, (void* hHandle, void* pBuffer, uint64_t nAddress, uint64_t nLength), (hHandle, pBuffer, nAddress, nLength), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_WriteReg, uint32_t, (void* hHandle, const void* pBuffer, uint64_t nAddress, uint64_t nLength), (hHandle, pBuffer, nAddress, nLength), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_ReadMem, uint32_t, (void* hHandle, void* pBuffer, uint64_t nAddress, uint64_t nLength), (hHandle, pBuffer, nAddress, nLength), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_WriteMem, uint32_t, (void* hHandle, const void* pBuffer, uint64_t nAddress, uint64_t nLength), (hHandle, pBuffer, nAddress, nLength), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_GetNetTransInfo, uint32_t, (void* hHandle, ZT_GEV_TRANSFER_STATISTICS* pStatistics), (hHandle, pStatistics), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_LocalUpgrade, uint32_t, (void* hHandle, const char* pFilePath), (hHandle, pFilePath), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_GetUpgradeProcess, uint32_t, (void* hHandle, uint32_t* pProgress), (hHandle, pProgress), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_RegisterExceptionCallBack, uint32_t, (void* hHandle, ZT_SIB_EXCEPTION_CB pCallback, void* pUser), (hHandle, pCallback, pUser), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_RegisterStreamExceptionCallBack, uint32_t, (void* hHandle, uint32_t nChannel, ZT_SIB_STREAM_EXCEPTION_CB pCallback, void* pUser), (hHandle, nChannel, pCallback, pUser), ZT_E_NOT_LOADED) \
    NOWRAP(ZT_GEV_RegisterStreamEventCallbackEx, uint32_t, (void* hHandle, uint32_t nChannel, ZT_SIB_EVENT_CB pCallback, void* pUser)) \
    NOWRAP(ZT_GEV_RegisterEventCallBack, uint32_t, (void* hHandle, const char* pEventName, ZT_SIB_EVENT_CB pCallback, void* pUser)) \
    NOWRAP(ZT_GEV_RegisterEventCallBackJava, uint32_t, (void* hHandle, const char* pEventName, ZT_SIB_EVENT_JAVA_CB pCallback, void* pUser)) \
    WRAP(ZT_GEV_RegisterLeaderEventCallBack, uint32_t, (void* hHandle, ZT_SIB_LEADER_EVENT_CB pCallback, void* pUser), (hHandle, pCallback, pUser), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_RegisterAllEventCallBack, uint32_t, (void* hHandle, ZT_SIB_EVENT_CB pCallback, void* pUser, void* pEventList), (hHandle, pCallback, pUser, pEventList), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_RegisterAllEventCallBackJava, uint32_t, (void* hHandle, ZT_SIB_EVENT_JAVA_CB pCallback, void* pUser, void* pEventList), (hHandle, pCallback, pUser, pEventList), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_JavaAttachDetach, uint32_t, (void* pAttach, void* pDetach, void* pContext), (pAttach, pDetach, pContext), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_GetOptimalPacketSize, int32_t, (void* hHandle, int64_t nMaximum, int64_t nIncrement, int64_t nMinimum), (hHandle, nMaximum, nIncrement, nMinimum), static_cast<int32_t>(ZT_E_NOT_LOADED)) \
    WRAP(ZT_GEV_SetNetTransMode, uint32_t, (void* hHandle, uint32_t nMode), (hHandle, nMode), ZT_E_NOT_LOADED) \
    NOWRAP(ZT_GEV_GetNetTransMode, uint32_t, (void* hHandle, uint32_t* pMode)) \
    WRAP(ZT_GEV_IsDeviceAccessible, uint32_t, (uint32_t nNetExport, uint32_t nDeviceIp, uint32_t nAccessMode), (nNetExport, nDeviceIp, nAccessMode), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_GetMulticastStatus, uint32_t, (uint32_t nNetExport, uint32_t nDeviceIp, uint32_t* pMulticastIp, uint32_t* pMulticastPort, bool* pStatus), (nNetExport, nDeviceIp, pMulticastIp, pMulticastPort, pStatus), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetGigELogPath, uint32_t, (const char* pLogPath), (pLogPath), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetLogDebugLevel, uint32_t, (uint32_t nLevel), (nLevel), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_IsDriverWorking, uint32_t, (void* hHandle), (hHandle), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetThrowAbnormalImage, uint32_t, (void* hHandle, uint32_t nSwitch), (hHandle, nSwitch), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetImageNodeNum, uint32_t, (void* hHandle, uint32_t nNum), (hHandle, nNum), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetGrabStrategy, uint32_t, (void* hHandle, uint32_t nStrategy), (hHandle, nStrategy), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_GetGrabStrategy, uint32_t, (void* hHandle, uint32_t* pStrategy), (hHandle, pStrategy), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetOutputQueueSize, uint32_t, (void* hHandle, uint32_t nSize), (hHandle, nSize), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetControlPort, uint32_t, (void* hHandle, uint16_t nPort), (hHandle, nPort), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetGvcpTimeout, uint32_t, (void* hHandle, uint32_t nTimeoutMs), (hHandle, nTimeoutMs), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetAcquisitionDriveMode, uint32_t, (void* hHandle, uint8_t nSwitch), (hHandle, nSwitch), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_GetGvcpTimeout, uint32_t, (void* hHandle, uint32_t* pTimeoutMs), (hHandle, pTimeoutMs), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetRetryGvcpTimes, uint32_t, (void* hHandle, uint32_t nTimes), (hHandle, nTimes), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_GetRetryGvcpTimes, uint32_t, (void* hHandle, uint32_t* pTimes), (hHandle, pTimes), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetResendEnable, uint32_t, (void* hHandle, uint32_t nEnable, uint32_t nMaxPercent, uint32_t nTimeoutMs), (hHandle, nEnable, nMaxPercent, nTimeoutMs), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetGvspTimeout, uint32_t, (void* hHandle, uint32_t nTimeoutMs), (hHandle, nTimeoutMs), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_GetGvspTimeout, uint32_t, (void* hHandle, uint32_t* pTimeoutMs), (hHandle, pTimeoutMs), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_GetValidImageNum, uint32_t, (void* hHandle, uint32_t* pNum), (hHandle, pNum), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetResendMaxRetryTimes, uint32_t, (void* hHandle, uint32_t nTimes), (hHandle, nTimes), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_GetResendMaxRetryTimes, uint32_t, (void* hHandle, uint32_t* pTimes), (hHandle, pTimes), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetResendTimeInterval, uint32_t, (void* hHandle, uint32_t nIntervalMs), (hHandle, nIntervalMs), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_GetResendTimeInterval, uint32_t, (void* hHandle, uint32_t* pIntervalMs), (hHandle, pIntervalMs), ZT_E_NOT_LOADED) \
    NOWRAP(ZT_GEV_GetOneFrameTimeout, uint32_t, (void* hHandle, void* pData, uint32_t nDataSize, void* pFrameInfo, uint32_t nTimeoutMs)) \
    WRAP(ZT_GEV_GetImageBuffer, uint32_t, (void* hHandle, void* pFrameOut, void* pFrameInfo, uint32_t nTimeoutMs), (hHandle, pFrameOut, pFrameInfo, nTimeoutMs), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_FreeImageBuffer, uint32_t, (void* hHandle, void* pFrame), (hHandle, pFrame), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetTransmissionType, uint32_t, (void* hHandle, uint32_t nType, uint32_t nDestIp, uint16_t nDestPort), (hHandle, nType, nDestIp, nDestPort), ZT_E_NOT_LOADED) \
    NOWRAP(ZT_GEV_WaitForImageReady, uint32_t, (void* hHandle, uint32_t nTimeoutMs)) \
    NOWRAP(ZT_GEV_GetImageBufferWithoutWait, uint32_t, (void* hHandle, void* pFrameOut, void* pFrameInfo)) \
    WRAP(ZT_GEV_ClearImageBuffer, uint32_t, (void* hHandle), (hHandle), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_IssueActionCommand, uint32_t, (void* pNetObject, void* pActionInfo, void* pResult), (pNetObject, pActionInfo, pResult), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_SetFastQuit, uint32_t, (void* hHandle, uint32_t nSwitch), (hHandle, nSwitch), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_GetPayloadSize, uint32_t, (void* hHandle, ZT_GEV_STREAM_PARAM* pParam, uint64_t* pPayloadSize, uint32_t* pAlignment), (hHandle, pParam, pPayloadSize, pAlignment), ZT_E_NOT_LOADED) \
    NOWRAP(ZT_GEV_RegisterBuffer, uint32_t, (void* hHandle, void* pBuffer, uint64_t nLength)) \
    WRAP(ZT_GEV_RegisterBufferEx, uint32_t, (void* hHandle, void* pBuffer, uint64_t nLength, uint64_t nUserValue), (hHandle, pBuffer, nLength, nUserValue), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_UnRegisterBuffer, uint32_t, (void* hHandle, void* pBuffer), (hHandle, pBuffer), ZT_E_NOT_LOADED) \
    WRAP(ZT_GEV_GetStreamChannels, uint32_t, (void* hHandle, uint32_t* pChannels), (hHandle, pChannels), ZT_E_NOT_LOADED) \
    EX(ZT_GEV_StartAcquisitionEx, uint32_t, (void* hHandle, uint32_t nChannel, ZT_GEV_STREAM_PARAM* pParam), ZT_GEV_StartAcquisition, (hHandle, nChannel, pParam), (hHandle, pParam)) \
    EX(ZT_GEV_StopAcquisitionEx, uint32_t, (void* hHandle, uint32_t nChannel), ZT_GEV_StopAcquisition, (hHandle, nChannel), (hHandle)) \
    EX(ZT_GEV_SetFastQuitEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t nSwitch), ZT_GEV_SetFastQuit, (hHandle, nChannel, nSwitch), (hHandle, nSwitch)) \
    EX(ZT_GEV_GetNetTransInfoEx, uint32_t, (void* hHandle, uint32_t nChannel, ZT_GEV_TRANSFER_STATISTICS* pStatistics), ZT_GEV_GetNetTransInfo, (hHandle, nChannel, pStatistics), (hHandle, pStatistics)) \
    EX(ZT_GEV_GetOptimalPacketSizeEx, int32_t, (void* hHandle, uint32_t nChannel, int64_t nMaximum, int64_t nIncrement, int64_t nMinimum), ZT_GEV_GetOptimalPacketSize, (hHandle, nChannel, nMaximum, nIncrement, nMinimum), (hHandle, nMaximum, nIncrement, nMinimum)) \
    EX(ZT_GEV_SetNetTransModeEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t nMode), ZT_GEV_SetNetTransMode, (hHandle, nChannel, nMode), (hHandle, nMode)) \
    NOWRAP(ZT_GEV_GetNetTransModeEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t* pMode)) \
    NOWRAP(ZT_GEV_GetMulticastStatusEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t* pMulticastIp, uint32_t* pMulticastPort, bool* pStatus)) \
    NOWRAP(ZT_GEV_IsDriverWorkingEx, uint32_t, (void* hHandle, uint32_t nChannel)) \
    NOWRAP(ZT_GEV_SetThrowAbnormalImageEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t nSwitch)) \
    EX(ZT_GEV_SetImageNodeNumEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t nNum), ZT_GEV_SetImageNodeNum, (hHandle, nChannel, nNum), (hHandle, nNum)) \
    EX(ZT_GEV_SetGrabStrategyEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t nStrategy), ZT_GEV_SetGrabStrategy, (hHandle, nChannel, nStrategy), (hHandle, nStrategy)) \
    EX(ZT_GEV_GetGrabStrategyEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t* pStrategy), ZT_GEV_GetGrabStrategy, (hHandle, nChannel, pStrategy), (hHandle, pStrategy)) \
    EX(ZT_GEV_SetOutputQueueSizeEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t nSize), ZT_GEV_SetOutputQueueSize, (hHandle, nChannel, nSize), (hHandle, nSize)) \
    EX(ZT_GEV_SetResendEnableEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t nEnable, uint32_t nMaxPercent, uint32_t nTimeoutMs), ZT_GEV_SetResendEnable, (hHandle, nChannel, nEnable, nMaxPercent, nTimeoutMs), (hHandle, nEnable, nMaxPercent, nTimeoutMs)) \
    EX(ZT_GEV_SetGvspTimeoutEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t nTimeoutMs), ZT_GEV_SetGvspTimeout, (hHandle, nChannel, nTimeoutMs), (hHandle, nTimeoutMs)) \
    EX(ZT_GEV_GetGvspTimeoutEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t* pTimeoutMs), ZT_GEV_GetGvspTimeout, (hHandle, nChannel, pTimeoutMs), (hHandle, pTimeoutMs)) \
    EX(ZT_GEV_GetValidImageNumEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t* pNum), ZT_GEV_GetValidImageNum, (hHandle, nChannel, pNum), (hHandle, pNum)) \
    EX(ZT_GEV_SetResendMaxRetryTimesEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t nTimes), ZT_GEV_SetResendMaxRetryTimes, (hHandle, nChannel, nTimes), (hHandle, nTimes)) \
    EX(ZT_GEV_GetResendMaxRetryTimesEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t* pTimes), ZT_GEV_GetResendMaxRetryTimes, (hHandle, nChannel, pTimes), (hHandle, pTimes)) \
    EX(ZT_GEV_SetResendTimeIntervalEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t nIntervalMs), ZT_GEV_SetResendTimeInterval, (hHandle, nChannel, nIntervalMs), (hHandle, nIntervalMs)) \
    EX(ZT_GEV_GetResendTimeIntervalEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t* pIntervalMs), ZT_GEV_GetResendTimeInterval, (hHandle, nChannel, pIntervalMs), (hHandle, pIntervalMs)) \
    EX(ZT_GEV_SetTransmissionTypeEx, uint32_t, (void* hHandle, uint32_t nChannel, uint32_t nType, uint32_t nDestIp, uint16_t nDestPort), ZT_GEV_SetTransmissionType, (hHandle, nChannel, nType, nDestIp, nDestPort), (hHandle, nType, nDestIp, nDestPort)) \
    EX(ZT_GEV_ClearImageBufferEx, uint32_t, (void* hHandle, uint32_t nChannel), ZT_GEV_ClearImageBuffer, (hHandle, nChannel), (hHandle)) \
    EX(ZT_GEV_GetImageBufferEx, uint32_t, (void* hHandle, uint32_t nChannel, void* pFrameOut, void* pFrameInfo, uint32_t nTimeoutMs), ZT_GEV_GetImageBuffer, (hHandle, nChannel, pFrameOut, pFrameInfo, nTimeoutMs), (hHandle, pFrameOut, pFrameInfo, nTimeoutMs)) \
    EX(ZT_GEV_FreeImageBufferEx, uint32_t, (void* hHandle, uint32_t nChannel, void* pFrame), ZT_GEV_FreeImageBuffer, (hHandle, nChannel, pFrame), (hHandle, pFrame)) \
    EX(ZT_GEV_RegisterBufferEx2, uint32_t, (void* hHandle, uint32_t nChannel, void* pBuffer, uint64_t nLength, uint64_t nUserValue), ZT_GEV_RegisterBufferEx, (hHandle, nChannel, pBuffer, nLength, nUserValue), (hHandle, pBuffer, nLength, nUserValue)) \
    EX(ZT_GEV_UnRegisterBufferEx, uint32_t, (void* hHandle, uint32_t nChannel, void* pBuffer), ZT_GEV_UnRegisterBuffer, (hHandle, nChannel, pBuffer), (hHandle, pBuffer)) \
    EX(ZT_GEV_GetPayloadSizeEx, uint32_t, (void* hHandle, uint32_t nChannel, ZT_GEV_STREAM_PARAM* pParam, uint64_t* pPayloadSize, uint32_t* pAlignment), ZT_GEV_GetPayloadSize, (hHandle, nChannel, pParam, pPayloadSize, pAlignment), (hHandle, pParam, pPayloadSize, pAlignment))
// clang-format on
