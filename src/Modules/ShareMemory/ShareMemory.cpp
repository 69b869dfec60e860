#include "Modules/ShareMemory/ShareMemory.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "Modules/Base/Common.h"
#include "Modules/Base/IpcDirectory.h"
#include "Modules/Base/IpcFileLock.h"
#include "Modules/ShareMemory/DebugShareLayout.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

struct ZtShareMemory {
    CIpcDirectory dir;
    CIpcFileLock lock;
    int fd = -1;
    uint8_t* pView = nullptr;

    ~ZtShareMemory();
};

namespace {

// Threads of this process take turns here before the file lock, which orders processes: the
// file lock alone is no order that thread checkers can see.
std::mutex& ProcessTableLock() {
    static std::mutex s_lock;
    return s_lock;
}

// Tries until the deadline, like the file lock.
bool TryUntil(std::mutex& lock, double deadline) {
    uint32_t nPauseMs = 1;
    while (!lock.try_lock()) {
        if (GetHighResTimeMs() >= deadline)
            return false;
        ZT_Sleep(nPauseMs);
        if (nPauseMs < 8)
            nPauseMs *= 2;
    }
    return true;
}

int32_t TakeTableLock(ZtShareMemory& sm) {
    if (sm.lock.IsHeld())
        return ZT_SM_ERROR;
    const double deadline = GetHighResTimeMs() + kDebugShareLockWaitMs;
    if (!TryUntil(ProcessTableLock(), deadline))
        return ZT_SM_TIMEOUT;
    double left = deadline - GetHighResTimeMs();
    ZT_STATUS nRet =
        sm.lock.Lock(sm.dir, kDebugShareLockName, left > 0 ? static_cast<uint32_t>(left) : 0);
    if (nRet == ZT_OK)
        return ZT_SM_OK;
    ProcessTableLock().unlock();
    return nRet == ZT_E_NOT_READY ? ZT_SM_TIMEOUT : ZT_SM_ERROR;
}

void ReleaseTableLock(ZtShareMemory& sm) {
    if (!sm.lock.IsHeld())
        return;
    sm.lock.Unlock();
    ProcessTableLock().unlock();
}

// Whole-file OFD lock command: per open file description, so it tells handles apart even
// within one process, and the kernel drops it with the last descriptor.
int FileLock(int fd, int nCmd, short nType) {
    struct flock fl;
    memset(&fl, 0, sizeof(fl));
    fl.l_type = nType;
    fl.l_whence = SEEK_SET;
    int rc = fcntl(fd, nCmd, &fl);
    if (rc == 0 && nCmd == F_OFD_GETLK)
        return fl.l_type == F_UNLCK ? 0 : 1;
    return rc;
}

// A regular file of this user's, not linked elsewhere, of at least `nSize` bytes.
bool IsOwnTableFile(int fd, uint64_t nSize) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           st.st_nlink == 1 && static_cast<uint64_t>(st.st_size) >= nSize;
}

bool MapTable(ZtShareMemory& sm) {
    void* p = mmap(nullptr, kDebugShareSize, PROT_READ | PROT_WRITE, MAP_SHARED, sm.fd, 0);
    if (p == MAP_FAILED)
        return false;
    sm.pView = static_cast<uint8_t*>(p);
    return true;
}

// The region lengths are read and written whole, so that no reader ever sees half a value.
uint32_t LoadLength(const uint8_t* pView, size_t nOffset) {
    return std::atomic_ref<uint32_t>(
               *reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(pView) + nOffset))
        .load(std::memory_order_acquire);
}

void StoreLength(uint8_t* pView, size_t nOffset, uint32_t nValue) {
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(pView + nOffset))
        .store(nValue, std::memory_order_release);
}

bool ValidRegions(uint64_t nProcessLength, uint64_t nCameraLength) {
    return nProcessLength % sizeof(DebugProcessRecord) == 0 &&
           nCameraLength % sizeof(DebugCameraRecord) == 0 &&
           sizeof(DebugShareHeader) + nProcessLength + nCameraLength <= kDebugShareSize;
}

// The first holder starts from an empty table: the file is cut to nothing and grown again,
// which zeroes it without touching a page.
bool ResetWhenFirstHolder(ZtShareMemory& sm) {
    if (FileLock(sm.fd, F_OFD_SETLK, F_WRLCK) == 0) {
        DebugOutputPrintf("CreateFileMapping Success, Error[%d]", 0);
        if (ftruncate(sm.fd, 0) != 0 || ftruncate(sm.fd, kDebugShareSize) != 0)
            return false;
    } else if (errno != EAGAIN && errno != EACCES) {
        return false;
    } else if (!IsOwnTableFile(sm.fd, 0) || (!IsOwnTableFile(sm.fd, kDebugShareSize) &&
                                             ftruncate(sm.fd, kDebugShareSize) != 0)) {
        return false;
    }
    return FileLock(sm.fd, F_OFD_SETLK, F_RDLCK) == 0;  // the holder mark, kept until destroy
}

bool NameOk(const char* pName) {
    return pName != nullptr && IsPlainFileName(pName);
}

}  // namespace

ZtShareMemory::~ZtShareMemory() {
    ReleaseTableLock(*this);
    if (pView != nullptr)
        munmap(pView, kDebugShareSize);
    if (fd >= 0)
        close(fd);  // drops the holder mark of a creator
}

int32_t ZT_SM_CreateServer(ZT_SM_HANDLE* pHandle, const char* pName) {
    if (pHandle == nullptr)
        return ZT_SM_ERROR;
    *pHandle = nullptr;
    if (!NameOk(pName))
        return ZT_SM_ERROR;
    std::unique_ptr<ZtShareMemory> sm(new (std::nothrow) ZtShareMemory);
    if (!sm || sm->dir.Open() != ZT_OK)
        return ZT_SM_ERROR;
    sm->fd = openat(sm->dir.Fd(), pName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (sm->fd < 0) {
        DebugOutputPrintf("CreateFileMapping failed, Error[%d]", errno);
        return ZT_SM_ERROR;
    }
    // Under the table lock: nobody reads while the first holder resets the table.
    if (TakeTableLock(*sm) != ZT_SM_OK)
        return ZT_SM_ERROR;
    bool bOk = ResetWhenFirstHolder(*sm) && MapTable(*sm);
    ReleaseTableLock(*sm);
    if (!bOk)
        return ZT_SM_ERROR;
    *pHandle = sm.release();
    return ZT_SM_OK;
}

int32_t ZT_SM_OpenServer(ZT_SM_HANDLE* pHandle, const char* pName) {
    if (pHandle == nullptr)
        return ZT_SM_ERROR;
    *pHandle = nullptr;
    if (!NameOk(pName))
        return ZT_SM_ERROR;
    std::unique_ptr<ZtShareMemory> sm(new (std::nothrow) ZtShareMemory);
    if (!sm || sm->dir.Open() != ZT_OK)
        return ZT_SM_ERROR;
    sm->fd = openat(sm->dir.Fd(), pName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (sm->fd < 0 || !IsOwnTableFile(sm->fd, kDebugShareSize))
        return ZT_SM_ERROR;
    // A file that no creator holds is a table left behind: no debug tool.
    if (FileLock(sm->fd, F_OFD_GETLK, F_WRLCK) != 1 || !MapTable(*sm))
        return ZT_SM_ERROR;
    *pHandle = sm.release();
    return ZT_SM_OK;
}

int32_t ZT_SM_Lock(ZT_SM_HANDLE hHandle) {
    if (hHandle == nullptr)
        return ZT_SM_ERROR;
    return TakeTableLock(*hHandle);
}

int32_t ZT_SM_UnLock(ZT_SM_HANDLE hHandle) {
    if (hHandle == nullptr || !hHandle->lock.IsHeld())
        return ZT_SM_ERROR;
    ReleaseTableLock(*hHandle);
    return ZT_SM_OK;
}

int32_t ZT_SM_Read(ZT_SM_HANDLE hHandle, ZT_SM_DATA* pData) {
    if (pData == nullptr || pData->pRegion1 == nullptr || pData->pRegion2 == nullptr ||
        pData->nRegion1Size == 0 || pData->nRegion2Size == 0 || hHandle == nullptr ||
        hHandle->pView == nullptr || !hHandle->lock.IsHeld())
        return ZT_SM_ERROR;
    const uint8_t* pView = hHandle->pView;
    uint32_t nProcess = LoadLength(pView, offsetof(DebugShareHeader, nProcessRegionLength));
    uint32_t nCamera = LoadLength(pView, offsetof(DebugShareHeader, nCameraRegionLength));
    if (!ValidRegions(nProcess, nCamera))
        return ZT_SM_ERROR;
    if (pData->nRegion1Size < nProcess) {
        pData->nRegion1LengthOut = nProcess;
        return ZT_SM_BUFFER_SMALL;
    }
    memcpy(pData->pRegion1, pView + sizeof(DebugShareHeader), nProcess);
    pData->nRegion1LengthOut = nProcess;
    if (pData->nRegion2Size < nCamera)
        return ZT_SM_ERROR;
    memcpy(pData->pRegion2, pView + sizeof(DebugShareHeader) + nProcess, nCamera);
    pData->nRegion2LengthOut = nCamera;
    return ZT_SM_OK;
}

int32_t ZT_SM_Write(ZT_SM_HANDLE hHandle, const ZT_SM_DATA* pData) {
    if (pData == nullptr || hHandle == nullptr || hHandle->pView == nullptr ||
        !hHandle->lock.IsHeld())
        return ZT_SM_ERROR;
    uint32_t nProcess = pData->nRegion1Size;
    uint32_t nCamera = pData->nRegion2Size;
    if (!ValidRegions(nProcess, nCamera) || (nProcess != 0 && pData->pRegion1 == nullptr) ||
        (nCamera != 0 && pData->pRegion2 == nullptr))
        return ZT_SM_ERROR;
    uint8_t* pView = hHandle->pView;
    if (nProcess != 0)
        memcpy(pView + sizeof(DebugShareHeader), pData->pRegion1, nProcess);
    if (nCamera != 0)
        memcpy(pView + sizeof(DebugShareHeader) + nProcess, pData->pRegion2, nCamera);
    StoreLength(pView, offsetof(DebugShareHeader, nProcessRegionLength), nProcess);
    StoreLength(pView, offsetof(DebugShareHeader, nCameraRegionLength), nCamera);
    return ZT_SM_OK;
}

int32_t ZT_SM_DestoryServer(ZT_SM_HANDLE hHandle) {
    if (hHandle == nullptr)
        return ZT_SM_ERROR;
    delete hHandle;
    return ZT_SM_OK;
}

}  // namespace nsTessaro
