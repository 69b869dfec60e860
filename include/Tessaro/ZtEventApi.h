/* Device events and exceptions, and the camera's serial-port tunnel. Callbacks get back the
 * user pointer given at registration; a null callback cancels the registration. Event
 * callbacks run on the transport's threads; the record is valid for the call only. */
#ifndef TESSARO_ZT_EVENT_API_H
#define TESSARO_ZT_EVENT_API_H

#include <stdint.h>

#include "ZtExport.h"
#include "ZtFrameInfo.h"

ZT_BEGIN_C

/* Device exception code: the connection to the camera was lost. */
#ifndef ZT_DEVICE_EXCEPTION_CONNECTION_LOST
#define ZT_DEVICE_EXCEPTION_CONNECTION_LOST 0x00008001u
#endif

typedef void (*ZtEventCallBack)(ZT_TS_EVENT_INFO* pstEventInfo, void* pUser);
/* pEnv: what the registered Java attach function returned on the delivering thread. */
typedef void (*ZtEventCallBackJava)(ZT_TS_EVENT_INFO* pstEventInfo, void* pEnv, void* pUser);
typedef void (*ZtExceptionCallBack)(uint32_t nMsgType, void* pUser);
typedef void* (*ZtJavaAttachFunc)(void* pContext);
typedef void (*ZtJavaDetachFunc)(void* pContext);

/* On device and interface handles. */
ZT_API uint32_t ZT_TS_RegisterExceptionCallBack(void* hHandle, ZtExceptionCallBack cbException,
                                                void* pUser);
ZT_API uint32_t ZT_TS_RegisterAllEventCallBack(void* hHandle, ZtEventCallBack cbEvent, void* pUser);
ZT_API uint32_t ZT_TS_RegisterEventCallBackEx(void* hHandle, const char* pEventName,
                                              ZtEventCallBack cbEvent, void* pUser);
ZT_API uint32_t ZT_TS_RegisterAllEventCallBackJava(void* hHandle, ZtEventCallBackJava cbEvent,
                                                   void* pUser);
ZT_API uint32_t ZT_TS_RegisterEventCallBackExJava(void* hHandle, const char* pEventName,
                                                  ZtEventCallBackJava cbEvent, void* pUser);
/* The obsolete single event callback: on GigE Vision devices, each frame's leader. */
ZT_API uint32_t ZT_TS_RegisterEventCallBack(void* hHandle, void* cbEvent, void* pUser);
ZT_API uint32_t ZT_TS_EventNotificationOn(void* hHandle, const char* pEventName);
ZT_API uint32_t ZT_TS_EventNotificationOff(void* hHandle, const char* pEventName);

/* On camera handles. A write takes 1 to 512 bytes that fit the camera's transmit queue as
 * one frame (the data rounded up to 4 bytes, plus 4); a read waits up to nMsec
 * (0xFFFFFFFF: without limit) and answers ZT_E_NO_DATA when nothing came. */
ZT_API uint32_t ZT_TS_SerialPort_Open(void* hHandle);
ZT_API uint32_t ZT_TS_SerialPort_Close(void* hHandle);
ZT_API uint32_t ZT_TS_SerialPort_Write(void* hHandle, const uint8_t* pData, uint32_t nLength,
                                       uint32_t* pnWritten);
ZT_API uint32_t ZT_TS_SerialPort_Read(void* hHandle, uint8_t* pBuffer, uint32_t nSize,
                                      uint32_t* pnRead, uint32_t nMsec);
ZT_API uint32_t ZT_TS_SerialPort_ClearBuffer(void* hHandle);

/* The thread hooks of a Java binding, for the threads that call Java-style callbacks. */
ZT_API uint32_t ZT_TS_RegisterJavaAttachDetach(ZtJavaAttachFunc pAttach, ZtJavaDetachFunc pDetach,
                                               void* pContext);

ZT_END_C

#endif
