// The shared debug table as a file of the user's IPC directory, mapped MAP_SHARED, and the
// table lock (an exclusive flock on "GlobalZtSDKDebugTool.lock" in the same directory).
//
// A debug tool creates the table (ZT_SM_CreateServer) and holds it while it stays registered;
// it marks that with a shared OFD lock on the table file. Every other use opens the table
// (ZT_SM_OpenServer), which fails when no handle of any process holds it, so "no table" still
// means "no debug tool". The table is read and written only between ZT_SM_Lock and ZT_SM_UnLock.
//
// Ownership: a handle owns its directory descriptor, table descriptor, mapping and lock; one
// handle is used by one thread at a time, which also unlocks what it locked. Threads of one
// process take an in-process lock before the file lock (lock order: that one, then the file).
// Results: 0, -1 failure, -2 region 1 too small,
// -3 the lock stayed with another holder for the whole wait.
#pragma once

#include <stdint.h>

namespace nsTessaro {

constexpr int32_t ZT_SM_OK = 0;
constexpr int32_t ZT_SM_ERROR = -1;
constexpr int32_t ZT_SM_BUFFER_SMALL = -2;
constexpr int32_t ZT_SM_TIMEOUT = -3;

constexpr const char* kDebugShareName = "ZtSDKDebugTool";
constexpr const char* kDebugShareLockName = "GlobalZtSDKDebugTool.lock";
// Longest wait for the table lock; table operations hold it for microseconds.
constexpr uint32_t kDebugShareLockWaitMs = 2000;

struct ZtShareMemory;
using ZT_SM_HANDLE = ZtShareMemory*;

struct ZT_SM_DATA {
    uint8_t* pRegion1;           // process region
    uint32_t nRegion1Size;       // read: capacity; write: bytes to write
    uint32_t nRegion1LengthOut;  // set by a read
    uint8_t* pRegion2;           // camera region
    uint32_t nRegion2Size;
    uint32_t nRegion2LengthOut;
};

// `pName` is a file name of the IPC directory (kDebugShareName).
int32_t ZT_SM_CreateServer(ZT_SM_HANDLE* pHandle, const char* pName);
int32_t ZT_SM_OpenServer(ZT_SM_HANDLE* pHandle, const char* pName);
int32_t ZT_SM_Lock(ZT_SM_HANDLE hHandle);
int32_t ZT_SM_UnLock(ZT_SM_HANDLE hHandle);
// Copies both regions out. -2 (with the needed length in nRegion1LengthOut) when region 1 does
// not fit; -1 when region 2 does not fit or the stored lengths are not a valid table.
int32_t ZT_SM_Read(ZT_SM_HANDLE hHandle, ZT_SM_DATA* pData);
// Replaces both regions and their lengths; -1 before anything is written when they do not fit
// or are not whole records.
int32_t ZT_SM_Write(ZT_SM_HANDLE hHandle, const ZT_SM_DATA* pData);
// Releases everything, the lock included when still held.
int32_t ZT_SM_DestoryServer(ZT_SM_HANDLE hHandle);

}  // namespace nsTessaro
