// The pipe ends: Unix stream sockets in the user's IPC directory. Each message travels as a
// little-endian u32 length and the message bytes; sends use MSG_NOSIGNAL, so a vanished peer
// is an error, not a signal. Both ends check the peer's uid with SO_PEERCRED (this user or
// root; anyone else is closed and logged). A server holds an exclusive lock on
// "<name>.lock" while it lives, so a second server of the same name (a duplicate serial
// number) is refused instead of taking the socket over; a socket left by a dead server is
// replaced. One client at a time: while one is connected nothing listens.
//
// Results: 0 success, 1 time-out (nothing consumed or sent, the connection stays), -1 error
// (errno tells which). A read that fails mid-message, or a message larger than the read
// buffer, leaves the connection unusable: the server disconnects, the client closes.
// Ownership: a handle owns its descriptors and its name lock; one thread uses it at a time.
#pragma once

#include <stdint.h>

namespace nsTessaro {

struct ZtPipe;
using ZT_PIPE_HANDLE = ZtPipe*;

constexpr uint32_t ZT_PIPE_KIND_SERVER = 0;
constexpr uint32_t ZT_PIPE_KIND_CLIENT = 1;

// `pName` is a socket file name of the IPC directory (PipeSocketFileName). nMaxMessage bounds
// what the server sends and accepts; a client's bound is kPipeMaxMessage.
ZT_PIPE_HANDLE ZT_PIPE_CreateServer(const char* pName, uint32_t nMaxMessage);
// Connects, retrying while no server listens, for at most nWaitMs.
ZT_PIPE_HANDLE ZT_PIPE_OpenClient(const char* pName, uint32_t nWaitMs);
int32_t ZT_PIPE_WaitForConnect(ZT_PIPE_HANDLE hPipe, uint32_t nTimeoutMs);
// One whole message into the buffer; -1 (EMSGSIZE) when it is larger than nSize.
int32_t ZT_PIPE_Read(ZT_PIPE_HANDLE hPipe, void* pBuffer, uint32_t nSize, uint32_t* pRead,
                     uint32_t nTimeoutMs);
// As ZT_PIPE_Read, waiting nWaitMs for a message to begin and nBodyMs for the rest of it: a
// reader that polls with a short wait still takes a large message from a slow peer whole.
int32_t ZT_PIPE_ReadMessage(ZT_PIPE_HANDLE hPipe, void* pBuffer, uint32_t nSize, uint32_t* pRead,
                            uint32_t nWaitMs, uint32_t nBodyMs);
int32_t ZT_PIPE_Write(ZT_PIPE_HANDLE hPipe, const void* pBuffer, uint32_t nSize, uint32_t* pWritten,
                      uint32_t nTimeoutMs);
int32_t ZT_PIPE_Disconnect(ZT_PIPE_HANDLE hServer);
int32_t ZT_PIPE_CloseClient(ZT_PIPE_HANDLE hClient);
int32_t ZT_PIPE_Destory(ZT_PIPE_HANDLE hPipe);
int32_t ZT_PIPE_GetClientProcessId(ZT_PIPE_HANDLE hServer, uint32_t* pProcessId);
int32_t ZT_PIPE_GetServerProcessId(ZT_PIPE_HANDLE hClient, uint32_t* pProcessId);

}  // namespace nsTessaro
