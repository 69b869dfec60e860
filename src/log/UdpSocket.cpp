/*
 * Opens one IPv4 datagram socket, bound to a chosen local address, and sends single datagrams
 * through it. CreateUdpSocket builds a CUdpSocket inside a holder; the constructor collects the
 * interface addresses, binds, and then asks for the port, in that order, because each step uses
 * what the one before it left. The outcome stays in m_nStatus, and UdpSend passes it back in the
 * request on its way through Send and SendLocked to sendto. The lock keeps the descriptor from
 * changing during a send.
 */
#include "log/UdpSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <new>

namespace nsTessaro {

CUdpSocket::CUdpSocket(uint32_t nAddress, uint16_t nPort) : m_nPort(nPort) {
    // A failed address look-up only leaves the table empty: loopback and "any" need none.
    LoadLocalAddresses();
    // OpenAt checks the address against the table, so the table has to be filled first.
    m_nStatus = OpenAt(nAddress);
    if (m_nStatus == 0)
        m_nStatus = QueryBoundPort();
}

CUdpSocket::~CUdpSocket() {
    ScopedLock g(&m_lock);
    if (m_hSocket >= 0)
        close(m_hSocket);
    m_hSocket = -1;
}

// Fills m_aLocal with the IPv4 addresses of this machine, at most 32, the size of the array;
// interfaces without an address or with another family are skipped.
void CUdpSocket::LoadLocalAddresses() {
    // Interface addresses rather than a host-name look-up: no resolver on the writer's path.
    m_nLocalCount = 0;
    struct ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
        return;
    for (struct ifaddrs* p = pList; p != nullptr && m_nLocalCount < 32; p = p->ifa_next) {
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* pIn = reinterpret_cast<const struct sockaddr_in*>(p->ifa_addr);
        // Kept in host order, because OpenAt compares the entries with its host-order argument.
        m_aLocal[m_nLocalCount++] = ntohl(pIn->sin_addr.s_addr);
    }
    freeifaddrs(pList);
}

// Binds a new socket to nAddress. An address that is neither 0, loopback nor in the table is
// refused before the present socket is touched; later failures leave no socket open.
int32_t CUdpSocket::OpenAt(uint32_t nAddress) {
    ScopedLock g(&m_lock);
    if (nAddress == m_nAddress && m_hSocket >= 0)
        return 0;
    bool bKnown = nAddress == 0 || nAddress == kLoopbackAddress;
    for (uint32_t i = 0; i < m_nLocalCount && !bKnown; ++i)
        bKnown = m_aLocal[i] == nAddress;
    if (!bKnown)
        return ZT_E_SOCK_ADDRESS;
    if (m_hSocket >= 0)
        close(m_hSocket);
    m_hSocket = -1;
    int h = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (h < 0)
        return ZT_E_SOCK_CREATE;
    // Broadcast destinations are refused by the kernel without SO_BROADCAST, and SO_REUSEADDR only
    // matters when set before bind.
    int nOn = 1;
    if (setsockopt(h, SOL_SOCKET, SO_BROADCAST, &nOn, sizeof(nOn)) != 0 ||
        setsockopt(h, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn)) != 0) {
        // Until bind succeeds the descriptor lives only in h, so each failing path must close it
        // here; the destructor knows only m_hSocket.
        close(h);
        return -1;
    }
    int nBuf = 0;
    socklen_t nLen = sizeof(nBuf);
    if (getsockopt(h, SOL_SOCKET, SO_RCVBUF, &nBuf, &nLen) != 0)
        printf("get recv socket opt fail errcode = [%d]\n", errno);
    // Asks for 0xA00000 bytes, which is 10 MiB. A refusal is only printed, since the socket works
    // with a smaller buffer too.
    nBuf = 0xA00000;
    if (setsockopt(h, SOL_SOCKET, SO_RCVBUF, &nBuf, sizeof(nBuf)) != 0)
        printf("set recv socket opt fail errcode = [%d]\n", errno);
    nLen = sizeof(nBuf);
    if (getsockopt(h, SOL_SOCKET, SO_RCVBUF, &nBuf, &nLen) != 0)
        printf("get recv socket opt fail errcode = [%d]\n", errno);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(nAddress);
    sa.sin_port = htons(m_nPort);
    if (bind(h, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa)) != 0) {
        close(h);
        return ZT_E_SOCK_BIND;
    }
    // Recorded only once bound, so that a failed open is not mistaken for an open socket.
    m_hSocket = h;
    m_nAddress = nAddress;
    return 0;
}

int32_t CUdpSocket::QueryBoundPort() {
    ScopedLock g(&m_lock);
    struct sockaddr_in sa = {};
    socklen_t nLen = sizeof(sa);
    if (m_hSocket < 0 ||
        getsockname(m_hSocket, reinterpret_cast<struct sockaddr*>(&sa), &nLen) != 0)
        return ZT_E_SOCK_BIND;
    // With port 0 the kernel picks a free port at bind; reading it back makes Port() report the
    // real one.
    m_nPort = ntohs(sa.sin_port);
    return 0;
}

// Without bUseTimeout this goes straight to sendto; with it, poll first waits until the socket can
// take data.
int32_t CUdpSocket::Send(UdpSendRequest* pRequest) {
    ScopedLock g(&m_lock);
    pRequest->nStatus = m_nStatus;
    if (pRequest->bUseTimeout) {
        if (pRequest->pData == nullptr || pRequest->nLength == 0)
            return ZT_E_SOCK_NOT_OPEN;
        if (m_hSocket < 0)
            return ZT_E_SOCK_NOT_OPEN;
        struct pollfd pfd = {m_hSocket, POLLOUT, 0};
        // Rounds microseconds up to poll's milliseconds: 1500 gives 2499 / 1000 = 2, and 1 gives 1
        // instead of a poll that returns at once.
        int nMs = static_cast<int>((pRequest->nTimeoutUs + 999) / 1000);
        int r = poll(&pfd, 1, nMs);
        if (r < 0)
            return ZT_E_SOCK_SELECT;
        if (r == 0)
            return ZT_E_SOCK_TIMEOUT;
    }
    return SendLocked(pRequest);
}

// The caller holds m_lock. An empty or null payload gets the same result as a closed socket.
int32_t CUdpSocket::SendLocked(UdpSendRequest* pRequest) {
    if (m_hSocket < 0 || pRequest->nLength == 0 || pRequest->pData == nullptr)
        return ZT_E_SOCK_NOT_OPEN;
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(pRequest->nDestAddress);
    sa.sin_port = htons(pRequest->nDestPort);
    ssize_t n = sendto(m_hSocket, pRequest->pData, pRequest->nLength, MSG_NOSIGNAL,
                       reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa));
    if (n < 0)
        return ZT_E_SOCK_SEND;
    // Overwrites the requested length, so a request that is used again needs nLength set anew.
    pRequest->nLength = static_cast<uint32_t>(n);
    return 0;
}

UdpSocketHolder* CreateUdpSocket(uint32_t nAddress, uint16_t nPort) {
    auto* pHolder = new (std::nothrow) UdpSocketHolder;
    if (pHolder == nullptr)
        return nullptr;
    pHolder->pSocket = new (std::nothrow) CUdpSocket(nAddress, nPort);
    if (pHolder->pSocket == nullptr) {
        delete pHolder;
        return nullptr;
    }
    return pHolder;
}

// Frees the holder in both cases; a holder without a socket still reports ZT_E_SOCK_NO_OBJECT.
int32_t DestroyUdpSocket(UdpSocketHolder* pHolder) {
    if (pHolder == nullptr || pHolder->pSocket == nullptr) {
        delete pHolder;
        return ZT_E_SOCK_NO_OBJECT;
    }
    delete pHolder->pSocket;
    delete pHolder;
    return 0;
}

int32_t UdpSend(UdpSocketHolder* pHolder, UdpSendRequest* pRequest) {
    if (pHolder == nullptr || pHolder->pSocket == nullptr)
        return ZT_E_SOCK_NO_OBJECT;
    if (pRequest == nullptr)
        return ZT_E_SOCK_ADDRESS;
    return pHolder->pSocket->Send(pRequest);
}

int32_t UdpStartup() {
    return 0;
}

void UdpCleanup() {}

}  // namespace nsTessaro
