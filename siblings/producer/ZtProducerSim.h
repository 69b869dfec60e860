/* Extra entries of the GenTL producer stand-ins through which tests add, script and inspect
 * the simulated cameras. The library never calls them. Statuses are those of
 * Tessaro/ZtErrorCode.h. Compiles as C. */
#ifndef ZT_PRODUCER_SIM_H
#define ZT_PRODUCER_SIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exception codes a data stream hands to its exception callback (first u32 of the record). */
#define ZTSIM_STREAM_EXCEPTION_INCOMPLETE_FRAME 0x4002u /* truncated or larger than the buffer */
#define ZTSIM_STREAM_EXCEPTION_DEVICE_LOST 0x4003u      /* the camera stopped answering */

/* Interface events (the EventID of the interface description's event ports). */
#define ZTSIM_IF_EVENT_DEVICE_ARRIVAL 0x1001u
#define ZTSIM_IF_EVENT_DEVICE_REMOVAL 0x1002u
#define ZTSIM_IF_EVENT_TEST 0x1003u

/* Record of the stream exception callback. */
typedef struct ZTSIM_STREAM_EXCEPTION {
    uint32_t nCode;
    uint32_t nReserved;
    uint64_t nFrameId; /* frame concerned, 0 when none */
} ZTSIM_STREAM_EXCEPTION;

/* Camera settings for ZTSIM_GenTL_AddCamera; empty texts and zero sizes take defaults. */
typedef struct ZTSIM_CAMERA_CONFIG {
    char chSerialNumber[16];
    char chModelName[32];
    uint32_t nSensorWidth;  /* multiple of 4 */
    uint32_t nSensorHeight; /* even */
    uint32_t nPlainXml;     /* 1: the port URL names the plain description, 0: the zipped one */
    uint32_t nReserved;
} ZTSIM_CAMERA_CONFIG;

/* Back to the built-in interfaces and cameras; refused (ZT_E_BAD_STATE) while the system
 * module is open. */
uint32_t ZTSIM_GenTL_Reset(void);
uint32_t ZTSIM_GenTL_GetInterfaceCount(uint32_t* pCount);
uint32_t ZTSIM_GenTL_GetCameraCount(uint32_t nIfIndex, uint32_t* pCount);
/* A new interface with a TL type name ("GEV", "VIRGEV", "VIRTLCL", ...). */
uint32_t ZTSIM_GenTL_AddInterface(const char* pTLType, uint32_t* pIfIndex);
uint32_t ZTSIM_GenTL_AddCamera(uint32_t nIfIndex, const ZTSIM_CAMERA_CONFIG* pConfig,
                               uint32_t* pCamIndex);
/* The simulated camera (a simcam::Camera*), for fault injection and inspection; null when
 * there is none. It lives until ZTSIM_GenTL_Reset. */
void* ZTSIM_GenTL_GetCamera(uint32_t nIfIndex, uint32_t nCamIndex);
/* Plugs a camera in or out: an unplugged camera leaves the next device list and stops
 * answering (ZT_E_COMM). The interface sends its arrival or removal event. */
uint32_t ZTSIM_GenTL_SetCameraPresent(uint32_t nIfIndex, uint32_t nCamIndex, uint32_t bPresent);
uint32_t ZTSIM_GenTL_SetInterfacePresent(uint32_t nIfIndex, uint32_t bPresent);
/* DEVICE_ACCESS_STATUS the camera reports while this process has not opened it (0: readable
 * and writable). BUSY or NOACCESS refuse every open, READONLY all but read-only opens. */
uint32_t ZTSIM_GenTL_SetAccessStatus(uint32_t nIfIndex, uint32_t nCamIndex, int32_t nStatus);
/* Interface information values of the custom commands 1002, 1003, 1004 and 1009. */
uint32_t ZTSIM_GenTL_SetInterfaceInfo(uint32_t nIfIndex, int32_t nInfoCmd, uint32_t nValue);
/* Sends an interface event: ZT_E_BAD_STATE while its notification is off (abnormal ids,
 * bit 7 set, always go out). */
uint32_t ZTSIM_GenTL_EmitInterfaceEvent(uint32_t nIfIndex, uint64_t nEventId);
/* Calls the exception callback of the camera's open data stream with this code. */
uint32_t ZTSIM_GenTL_RaiseStreamException(uint32_t nIfIndex, uint32_t nCamIndex, uint32_t nCode);
/* After nSkip further successful calls of the named GenTL entry, its next nCount calls
 * (0: all) return nGCError (any nonzero value, standard or not). A null name clears every
 * fault and delay. */
uint32_t ZTSIM_GenTL_FailCall(const char* pFunction, int32_t nGCError, uint32_t nSkip,
                              uint32_t nCount);
/* As FailCall, but only the calls made on the calling thread count and fail: the library's
 * own threads (a feature record, a heartbeat) pass untouched. Cleared as FailCall clears. */
uint32_t ZTSIM_GenTL_FailCallOnThisThread(const char* pFunction, int32_t nGCError, uint32_t nSkip,
                                          uint32_t nCount);
/* The next nCount (0: all) queries of one information command through the named entry
 * (TLGetInterfaceInfo, IFGetDeviceInfo, DSGetInfo, DSGetBufferInfo) return nGCError. */
uint32_t ZTSIM_GenTL_FailInfo(const char* pFunction, int32_t nInfoCmd, int32_t nGCError,
                              uint32_t nCount);
/* Every call of the named entry waits nDelayMs (at most 10 s; 0 clears) before it answers.
 * No producer lock is held meanwhile. A null name clears every delay. */
uint32_t ZTSIM_GenTL_SetCallDelay(const char* pFunction, uint32_t nDelayMs);
/* Calls of the named entry since the producer was loaded or last reset, failed ones too.
 * "EventGetData:waiting" and "FrameDelay:waiting" instead give how many callers of
 * EventGetData, and stream workers in a scripted frame delay, wait right now. */
uint32_t ZTSIM_GenTL_GetCallCount(const char* pFunction, uint64_t* pCount);

/* Frame scripting of a camera's data stream; each applies from the next frame on.
 * SetFrameDelay: every frame waits nDelayMs (at most 10 s) before it goes into a buffer.
 * DropFrames: the next nCount frames are lost (counted as lost, no buffer used).
 * TruncateFrames: the next nCount frames keep only their first nKeepBytes bytes.
 * SetSubImages: every buffer reports its frame as nCount stacked sub-images of equal height
 * (buffer information 1003 and 1004); 0 or 1: none. */
uint32_t ZTSIM_GenTL_SetFrameDelay(uint32_t nIfIndex, uint32_t nCamIndex, uint32_t nDelayMs);
uint32_t ZTSIM_GenTL_DropFrames(uint32_t nIfIndex, uint32_t nCamIndex, uint32_t nCount);
uint32_t ZTSIM_GenTL_TruncateFrames(uint32_t nIfIndex, uint32_t nCamIndex, uint32_t nCount,
                                    uint32_t nKeepBytes);
uint32_t ZTSIM_GenTL_SetSubImages(uint32_t nIfIndex, uint32_t nCamIndex, uint32_t nCount);
/* bOn: frames are delivered without pixels (sizes, ids and time stamps only) as fast as
 * buffers are queued, whether or not the camera acquires; for measuring the consumer. */
uint32_t ZTSIM_GenTL_SetNoImageContent(uint32_t nIfIndex, uint32_t nCamIndex, uint32_t bOn);
/* The camera's remote port names pUrl as its one description URL (null or empty: the
 * built-in "local:" URL) and serves nSize bytes of pData at the description address instead
 * of the built-in description (null or 0: the built-in one). */
uint32_t ZTSIM_GenTL_SetDescription(uint32_t nIfIndex, uint32_t nCamIndex, const char* pUrl,
                                    const void* pData, uint32_t nSize);

#ifdef __cplusplus
}
#endif

#endif
