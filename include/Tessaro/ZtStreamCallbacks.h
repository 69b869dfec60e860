/* Callbacks through which frames and stream exceptions reach the caller. Each gets back the
 * user pointer given at registration; registering null clears the registration. */
#ifndef TESSARO_ZT_STREAM_CALLBACKS_H
#define TESSARO_ZT_STREAM_CALLBACKS_H

#include <stdbool.h>
#include <stdint.h>

#include "ZtFrameInfo.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ImageCallBackEx)(uint8_t* pData, ZT_TS_FRAME_INFO* pFrameInfo, void* pUser);
/* bAutoFree false: the frame stays lent until ZT_TS_FreeImageBuffer returns it. */
typedef void (*ImageCallBackEx2)(ZT_TS_FRAME_OUT* pFrame, void* pUser, bool bAutoFree);
/* pEnv: what the registered Java attach function returned on the receive thread. */
typedef void (*ImageCallBackExJava)(uint8_t* pData, ZT_TS_FRAME_INFO* pFrameInfo, void* pEnv,
                                    void* pUser);
typedef void (*ImageCallBack)(uint8_t* pData, ZT_TS_FRAME_INFO_OBSOLETE* pFrameInfo, void* pUser);
/* Frames converted to RGB8 or BGR8. */
typedef void (*ImageCallBackForRGB)(uint8_t* pData, ZT_TS_FRAME_INFO* pFrameInfo, void* pUser);
typedef void (*ImageCallBackForBGR)(uint8_t* pData, ZT_TS_FRAME_INFO* pFrameInfo, void* pUser);
typedef void (*StreamExceptionCallBack)(ZT_TS_STREAM_EXCEPTION_INFO* pInfo, void* pUser);

#ifdef __cplusplus
}
#endif

#endif
