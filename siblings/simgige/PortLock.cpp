#include "PortLock.h"

#include <Tessaro/ZtErrorCode.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace simgige {

PortLock::~PortLock() { Release(); }

std::string PortLock::Path()
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaro-gvcp-3956.lock";
}

uint32_t PortLock::Acquire(uint32_t timeoutMs)
{
    if (m_nFd >= 0) return ZT_OK;
    int fd = ::open(Path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return ZT_E_FILE;
    // Polled rather than a blocking flock: a process that never lets go must not hang us.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return ZT_E_FILE;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return ZT_E_NOT_READY;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_nFd = fd;
    return ZT_OK;
}

void PortLock::Release()
{
    if (m_nFd >= 0) ::close(m_nFd);  // closing lets go of the lock
    m_nFd = -1;
}

} // namespace simgige
