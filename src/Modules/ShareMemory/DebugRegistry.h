// The read-modify-write operations on the shared debug table: a debug tool registers itself,
// owners publish and withdraw their cameras, debug tools claim and release them. Each
// operation is one transaction: open the table, lock, read both regions, change, write back
// when something changed, unlock, close. Records of processes that ended (also by SIGKILL, also
// zombies) are found by their id and start time and cleared in passing.
//
// Ownership: the object owns its two region buffers (allocated once) and, while registered as a
// debug tool, the table handle that keeps the table alive. Locks: m_lock guards the buffers and
// the held handle; it is taken before the table lock (order: m_lock, then the table's flock)
// and never held by a caller across other locks. Statuses: ZT_E_NO_RESOURCE for every table
// failure; yes/no operations give false.
#pragma once

#include <stdint.h>

#include <memory>

#include "Modules/ShareMemory/DebugShareLayout.h"
#include "Modules/ShareMemory/ShareMemory.h"
#include "Tessaro/ZtErrorCode.h"
#include "platform/ZtMutex.h"

namespace nsTessaro {

struct DebugProcessIdentity {
    uint32_t nProcessId = 0;
    uint64_t nStartTime = 0;
    char szName[kDebugNameSize] = {};
};

// The calling process's identity; its status when the name or start time cannot be read.
ZT_STATUS GetCurrentDebugIdentity(DebugProcessIdentity* pIdentity);

class CDebugRegistry {
  public:
    // `pTableName`: file name of the table in the IPC directory (tests use their own).
    explicit CDebugRegistry(const char* pTableName = kDebugShareName);
    ~CDebugRegistry();
    CDebugRegistry(const CDebugRegistry&) = delete;
    CDebugRegistry& operator=(const CDebugRegistry&) = delete;

    // Debug-tool side: create (or join) the table and keep it, drop dead process records and
    // add this process's (once).
    ZT_STATUS RegisterDebugTool();
    // Lets the table go; this process's record stays until someone finds the process ended.
    void UnregisterDebugTool();

    // Owner side: a live debug tool is registered (dead records are dropped first).
    bool ExistDebugTool();
    // Owner side: publish a camera, taking over records whose controller ended; with
    // bDebugProcess the caller also enters itself as the camera's debugging process.
    ZT_STATUS UpdateCameraInfo(uint32_t nDevType, const char* pSerial, bool bDebugProcess);
    // Owner side: withdraw this process's records of the camera.
    ZT_STATUS RemoveCameraInfo(uint32_t nDevType, const char* pSerial);

    // Debug-tool side: claim a camera whose owner lives and that no live tool has claimed.
    bool ClaimCamera(const char* pSerial);
    // Debug-tool side: a live process other than this one has the camera open and shares it.
    bool IsHeldByOther(const char* pSerial);
    // Debug-tool side: release this process's claim.
    bool ReleaseCamera(const char* pSerial);
    // Debug-tool side: the owner of a camera this process claimed still lives.
    bool ExistOwner(const char* pSerial);

    const DebugProcessIdentity& Identity() const { return m_self; }

  private:
    struct Regions;
    // Runs one transaction; `fn` changes the regions and says whether to write them back.
    template <typename Fn>
    ZT_STATUS Transact(const char* pWhat, Fn fn);
    ZT_STATUS EnsureBuffers();

    const char* m_pTableName;
    DebugProcessIdentity m_self;
    ZT_STATUS m_nIdentityStatus;
    CZTMutex m_lock;
    std::unique_ptr<uint8_t[]> m_pProcessBuffer;
    std::unique_ptr<uint8_t[]> m_pCameraBuffer;
    ZT_SM_HANDLE m_hHeld = nullptr;  // the debug tool's table handle
};

}  // namespace nsTessaro
