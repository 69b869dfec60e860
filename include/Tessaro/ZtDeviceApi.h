/* Calls on one device handle: open and close, connection, its device record, transfer
 * statistics, firmware upgrade, device memory, the USB3 Vision debug area, the GigE driver
 * state, the frame-grabber board type and the transport-layer proxy. A null handle answers
 * ZT_E_HANDLE and a missing required pointer ZT_E_INVALID_PARAM before anything else. */
#ifndef TESSARO_ZT_DEVICE_API_H
#define TESSARO_ZT_DEVICE_API_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "ZtDeviceInfo.h"
#include "ZtExport.h"
#include "ZtValueRecords.h"

ZT_BEGIN_C

/* Request types of ZT_TS_GetAllMatchInfo. */
#define ZT_MATCH_TYPE_NET_DETECT 1u /* stream statistics into a ZT_TS_NET_DETECT_INFO */
#define ZT_MATCH_TYPE_USB_DETECT 2u /* USB3 transfer statistics, the transport's own record */

/* What to query and where the answer goes: pInfo holds nInfoSize bytes of the caller's. */
typedef struct _ZT_TS_MATCH_INFO_REQUEST_ {
    uint32_t nType;
    uint32_t nReserved0;
    void* pInfo;
    uint32_t nInfoSize;
    uint32_t nReserved1;
} ZT_TS_MATCH_INFO_REQUEST;

/* Statistics of one stream channel since grabbing started. */
typedef struct _ZT_TS_NET_DETECT_INFO_ {
    int64_t nReceiveDataSize;
    int64_t nLostPacketCount;
    uint32_t nLostFrameCount;
    uint32_t nNetRecvFrameCount;
    int64_t nRequestResendPacketCount;
    int64_t nResendPacketCount;
} ZT_TS_NET_DETECT_INFO;

/* USB3 Vision transfer statistics since the stream started (request type 2). */
typedef struct _ZT_TS_USB_DETECT_INFO_ {
    uint64_t nReceivedFrames;   /* frames completed into a buffer */
    uint32_t nLostFrames;       /* gaps in the block ids and frames without a free buffer */
    uint32_t nIncompleteFrames; /* frames that arrived short */
    uint32_t nCurrentSpeed;     /* the link's speed code (4 SuperSpeed) */
    uint32_t nTransferErrors;   /* malformed leaders or trailers */
} ZT_TS_USB_DETECT_INFO;

ZT_STATIC_ASSERT(sizeof(ZT_TS_USB_DETECT_INFO) == 24, "usb detect size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_USB_DETECT_INFO, nLostFrames) == 8, "usb detect lost frames");
ZT_STATIC_ASSERT(offsetof(ZT_TS_USB_DETECT_INFO, nTransferErrors) == 20, "usb detect errors");
ZT_STATIC_ASSERT(sizeof(ZT_TS_MATCH_INFO_REQUEST) == 24, "match request size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_MATCH_INFO_REQUEST, pInfo) == 8, "match request result");
ZT_STATIC_ASSERT(offsetof(ZT_TS_MATCH_INFO_REQUEST, nInfoSize) == 16, "match request result size");
ZT_STATIC_ASSERT(sizeof(ZT_TS_NET_DETECT_INFO) == 40, "net detect size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_NET_DETECT_INFO, nLostPacketCount) == 8, "net detect lost packets");
ZT_STATIC_ASSERT(offsetof(ZT_TS_NET_DETECT_INFO, nLostFrameCount) == 16, "net detect lost frames");
ZT_STATIC_ASSERT(offsetof(ZT_TS_NET_DETECT_INFO, nNetRecvFrameCount) == 20, "net detect frames");
ZT_STATIC_ASSERT(offsetof(ZT_TS_NET_DETECT_INFO, nRequestResendPacketCount) == 24,
                 "net detect resend requests");
ZT_STATIC_ASSERT(offsetof(ZT_TS_NET_DETECT_INFO, nResendPacketCount) == 32, "net detect resent");

ZT_API uint32_t ZT_TS_OpenDevice(void* hHandle, uint32_t nAccessMode, uint16_t nSwitchoverKey);
ZT_API uint32_t ZT_TS_CloseDevice(void* hHandle);
/* Yes or no, not a status: false for a null or unknown handle. */
ZT_API bool ZT_TS_IsDeviceConnected(void* hHandle);
ZT_API uint32_t ZT_TS_GetDeviceInfo(void* hHandle, ZT_TS_DEVICE_INFO* pstDevInfo);
/* A device handle or a stream handle (that channel's statistics); a value that is neither
 * answers ZT_E_NOT_SUPPORTED. */
ZT_API uint32_t ZT_TS_GetAllMatchInfo(void* hHandle, ZT_TS_MATCH_INFO_REQUEST* pstInfo);
ZT_API uint32_t ZT_TS_OpenDeviceForUpgrade(void* hHandle, uint32_t nAccessMode,
                                           uint16_t nSwitchoverKey);
ZT_API uint32_t ZT_TS_LocalUpgrade(void* hHandle, const char* pFilePathName);
ZT_API uint32_t ZT_TS_GetUpgradeProcess(void* hHandle, uint32_t* pnProcess);
/* Device memory through the device's register port. */
ZT_API uint32_t ZT_TS_ReadMemory(void* hHandle, void* pBuffer, int64_t nAddress, int64_t nLength);
ZT_API uint32_t ZT_TS_WriteMemory(void* hHandle, const void* pBuffer, int64_t nAddress,
                                  int64_t nLength);
/* USB3 Vision devices only: the control endpoint's debug area. */
ZT_API uint32_t ZT_TS_ReadDebugInfo(void* hHandle, uint32_t nAddress, void* pBuffer,
                                    uint32_t nLength);
ZT_API uint32_t ZT_TS_WriteDebugInfo(void* hHandle, uint32_t nAddress, const void* pBuffer,
                                     uint32_t nLength);
/* GigE Vision devices only: the filter driver's state (0 while the device is not open). A
 * null or unknown handle answers a status in the same word. */
ZT_API uint32_t ZT_TS_IsDriverWorking(void* hHandle);
/* Devices with stream channels: the Integer node BoardDeviceType. */
ZT_API uint32_t ZT_TS_GetBoardDeviceType(void* hHandle, ZT_TS_INT_VALUE* pstValue);
/* The device's register port object, valid while the handle exists; null on failure. */
ZT_API void* ZT_TS_GetTlProxy(void* hHandle);

ZT_END_C

#endif
