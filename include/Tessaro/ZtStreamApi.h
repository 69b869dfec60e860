/* Acquisition on a device handle (its stream channel 0) or on a stream handle from
 * ZT_TS_GetStreamHandle (one channel of its own): start and stop, frames by copy, by lent
 * buffer or by callback, stream settings, and the device's channels. A null handle answers
 * ZT_E_HANDLE and a missing required pointer ZT_E_INVALID_PARAM before anything else. Calls
 * marked "device only" refuse a stream handle; the others take either. */
#ifndef TESSARO_ZT_STREAM_API_H
#define TESSARO_ZT_STREAM_API_H

#include <stdint.h>

#include "ZtExport.h"
#include "ZtFrameInfo.h"
#include "ZtStreamCallbacks.h"

ZT_BEGIN_C

/* Grab strategies of ZT_TS_SetGrabStrategy. */
#define ZT_GRAB_STRATEGY_ONE_BY_ONE 0u
#define ZT_GRAB_STRATEGY_LATEST_IMAGES 1u
#define ZT_GRAB_STRATEGY_LATEST_IMAGE_ONLY 2u
#define ZT_GRAB_STRATEGY_UPCOMING_IMAGE 3u

/* Timeout of ZT_TS_GetOneFrameTimeout that never ends. */
#define ZT_TIMEOUT_INFINITE 0xFFFFFFFFu

/* ---- start and stop (device only) ---- */
/* Also the camera's AcquisitionStart / AcquisitionStop. */
ZT_API uint32_t ZT_TS_StartGrabbing(void* hHandle);
ZT_API uint32_t ZT_TS_StopGrabbing(void* hHandle);
/* nAcquisition 0: the stream alone, without the camera's command. */
ZT_API uint32_t ZT_TS_StartGrabbingEx(void* hHandle, uint32_t nAcquisition);
ZT_API uint32_t ZT_TS_StopGrabbingEx(void* hHandle, uint32_t nAcquisition);

/* ---- callbacks; a null callback clears ---- */
ZT_API uint32_t ZT_TS_RegisterImageCallBackEx(void* hHandle, ImageCallBackEx cbOutput, void* pUser);
/* bAutoFree 0: each frame stays lent until ZT_TS_FreeImageBuffer. */
ZT_API uint32_t ZT_TS_RegisterImageCallBackEx2(void* hHandle, ImageCallBackEx2 cbOutput,
                                               void* pUser, uint8_t bAutoFree);
/* Device only. */
ZT_API uint32_t ZT_TS_RegisterImageCallBackExJava(void* hHandle, ImageCallBackExJava cbOutput,
                                                  void* pUser);
ZT_API uint32_t ZT_TS_RegisterImageCallBack(void* hHandle, ImageCallBack cbOutput, void* pUser);
ZT_API uint32_t ZT_TS_RegisterImageCallBackForRGB(void* hHandle, ImageCallBackForRGB cbOutput,
                                                  void* pUser);
ZT_API uint32_t ZT_TS_RegisterImageCallBackForBGR(void* hHandle, ImageCallBackForBGR cbOutput,
                                                  void* pUser);
ZT_API uint32_t ZT_TS_RegisterStreamExceptionCallBack(void* hHandle,
                                                      StreamExceptionCallBack cbException,
                                                      void* pUser);

/* ---- frames ---- */
/* The buffer stays the stream's until ZT_TS_FreeImageBuffer gives the record back. */
ZT_API uint32_t ZT_TS_GetImageBuffer(void* hHandle, ZT_TS_FRAME_OUT* pstFrame, uint32_t nMsec);
ZT_API uint32_t ZT_TS_FreeImageBuffer(void* hHandle, ZT_TS_FRAME_OUT* pstFrame);
ZT_API uint32_t ZT_TS_GetOneFrameTimeout(void* hHandle, uint8_t* pData, uint32_t nDataSize,
                                         ZT_TS_FRAME_INFO* pstFrameInfo, uint32_t nMsec);
/* Device only: waits without limit. */
ZT_API uint32_t ZT_TS_GetOneFrameEx(void* hHandle, uint8_t* pData, uint32_t nDataSize,
                                    ZT_TS_FRAME_INFO* pstFrameInfo);
/* Device only: waits 10 ms. */
ZT_API uint32_t ZT_TS_GetOneFrame(void* hHandle, uint8_t* pData, uint32_t nDataSize,
                                  ZT_TS_FRAME_INFO_OBSOLETE* pstFrameInfo);
/* Device only: the frame converted to RGB8 or BGR8. */
ZT_API uint32_t ZT_TS_GetImageForRGB(void* hHandle, uint8_t* pData, uint32_t nDataSize,
                                     ZT_TS_FRAME_INFO* pstFrameInfo, uint32_t nMsec);
ZT_API uint32_t ZT_TS_GetImageForBGR(void* hHandle, uint8_t* pData, uint32_t nDataSize,
                                     ZT_TS_FRAME_INFO* pstFrameInfo, uint32_t nMsec);
ZT_API uint32_t ZT_TS_ClearImageBuffer(void* hHandle);
ZT_API uint32_t ZT_TS_GetValidImageNum(void* hHandle, uint32_t* pnValidImageNum);

/* ---- stream settings ---- */
ZT_API uint32_t ZT_TS_SetImageNodeNum(void* hHandle, uint32_t nNum);
/* ZT_GRAB_STRATEGY_*. */
ZT_API uint32_t ZT_TS_SetGrabStrategy(void* hHandle, uint32_t enGrabStrategy);
ZT_API uint32_t ZT_TS_SetOutputQueueSize(void* hHandle, uint32_t nOutputQueueSize);
ZT_API uint32_t ZT_TS_GetPayloadSize(void* hHandle, uint64_t* pnPayloadSize, uint32_t* pnAlignment);
/* Frames land in the caller's buffers; nUserValue of their frame records carries pUser. */
ZT_API uint32_t ZT_TS_RegisterBuffer(void* hHandle, void* pBuffer, uint64_t nBufLen, void* pUser);
ZT_API uint32_t ZT_TS_UnRegisterBuffer(void* hHandle, void* pBuffer);

/* ---- channels (device only) ---- */
ZT_API uint32_t ZT_TS_GetStreamChannelNum(void* hHandle, uint32_t* pnStreamChannelNum);
/* The stream handle of one channel, valid until the device handle is destroyed. */
ZT_API uint32_t ZT_TS_GetStreamHandle(void* hHandle, uint32_t nChannelIndex, void** phStream);
/* Bit n of nChannelMask starts channel n; on failure *pnFailedChannel names the channel. */
ZT_API uint32_t ZT_TS_StartMultiGrabbing(void* hHandle, uint32_t nChannelMask,
                                         uint32_t* pnFailedChannel);
ZT_API uint32_t ZT_TS_StopMultiGrabbing(void* hHandle);

ZT_END_C

#endif
