/* GigE Vision transport calls: IP configuration, stream transmission type and packet size,
 * control and stream channel timing, packet resend, transfer statistics, the local control
 * port, action commands and the multicast state. The stream-channel settings take a device
 * handle (stream channel 0) or a stream handle (that stream's channel). A null handle
 * answers ZT_E_HANDLE and a missing required pointer ZT_E_INVALID_PARAM before anything else;
 * a handle of another transport ZT_E_NOT_SUPPORTED. */
#ifndef TESSARO_ZT_GIGE_API_H
#define TESSARO_ZT_GIGE_API_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "ZtDeviceInfo.h"
#include "ZtExport.h"

ZT_BEGIN_C

/* Stream transmission types. */
#define ZT_GIGE_TRANSTYPE_UNICAST 0u
#define ZT_GIGE_TRANSTYPE_MULTICAST 1u /* nDestIp a group of 224.0.0.0/4, nDestPort its port */

/* Transfer modes of ZT_GIGE_SetNetTransMode. */
#define ZT_GIGE_NET_TRANS_DRIVER 1u
#define ZT_GIGE_NET_TRANS_SOCKET 2u

/* IP configuration types (bits): persistent, DHCP, link-local. */
#define ZT_GIGE_IP_CONFIG_PERSISTENT 1u
#define ZT_GIGE_IP_CONFIG_DHCP 2u
#define ZT_GIGE_IP_CONFIG_LLA 4u

/* Limits of the settings. */
#define ZT_GIGE_MAX_GVCP_TIMEOUT_MS 10000u
#define ZT_GIGE_MAX_GVCP_RETRIES 100u
#define ZT_GIGE_MAX_RESEND_PERCENT 100u

typedef struct _ZT_TS_TRANSMISSION_TYPE_INFO_ {
    uint32_t nTransmissionType;
    uint32_t nDestIp; /* host order */
    uint16_t nDestPort;
    uint16_t nReserved0;
    uint32_t nReserved[8];
} ZT_TS_TRANSMISSION_TYPE_INFO;

/* Statistics of one grabbing stream channel. */
typedef struct _ZT_TS_NET_TRANSFER_INFO_ {
    int64_t nReceiveDataSize;
    uint32_t nLostFrameCount;
    uint32_t nNetRecvFrameCount;
    int64_t nRequestResendPacketCount;
    int64_t nResendPacketCount;
} ZT_TS_NET_TRANSFER_INFO;

/* One action command, sent to every device behind the broadcast (or device) address. */
typedef struct _ZT_TS_ACTION_COMMAND_INFO_ {
    uint32_t nDeviceKey;
    uint32_t nGroupKey;
    uint32_t nGroupMask;
    uint32_t bActionTimeEnable;
    uint64_t nActionTime;
    const char* pBroadcastAddress; /* dotted IPv4 text */
    uint32_t nTimeoutMs;           /* acknowledges are collected this long; 0: 500 ms */
    uint32_t bAckRequired;         /* 0: no acknowledges asked for */
} ZT_TS_ACTION_COMMAND_INFO;

/* One device's acknowledge. */
typedef struct _ZT_TS_ACTION_COMMAND_RESULT_ {
    char strDeviceAddress[16]; /* dotted IPv4 text */
    uint32_t nStatus;          /* the device's answer as a status */
    uint8_t nReserved[16];
} ZT_TS_ACTION_COMMAND_RESULT;

#define ZT_GIGE_MAX_ACTION_RESULTS 256u

/* The caller's list: pResults points to ZT_GIGE_MAX_ACTION_RESULTS entries of the caller's,
 * which receive the acknowledges of this command; nNumResults says how many. */
typedef struct _ZT_TS_ACTION_COMMAND_RESULT_LIST_ {
    uint32_t nNumResults;
    uint32_t nReserved;
    ZT_TS_ACTION_COMMAND_RESULT* pResults;
} ZT_TS_ACTION_COMMAND_RESULT_LIST;

ZT_STATIC_ASSERT(sizeof(ZT_TS_TRANSMISSION_TYPE_INFO) == 44, "transmission type size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_TRANSMISSION_TYPE_INFO, nDestIp) == 4, "transmission destination");
ZT_STATIC_ASSERT(offsetof(ZT_TS_TRANSMISSION_TYPE_INFO, nDestPort) == 8, "transmission port");
ZT_STATIC_ASSERT(sizeof(ZT_TS_NET_TRANSFER_INFO) == 32, "net transfer size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_NET_TRANSFER_INFO, nLostFrameCount) == 8,
                 "net transfer lost frames");
ZT_STATIC_ASSERT(offsetof(ZT_TS_NET_TRANSFER_INFO, nNetRecvFrameCount) == 12,
                 "net transfer frames");
ZT_STATIC_ASSERT(offsetof(ZT_TS_NET_TRANSFER_INFO, nRequestResendPacketCount) == 16,
                 "net transfer resend");
ZT_STATIC_ASSERT(offsetof(ZT_TS_NET_TRANSFER_INFO, nResendPacketCount) == 24,
                 "net transfer resent");
ZT_STATIC_ASSERT(sizeof(ZT_TS_ACTION_COMMAND_INFO) == 40, "action command size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_ACTION_COMMAND_INFO, nActionTime) == 16, "action time");
ZT_STATIC_ASSERT(offsetof(ZT_TS_ACTION_COMMAND_INFO, pBroadcastAddress) == 24, "action address");
ZT_STATIC_ASSERT(sizeof(ZT_TS_ACTION_COMMAND_RESULT) == 36, "action result size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_ACTION_COMMAND_RESULT, nStatus) == 16, "action result status");
ZT_STATIC_ASSERT(sizeof(ZT_TS_ACTION_COMMAND_RESULT_LIST) == 16, "action result list size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_ACTION_COMMAND_RESULT_LIST, pResults) == 8,
                 "action result entries");

/* Discovery settings (no handle). */
ZT_API uint32_t ZT_GIGE_SetEnumDevTimeout(uint32_t nMilTimeout);
ZT_API uint32_t ZT_GIGE_SetDiscoveryMode(uint32_t nMode);

/* IP configuration of a device that is not open; addresses in host order. A forced address
 * is the one the next open connects to. */
ZT_API uint32_t ZT_GIGE_ForceIpEx(void* hHandle, uint32_t nIP, uint32_t nSubNetMask,
                                  uint32_t nDefaultGateWay);
ZT_API uint32_t ZT_GIGE_ForceIp(void* hHandle, uint32_t nIP);
ZT_API uint32_t ZT_GIGE_SetIpConfig(void* hHandle, uint32_t nType);
/* Every enumerated GigE camera that nobody holds gets a free address of its adapter's subnet
 * (never the network, broadcast, adapter's or another camera's address). A mask or gateway of
 * 0 keeps each camera's own. Answers the first failure; the others are still addressed. */
ZT_API uint32_t ZT_GIGE_ForceAllIPAddressesAutomatically(uint32_t nSubNetMask,
                                                         uint32_t nDefaultGateWay);

/* The device's GVCP port for the next open (set before the open). */
ZT_API uint32_t ZT_GIGE_SetControlPort(void* hHandle, uint16_t nPort);
ZT_API uint32_t ZT_GIGE_SetGvcpTimeout(void* hHandle, uint32_t nMillisec);
ZT_API uint32_t ZT_GIGE_GetGvcpTimeout(void* hHandle, uint32_t* pnMillisec);
ZT_API uint32_t ZT_GIGE_SetRetryGvcpTimes(void* hHandle, uint32_t nRetryGvcpTimes);
ZT_API uint32_t ZT_GIGE_GetRetryGvcpTimes(void* hHandle, uint32_t* pnRetryGvcpTimes);

/* Stream channel settings: a device handle or a stream handle. */
ZT_API uint32_t ZT_GIGE_SetNetTransMode(void* hHandle, uint32_t nType);
ZT_API uint32_t ZT_GIGE_GetNetTransInfo(void* hHandle, ZT_TS_NET_TRANSFER_INFO* pstInfo);
ZT_API uint32_t ZT_GIGE_SetGvspTimeout(void* hHandle, uint32_t nMillisec);
ZT_API uint32_t ZT_GIGE_GetGvspTimeout(void* hHandle, uint32_t* pnMillisec);
ZT_API uint32_t ZT_GIGE_SetResend(void* hHandle, uint32_t bEnable, uint32_t nMaxResendPercent,
                                  uint32_t nResendTimeout);
ZT_API uint32_t ZT_GIGE_SetResendMaxRetryTimes(void* hHandle, uint32_t nRetryTimes);
ZT_API uint32_t ZT_GIGE_GetResendMaxRetryTimes(void* hHandle, uint32_t* pnRetryTimes);
ZT_API uint32_t ZT_GIGE_SetResendTimeInterval(void* hHandle, uint32_t nMillisec);
ZT_API uint32_t ZT_GIGE_GetResendTimeInterval(void* hHandle, uint32_t* pnMillisec);
ZT_API uint32_t ZT_GIGE_SetTransmissionType(void* hHandle,
                                            ZT_TS_TRANSMISSION_TYPE_INFO* pstTransmissionType);
/* The largest packet size that reaches this host, written to GevSCPSPacketSize's channel with
 * the channel selector put back. A packet size (positive) or a status (top bit set). */
ZT_API int32_t ZT_TS_GetOptimalPacketSize(void* hHandle);
/* Frames with missing packets: 1 dropped, 0 delivered. */
ZT_API uint32_t ZT_TS_SetThrowAbnormalImage(void* hHandle, uint32_t bThrow);

/* Action commands (no handle); the acknowledges are copied into the caller's list. */
ZT_API uint32_t ZT_GIGE_IssueActionCommand(ZT_TS_ACTION_COMMAND_INFO* pstActionCmdInfo,
                                           ZT_TS_ACTION_COMMAND_RESULT_LIST* pstActionCmdResults);
/* Whether the camera's stream goes to a multicast group (native GigE records only). The
 * record is only read. */
ZT_API uint32_t ZT_GIGE_GetMulticastStatus(const ZT_TS_DEVICE_INFO* pstDevInfo, bool* pbStatus);

ZT_END_C

#endif
