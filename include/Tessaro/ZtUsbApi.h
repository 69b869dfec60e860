/* USB3 Vision transport calls: transfer size and parallel transfers, the event buffer count,
 * the synchronous-control time-out, the extra stream (each frame's first bytes into buffers of
 * their own, lent until freed) and the transport's own stream-exception callback. A null
 * handle answers ZT_E_HANDLE and a missing required pointer ZT_E_INVALID_PARAM before anything
 * else; a handle of another transport ZT_E_NOT_SUPPORTED; a device that is not open (or, for
 * the transfer layout, one whose stream grabs) ZT_E_BAD_STATE. */
#ifndef TESSARO_ZT_USB_API_H
#define TESSARO_ZT_USB_API_H

#include <stdint.h>

#include "ZtExport.h"
#include "ZtFrameInfo.h"

ZT_BEGIN_C

/* The transport's stream exception record: its first u32 is the exception code. */
typedef void (*UsbStreamExceptionCallBack)(uint32_t* pnRecord, void* pUser);

ZT_API uint32_t ZT_USB_SetTransferSize(void* hHandle, uint32_t nTransferSize);
ZT_API uint32_t ZT_USB_GetTransferSize(void* hHandle, uint32_t* pnTransferSize);
ZT_API uint32_t ZT_USB_SetTransferWays(void* hHandle, uint32_t nTransferWays);
ZT_API uint32_t ZT_USB_GetTransferWays(void* hHandle, uint32_t* pnTransferWays);
ZT_API uint32_t ZT_USB_SetEventNodeNum(void* hHandle, uint32_t nEventNodeNum);
ZT_API uint32_t ZT_USB_SetSyncTimeOut(void* hHandle, uint32_t nMills);
ZT_API uint32_t ZT_USB_GetSyncTimeOut(void* hHandle, uint32_t* pnMills);
/* Port 1 with the bytes per frame switches the extra stream on, port 0 off. */
ZT_API uint32_t ZT_USB_SetExStreamConfig(void* hHandle, uint32_t nExPort, uint32_t nPayloadSize);
ZT_API uint32_t ZT_USB_GetImageBuffer(void* hHandle, ZT_TS_FRAME_OUT* pstFrame, uint32_t nMsec);
ZT_API uint32_t ZT_USB_FreeImageBuffer(void* hHandle, ZT_TS_FRAME_OUT* pstFrame);
ZT_API uint32_t ZT_USB_RegisterStreamExceptionCallBack(void* hHandle,
                                                       UsbStreamExceptionCallBack cbException,
                                                       void* pUser);

ZT_END_C

#endif /* TESSARO_ZT_USB_API_H */
