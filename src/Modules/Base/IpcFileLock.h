// An exclusive flock on a file of the IPC directory. The kernel drops it when the holder's
// descriptor closes, so a process that dies (even by SIGKILL) releases it. A wait is bounded:
// a hung holder makes the others fail with a status instead of freezing them.
//
// Ownership: the object owns the lock file's descriptor while the lock is held. Each object
// opens its own descriptor, so two objects exclude each other also within one process. One
// object is used by one thread at a time.
#pragma once

#include <stdint.h>

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

class CIpcDirectory;

class CIpcFileLock {
  public:
    CIpcFileLock() = default;
    ~CIpcFileLock() { Unlock(); }
    CIpcFileLock(const CIpcFileLock&) = delete;
    CIpcFileLock& operator=(const CIpcFileLock&) = delete;

    // Takes the lock on `pName` (created 0600 when missing), trying for at most nWaitMs
    // (0: once). ZT_E_NOT_READY when another holder kept it, ZT_E_BAD_STATE when this object
    // holds it already, ZT_E_NO_RESOURCE when the file cannot be opened.
    ZT_STATUS Lock(const CIpcDirectory& dir, const char* pName, uint32_t nWaitMs);
    void Unlock();
    bool IsHeld() const { return m_fd >= 0; }

  private:
    int m_fd = -1;
};

}  // namespace nsTessaro
