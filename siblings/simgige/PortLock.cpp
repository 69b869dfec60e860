#include "PortLock.h"

#include <Tessaro/ZtErrorCode.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace simgige {

namespace {

// One wait for the lock, shared by the caller and the thread that blocks in flock.
struct Wait {
    std::mutex m;
    std::condition_variable cv;
    bool bDone = false;       // the thread is back from flock
    bool bAbandoned = false;  // the caller gave up: whoever holds the fd closes it
    int nFd = -1;
    bool bLocked = false;
};

}  // namespace

PortLock::~PortLock() {
    Release();
}

std::string PortLock::Path() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaro-gvcp-3956.lock";
}

uint32_t PortLock::Acquire(uint32_t timeoutMs) {
    if (m_nFd >= 0)
        return ZT_OK;
    int fd = ::open(Path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return ZT_E_FILE;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_nFd = fd;
        return ZT_OK;
    }
    // Other holders wait in a blocking flock; the kernel wakes blocked waiters on release, so
    // a poller would lose to them. Block in a thread of our own and wait for it with a limit;
    // a wait given up releases the lock as soon as the thread gets it.
    auto wait = std::make_shared<Wait>();
    wait->nFd = fd;
    try {
        std::thread([wait] {
            int r;
            do {
                r = ::flock(wait->nFd, LOCK_EX);
            } while (r != 0 && errno == EINTR);
            std::lock_guard<std::mutex> lock(wait->m);
            wait->bDone = true;
            wait->bLocked = r == 0;
            if (wait->bAbandoned) {
                ::close(wait->nFd);
                wait->nFd = -1;
            }
            wait->cv.notify_all();
        }).detach();
    } catch (...) {
        ::close(fd);
        return ZT_E_NO_RESOURCE;
    }
    std::unique_lock<std::mutex> lock(wait->m);
    wait->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return wait->bDone; });
    if (!wait->bDone) {
        wait->bAbandoned = true;
        return ZT_E_NOT_READY;
    }
    if (!wait->bLocked) {
        ::close(wait->nFd);
        return ZT_E_FILE;
    }
    m_nFd = wait->nFd;
    return ZT_OK;
}

void PortLock::Release() {
    if (m_nFd >= 0)
        ::close(m_nFd);  // closing lets go of the lock
    m_nFd = -1;
}

}  // namespace simgige
