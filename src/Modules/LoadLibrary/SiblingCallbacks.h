// Callback forms that the transport libraries call back through. They are passed through the
// wrappers unchanged; the event and stream objects own their meaning.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ZT_SIB_EXCEPTION_CB)(uint32_t nMsgType, void* pUser);
typedef void (*ZT_SIB_STREAM_EXCEPTION_CB)(uint32_t* pRecord, void* pUser);
typedef void (*ZT_SIB_EVENT_CB)(void* pEventInfo, void* pUser);
typedef void (*ZT_SIB_EVENT_JAVA_CB)(void* pEventInfo, void* pEnv, void* pUser);
typedef void (*ZT_SIB_LEADER_EVENT_CB)(void* pLeaderInfo, void* pUser);

#ifdef __cplusplus
}
#endif
