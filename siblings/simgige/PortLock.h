// The lock file that hands the fixed GVCP port of 127.0.0.1 from one process to the next.
#pragma once

#include <cstdint>
#include <string>

namespace simgige {

class PortLock {
  public:
    PortLock() = default;
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Waits up to timeoutMs for the lock: ZT_OK, ZT_E_NOT_READY when it stays taken,
    // ZT_E_FILE when the lock file cannot be opened.
    uint32_t Acquire(uint32_t timeoutMs);
    void Release();

    // "$TMPDIR/tessaro-gvcp-3956.lock", /tmp without TMPDIR.
    static std::string Path();

  private:
    int m_nFd = -1;
};

}  // namespace simgige
