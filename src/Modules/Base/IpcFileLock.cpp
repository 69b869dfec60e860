/*
 * Takes an exclusive flock by polling without blocking until a deadline, and releases it by
 * closing the descriptor.
 */
#include "Modules/Base/IpcFileLock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Modules/Base/Common.h"
#include "Modules/Base/IpcDirectory.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

ZT_STATUS CIpcFileLock::Lock(const CIpcDirectory& dir, const char* pName, uint32_t nWaitMs) {
    if (m_fd >= 0)
        return ZT_E_BAD_STATE;
    if (pName == nullptr || dir.Fd() < 0 || !IsPlainFileName(pName))
        return ZT_E_INVALID_PARAM;
    int fd = openat(dir.Fd(), pName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return ZT_E_NO_RESOURCE;
    // The deadline is tested only after a failed attempt, so nWaitMs 0 still tries once.
    const double deadline = GetHighResTimeMs() + nWaitMs;
    uint32_t nPauseMs = 1;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Stored only once the lock is held, since IsHeld and Unlock read m_fd as the sign of
            // it.
            m_fd = fd;
            return ZT_OK;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (GetHighResTimeMs() >= deadline) {
            close(fd);
            return ZT_E_NOT_READY;
        }
        ZT_Sleep(nPauseMs);
        // Pauses grow 1, 2, 4, 8 ms and then stay at 8, which bounds both the polling load and the
        // delay after a release.
        if (nPauseMs < 8)
            nPauseMs *= 2;
    }
    close(fd);
    return ZT_E_NO_RESOURCE;
}

void CIpcFileLock::Unlock() {
    if (m_fd < 0)
        return;
    close(m_fd);  // closing the only descriptor drops the lock
    m_fd = -1;
}

}  // namespace nsTessaro
