/*
 * Carries whole messages over a Unix stream socket, each sent as a 4-byte length, low byte first,
 * and then its bytes, because a stream keeps no message boundaries. A server end locks its name,
 * listens, accepts one client and stops listening until that client is gone; a client end retries
 * its connect until a deadline. The sockets do not block, and poll does the waiting against
 * absolute deadlines. An end whose message was cut is marked broken and refuses reads and writes
 * until its connection is closed. The ends have no lock, so callers must serialise their calls.
 */
#include "Modules/Pipe/PipeTransport.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>

#include "Modules/Base/Common.h"
#include "Modules/Base/IpcDirectory.h"
#include "Modules/Base/IpcFileLock.h"
#include "Modules/Pipe/PipeMessage.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

// One end of a pipe, server or client by nKind; both talk over connFd. A server has a listener or
// a connection, not both once ZT_PIPE_WaitForConnect has returned, and neither between a
// disconnect and the next wait.
struct ZtPipe {
    uint32_t nKind = ZT_PIPE_KIND_SERVER;
    CIpcDirectory dir;
    CIpcFileLock nameLock;  // server: this name is ours while it lives
    std::string strName;
    sockaddr_un addr{};
    socklen_t nAddrLength = 0;
    int listenFd = -1;  // server, while no client is connected
    int connFd = -1;
    bool bBroken = false;  // a message was cut: the stream cannot be read on
    uint32_t nMaxMessage = kPipeMaxMessage;
    uint32_t nPeerPid = 0;

    ~ZtPipe() {
        CloseConnection();
        CloseListener();
        // Without the lock the socket file may belong to a live server, so an end that failed to
        // get it removes nothing. The file goes before the members are destroyed, while the name
        // is still locked and no successor can have bound it.
        if (nKind == ZT_PIPE_KIND_SERVER && nameLock.IsHeld())
            unlinkat(dir.Fd(), strName.c_str(), 0);
    }
    // The broken mark and the peer's id belong to the connection, so the next client starts with a
    // fresh stream.
    void CloseConnection() {
        if (connFd >= 0)
            close(connFd);
        connFd = -1;
        bBroken = false;
        nPeerPid = 0;
    }
    void CloseListener() {
        if (listenFd >= 0)
            close(listenFd);
        listenFd = -1;
    }
};

namespace {

constexpr int kSocketFlags = SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK;

// Only this user (or root) may talk to a camera this user shares.
bool PeerAllowed(int fd, const std::string& strName, uint32_t* pPid) {
    ucred cred;
    socklen_t n = sizeof(cred);
    // The kernel supplies these credentials; they are not data the peer sends. Closing the
    // descriptor after a refusal is left to the caller.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &n) != 0 || n != sizeof(cred)) {
        ZT_LOG(ZT_LOG_ERROR, "",
               "Pipe[%s] peer credentials unreadable, error[%d], connection closed",
               strName.c_str(), errno);
        return false;
    }
    if (cred.uid != geteuid() && cred.uid != 0) {
        ZT_LOG(ZT_LOG_ERROR, "",
               "Pipe[%s] peer refused: uid[%u] pid[%d] is another user, connection closed",
               strName.c_str(), static_cast<unsigned>(cred.uid), static_cast<int>(cred.pid));
        // Set after the log call, which may itself change errno.
        errno = EACCES;
        return false;
    }
    *pPid = static_cast<uint32_t>(cred.pid);
    return true;
}

int RemainingMs(double deadline) {
    double left = deadline - GetHighResTimeMs();
    // Rounds up: 0.3 ms left gives 1. Cut down to 0, poll would return at once and report the
    // time-out early. A passed deadline gives 0 and not a negative number, which poll takes as
    // wait for ever.
    return left <= 0 ? 0 : static_cast<int>(left + 0.999);
}

// Waits for the descriptor until the deadline: 1 ready, 0 time-out, -1 error.
int WaitFor(int fd, short nEvents, double deadline) {
    for (;;) {
        pollfd p = {fd, nEvents, 0};
        int rc = poll(&p, 1, RemainingMs(deadline));
        // Also true for a hang-up or a socket error; the caller's next recv, accept or send then
        // reports it.
        if (rc > 0)
            return 1;
        if (rc == 0)
            return 0;
        // After a signal the wait goes on with the time that is left, so signals cannot stretch
        // it.
        if (errno != EINTR)
            return -1;
    }
}

// Reads exactly nSize bytes by the deadline: 0 done, 1 time-out, -1 error or end of stream.
// *pDone tells how far it came.
int ReadExactly(int fd, uint8_t* p, size_t nSize, double deadline, size_t* pDone) {
    *pDone = 0;
    while (*pDone < nSize) {
        // Tried before any wait, so bytes that are already there are taken even when the deadline
        // has passed.
        ssize_t n = recv(fd, p + *pDone, nSize - *pDone, 0);
        if (n > 0) {
            *pDone += static_cast<size_t>(n);
            continue;
        }
        // The peer closed its end. recv sets no errno for that, so one is chosen here. A request
        // for 0 bytes never enters the loop and cannot be mistaken for it.
        if (n == 0) {
            errno = ECONNRESET;
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        int w = WaitFor(fd, POLLIN, deadline);
        if (w == 0)
            return 1;
        if (w < 0)
            return -1;
    }
    return 0;
}

// Keeps server calls off client ends and the reverse.
ZtPipe* CheckEnd(ZT_PIPE_HANDLE h, uint32_t nKind) {
    if (h == nullptr || h->nKind != nKind) {
        errno = EINVAL;
        return nullptr;
    }
    return h;
}

bool StartListening(ZtPipe& pipe) {
    if (pipe.listenFd >= 0)
        return true;
    // We hold the name lock: whatever socket has this name was left by a server that ended.
    unlinkat(pipe.dir.Fd(), pipe.strName.c_str(), 0);
    int fd = socket(AF_UNIX, kSocketFlags, 0);
    if (fd < 0)
        return false;
    // bind fails when the file exists, and closing a listener does not remove its file. The unlink
    // above is therefore needed each time listening starts again, also after our own last client.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&pipe.addr), pipe.nAddrLength) != 0 ||
        listen(fd, 4) != 0) {
        // close may overwrite the errno that the caller is to see.
        int nError = errno;
        close(fd);
        errno = nError;
        return false;
    }
    pipe.listenFd = fd;
    return true;
}

std::unique_ptr<ZtPipe> NewEnd(const char* pName, uint32_t nKind) {
    std::unique_ptr<ZtPipe> pipe(new (std::nothrow) ZtPipe);
    if (!pipe || pName == nullptr) {
        errno = pipe ? EINVAL : ENOMEM;
        return nullptr;
    }
    // If a later step fails, the destructor runs with this kind but without the name lock, so it
    // leaves the socket file alone.
    pipe->nKind = nKind;
    pipe->strName = pName;
    if (pipe->dir.Open() != ZT_OK) {
        errno = EACCES;
        return nullptr;
    }
    if (!pipe->dir.SocketAddress(pipe->strName, &pipe->addr, &pipe->nAddrLength)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    return pipe;
}

}  // namespace

ZT_PIPE_HANDLE ZT_PIPE_CreateServer(const char* pName, uint32_t nMaxMessage) {
    std::unique_ptr<ZtPipe> pipe = NewEnd(pName, ZT_PIPE_KIND_SERVER);
    if (!pipe)
        return nullptr;
    if (nMaxMessage < sizeof(ZT_PIPE_MSG_HEAD) || nMaxMessage > kPipeMaxMessage) {
        errno = EINVAL;
        return nullptr;
    }
    pipe->nMaxMessage = nMaxMessage;
    std::string strLock = pipe->strName + ".lock";
    // Taken before StartListening, which deletes whatever socket has the name: without the lock
    // that could cut off a live server.
    ZT_STATUS nLock = pipe->nameLock.Lock(pipe->dir, strLock.c_str(), 0);
    if (nLock != ZT_OK) {
        if (nLock == ZT_E_NOT_READY)
            ZT_LOG(ZT_LOG_ERROR, "", "Pipe[%s] already served by another live server, refused",
                   pName);
        errno = nLock == ZT_E_NOT_READY ? EADDRINUSE : EACCES;
        return nullptr;
    }
    if (!StartListening(*pipe))
        return nullptr;
    return pipe.release();
}

ZT_PIPE_HANDLE ZT_PIPE_OpenClient(const char* pName, uint32_t nWaitMs) {
    std::unique_ptr<ZtPipe> pipe = NewEnd(pName, ZT_PIPE_KIND_CLIENT);
    if (!pipe)
        return nullptr;
    const double deadline = GetHighResTimeMs() + nWaitMs;
    for (;;) {
        // A new socket for each attempt, as the state of one whose connect failed is not something
        // to rely on.
        int fd = socket(AF_UNIX, kSocketFlags, 0);
        if (fd < 0)
            return nullptr;
        // On a Unix socket this succeeds or fails at once, with EAGAIN when the server's queue is
        // full. Success may come before the server accepts.
        if (connect(fd, reinterpret_cast<const sockaddr*>(&pipe->addr), pipe->nAddrLength) == 0) {
            if (!PeerAllowed(fd, pipe->strName, &pipe->nPeerPid)) {
                close(fd);
                return nullptr;
            }
            pipe->connFd = fd;
            return pipe.release();
        }
        int nError = errno;
        close(fd);
        // No server, or one busy with another client (it does not listen then): try again.
        bool bRetry =
            nError == ENOENT || nError == ECONNREFUSED || nError == EAGAIN || nError == EINTR;
        // Tested after the attempt, so a wait of 0 still tries once. Errors worth a retry end as
        // ETIMEDOUT, others keep their own errno.
        if (!bRetry || GetHighResTimeMs() >= deadline) {
            errno = bRetry ? ETIMEDOUT : nError;
            return nullptr;
        }
        ZT_Sleep(2);
    }
}

int32_t ZT_PIPE_WaitForConnect(ZT_PIPE_HANDLE hPipe, uint32_t nTimeoutMs) {
    ZtPipe* p = CheckEnd(hPipe, ZT_PIPE_KIND_SERVER);
    if (p == nullptr)
        return -1;
    if (p->connFd >= 0)
        return 0;
    // The listener was closed when the last client was accepted; this opens it again.
    if (!StartListening(*p))
        return -1;
    int w = WaitFor(p->listenFd, POLLIN, GetHighResTimeMs() + nTimeoutMs);
    if (w <= 0)
        return w == 0 ? 1 : -1;
    // The flags are given again because Linux does not pass the listener's on to the accepted
    // socket. A client that left after the poll gives EAGAIN here, which counts as a time-out.
    int fd = accept4(p->listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return (errno == EAGAIN || errno == EINTR) ? 1 : -1;
    uint32_t nPid = 0;
    // After a refusal the listener stays open, so the next call can take another client.
    if (!PeerAllowed(fd, p->strName, &nPid)) {
        close(fd);
        return -1;
    }
    p->connFd = fd;
    p->nPeerPid = nPid;
    p->bBroken = false;
    // One client at a time: later ones are refused until this one leaves.
    p->CloseListener();
    return 0;
}

int32_t ZT_PIPE_Read(ZT_PIPE_HANDLE hPipe, void* pBuffer, uint32_t nSize, uint32_t* pRead,
                     uint32_t nTimeoutMs) {
    // One time-out serves both waits. In the worst case it runs three times, for the first bytes,
    // the rest of the prefix and the body: about 9 s for 3000 ms.
    return ZT_PIPE_ReadMessage(hPipe, pBuffer, nSize, pRead, nTimeoutMs, nTimeoutMs);
}

int32_t ZT_PIPE_ReadMessage(ZT_PIPE_HANDLE hPipe, void* pBuffer, uint32_t nSize, uint32_t* pRead,
                            uint32_t nWaitMs, uint32_t nBodyMs) {
    if (hPipe == nullptr || pBuffer == nullptr || pRead == nullptr) {
        errno = EINVAL;
        return -1;
    }
    *pRead = 0;
    if (hPipe->connFd < 0 || hPipe->bBroken) {
        errno = ENOTCONN;
        return -1;
    }
    uint8_t prefix[4];
    size_t nDone = 0;
    int rc =
        ReadExactly(hPipe->connFd, prefix, sizeof(prefix), GetHighResTimeMs() + nWaitMs, &nDone);
    // Nothing was consumed, so the caller may simply read again. This is the only time-out
    // reported as 1; later ones break the stream.
    if (rc == 1 && nDone == 0)
        return 1;
    if (rc == 1) {  // begun: the rest of the prefix gets the body's time
        size_t nMore = 0;
        rc = ReadExactly(hPipe->connFd, prefix + nDone, sizeof(prefix) - nDone,
                         GetHighResTimeMs() + nBodyMs, &nMore);
    }
    if (rc == 0) {
        // The bytes 2C 01 00 00 give 0x12C = 300 on any host. Each byte is widened first, as
        // shifting a top byte of 0x80 or more by 24 would overflow an int.
        uint32_t nLength =
            static_cast<uint32_t>(prefix[0]) | static_cast<uint32_t>(prefix[1]) << 8 |
            static_cast<uint32_t>(prefix[2]) << 16 | static_cast<uint32_t>(prefix[3]) << 24;
        uint32_t nLimit =
            hPipe->nKind == ZT_PIPE_KIND_SERVER ? hPipe->nMaxMessage : kPipeMaxMessage;
        // Refused before the body is touched. Its bytes stay unread in the stream, which is why
        // the end counts as broken.
        if (nLength > nSize || nLength > nLimit) {
            hPipe->bBroken = true;
            errno = EMSGSIZE;
            return -1;
        }
        // The body gets a whole time-out of its own; a peer that stops inside it is cut off.
        rc = ReadExactly(hPipe->connFd, static_cast<uint8_t*>(pBuffer), nLength,
                         GetHighResTimeMs() + nBodyMs, &nDone);
        if (rc == 0) {
            *pRead = nLength;
            return 0;
        }
    }
    // poll sets no errno when its time runs out.
    if (rc == 1)
        errno = ETIMEDOUT;
    hPipe->bBroken = true;
    return -1;
}

int32_t ZT_PIPE_Write(ZT_PIPE_HANDLE hPipe, const void* pBuffer, uint32_t nSize, uint32_t* pWritten,
                      uint32_t nTimeoutMs) {
    if (hPipe == nullptr || (pBuffer == nullptr && nSize != 0) || pWritten == nullptr) {
        errno = EINVAL;
        return -1;
    }
    *pWritten = 0;
    // Gives an empty message a real address for the pointer arithmetic below; only the 4-byte
    // prefix is sent then.
    static const uint8_t kNothing = 0;
    if (pBuffer == nullptr)
        pBuffer = &kNothing;
    uint32_t nLimit = hPipe->nKind == ZT_PIPE_KIND_SERVER ? hPipe->nMaxMessage : kPipeMaxMessage;
    // Refused before a byte is sent, so the connection stays usable.
    if (nSize > nLimit) {
        errno = EMSGSIZE;
        return -1;
    }
    if (hPipe->connFd < 0 || hPipe->bBroken) {
        errno = ENOTCONN;
        return -1;
    }
    uint8_t prefix[4] = {static_cast<uint8_t>(nSize), static_cast<uint8_t>(nSize >> 8),
                         static_cast<uint8_t>(nSize >> 16), static_cast<uint8_t>(nSize >> 24)};
    const size_t nTotal = sizeof(prefix) + nSize;
    size_t nSent = 0;
    const double deadline = GetHighResTimeMs() + nTimeoutMs;
    while (nSent < nTotal) {
        iovec iov[2];
        int nIov = 0;
        if (nSent < sizeof(prefix))
            iov[nIov++] = {prefix + nSent, sizeof(prefix) - nSent};
        // nSent counts prefix and body together. For 300 bytes the total is 304; if the first call
        // took 104, 100 body bytes are done and the next sends the other 200. After only 2, the
        // rest of the prefix goes first and the body starts at 0.
        size_t nBodyDone = nSent > sizeof(prefix) ? nSent - sizeof(prefix) : 0;
        iov[nIov++] = {const_cast<uint8_t*>(static_cast<const uint8_t*>(pBuffer)) + nBodyDone,
                       nSize - nBodyDone};
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = static_cast<size_t>(nIov);
        // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE, which by
        // default ends the process.
        ssize_t n = sendmsg(hPipe->connFd, &msg, MSG_NOSIGNAL);
        if (n > 0) {
            nSent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        int w = WaitFor(hPipe->connFd, POLLOUT, deadline);
        // The stream is still between two messages, so the end is not marked broken and the caller
        // may go on using it.
        if (w == 0 && nSent == 0)
            return 1;
        if (w <= 0) {
            if (w == 0)
                errno = ETIMEDOUT;
            break;
        }
    }
    if (nSent == nTotal) {
        *pWritten = nSize;
        return 0;
    }
    hPipe->bBroken = true;  // half a message went out: the peer cannot read on either
    return -1;
}

int32_t ZT_PIPE_Disconnect(ZT_PIPE_HANDLE hServer) {
    ZtPipe* p = CheckEnd(hServer, ZT_PIPE_KIND_SERVER);
    if (p == nullptr)
        return -1;
    // Only the connection goes: the name lock is kept, and the next ZT_PIPE_WaitForConnect listens
    // under the same name.
    p->CloseConnection();
    return 0;
}

int32_t ZT_PIPE_CloseClient(ZT_PIPE_HANDLE hClient) {
    ZtPipe* p = CheckEnd(hClient, ZT_PIPE_KIND_CLIENT);
    if (p == nullptr)
        return -1;
    // The end itself stays allocated until ZT_PIPE_Destory.
    p->CloseConnection();
    return 0;
}

int32_t ZT_PIPE_Destory(ZT_PIPE_HANDLE hPipe) {
    if (hPipe == nullptr)
        return -1;
    // The destructor closes whatever is still open, for either kind, so no disconnect is needed
    // first.
    delete hPipe;
    return 0;
}

int32_t ZT_PIPE_GetClientProcessId(ZT_PIPE_HANDLE hServer, uint32_t* pProcessId) {
    ZtPipe* p = CheckEnd(hServer, ZT_PIPE_KIND_SERVER);
    // On failure *pProcessId keeps its old value, so callers set a default beforehand.
    if (p == nullptr || pProcessId == nullptr || p->connFd < 0)
        return -1;
    *pProcessId = p->nPeerPid;
    return 0;
}

// The id was taken from the socket's peer credentials when the connection was made and is not
// asked for again.
int32_t ZT_PIPE_GetServerProcessId(ZT_PIPE_HANDLE hClient, uint32_t* pProcessId) {
    ZtPipe* p = CheckEnd(hClient, ZT_PIPE_KIND_CLIENT);
    if (p == nullptr || pProcessId == nullptr || p->connFd < 0)
        return -1;
    *pProcessId = p->nPeerPid;
    return 0;
}

}  // namespace nsTessaro
