/*
 * Wraps one IPv4 UDP socket together with a pipe whose only job is to wake a blocked receive.
 * Opening creates both and records the bound address; receiving polls both descriptors at once, so
 * another thread can end the wait by writing a byte to the pipe. Addresses and ports are in host
 * byte order at the interface and converted only at the system calls. At most one multicast group
 * is remembered, so that closing can leave it.
 */
#include "proto/UdpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gevproto {

UdpSocket::~UdpSocket() {
    Close();
}

Status UdpSocket::Open(uint32_t localIp, uint16_t localPort, bool shared) {
    Close();
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return kErrSocket;
    // Has to be set before bind, which would otherwise refuse a port that another receiver already
    // holds.
    if (shared) {
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(localIp);
    sa.sin_port = htons(localPort);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return kErrSocket;
    }
    // Reads the address back because port 0 lets the kernel choose one; m_local then holds the
    // real port.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (::pipe2(m_nWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(fd);
        m_nWake[0] = m_nWake[1] = -1;
        return kErrNoResource;
    }
    // The descriptor is stored only after every step succeeded, so a failed open leaves the object
    // closed.
    m_nFd = fd;
    m_local = {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
    return kOk;
}

void UdpSocket::Close() {
    // Must come before the descriptor is closed, since dropping the membership needs it.
    LeaveGroup();
    if (m_nFd >= 0)
        ::close(m_nFd);
    for (int& w : m_nWake) {
        if (w >= 0)
            ::close(w);
        w = -1;
    }
    m_nFd = -1;
    m_local = {};
}

Status UdpSocket::EnableBroadcast() {
    int on = 1;
    return ::setsockopt(m_nFd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 ? kOk : kErrSocket;
}

Status UdpSocket::JoinGroup(uint32_t group, uint32_t ifaceIp) {
    if (m_nFd < 0)
        return kErrBadState;
    if (!IsMulticastIp(group) || m_nGroup != 0)
        return kErrInvalidParam;
    // By default a wildcard socket would also hear groups that other sockets joined.
    int off = 0;
    ::setsockopt(m_nFd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
    ip_mreq mreq{};
    mreq.imr_multiaddr.s_addr = htonl(group);
    mreq.imr_interface.s_addr = htonl(ifaceIp);
    if (::setsockopt(m_nFd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0)
        return kErrSocket;
    m_nGroup = group;
    m_nGroupIface = ifaceIp;
    return kOk;
}

Status UdpSocket::LeaveGroup() {
    const uint32_t group = m_nGroup, iface = m_nGroupIface;
    // Forgotten before the system call, so even a failed drop lets JoinGroup accept a new group.
    m_nGroup = m_nGroupIface = 0;
    if (m_nFd < 0 || group == 0)
        return kOk;
    ip_mreq mreq{};
    mreq.imr_multiaddr.s_addr = htonl(group);
    mreq.imr_interface.s_addr = htonl(iface);
    return ::setsockopt(m_nFd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &mreq, sizeof mreq) == 0
               ? kOk
               : kErrSocket;
}

Status UdpSocket::SetMulticastInterface(uint32_t ifaceIp) {
    if (m_nFd < 0)
        return kErrBadState;
    in_addr a{};
    a.s_addr = htonl(ifaceIp);
    return ::setsockopt(m_nFd, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a) == 0 ? kOk : kErrSocket;
}

Status UdpSocket::SetReceiveBuffer(int bytes) {
    // SO_RCVBUFFORCE needs privilege; fall back to the capped form.
    if (::setsockopt(m_nFd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0)
        return kOk;
    return ::setsockopt(m_nFd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0 ? kOk : kErrSocket;
}

int UdpSocket::ReceiveBufferBytes() const {
    // Linux reports twice the size that was set, to cover its bookkeeping: 1 MiB set reads back as
    // 2 MiB.
    int v = 0;
    socklen_t len = sizeof v;
    if (m_nFd < 0 || ::getsockopt(m_nFd, SOL_SOCKET, SO_RCVBUF, &v, &len) != 0)
        return 0;
    return v;
}

Status UdpSocket::SendTo(const Endpoint& to, const void* data, size_t size) {
    if (m_nFd < 0)
        return kErrBadState;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(to.ip);
    sa.sin_port = htons(to.port);
    ssize_t n;
    do {
        n = ::sendto(m_nFd, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } while (n < 0 && errno == EINTR);
    return n == ssize_t(size) ? kOk : kErrSocket;
}

Status UdpSocket::Receive(void* buf, size_t cap, size_t* got, Endpoint* from, int timeoutMs) {
    if (m_nFd < 0)
        return kErrBadState;
    pollfd pf[2] = {{m_nFd, POLLIN, 0}, {m_nWake[0], POLLIN, 0}};
    int r;
    do {
        r = ::poll(pf, 2, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return kErrSocket;
    if (r == 0)
        return kErrNoData;
    // A wake-up wins over a waiting datagram, which stays queued. Emptying the pipe merges several
    // interrupts into one; the loop ends because the read end is non-blocking.
    if (pf[1].revents & POLLIN) {
        char drain[16];
        while (::read(m_nWake[0], drain, sizeof drain) > 0) {
        }
        return kErrBadState;
    }
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // MSG_DONTWAIT keeps this from blocking if the datagram poll announced is gone, as after a bad
    // checksum. MSG_TRUNC returns the full length: with cap 1500, a 9000-byte datagram gives n =
    // 9000, *got = 1500 and kErrBufferTooSmall.
    ssize_t n = ::recvfrom(m_nFd, buf, cap, MSG_DONTWAIT | MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&sa), &len);
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? kErrNoData
                                                                           : kErrSocket;
    if (from)
        *from = {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
    if (size_t(n) > cap) {
        *got = cap;
        return kErrBufferTooSmall;
    }
    *got = size_t(n);
    return kOk;
}

void UdpSocket::Interrupt() {
    // The byte stays in the pipe, so an interrupt sent before Receive starts still ends that call.
    // A full pipe fails the write harmlessly, being readable already.
    if (m_nWake[1] >= 0) {
        char c = 1;
        [[maybe_unused]] ssize_t n = ::write(m_nWake[1], &c, 1);
    }
}

std::string_view IpText(uint32_t ip, char (&buf)[16]) {
    // 0xC0A80001 gives 192.168.0.1. The longest text has 15 characters, which with the terminator
    // fills buf; the returned view points into buf.
    int n = std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF,
                          (ip >> 8) & 0xFF, ip & 0xFF);
    return std::string_view(buf, size_t(n));
}

}  // namespace gevproto
