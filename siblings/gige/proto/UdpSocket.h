// A UDP socket owned by one object: IPv4, host-order addresses, receive with a time-out.
#pragma once

#include "proto/GevStatus.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gevproto {

struct Endpoint {
    uint32_t ip = 0;  // host order
    uint16_t port = 0;
    bool operator==(const Endpoint& o) const { return ip == o.ip && port == o.port; }
};

class UdpSocket {
  public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Opens and binds to ip:port (0 for any); port 0 picks a free one. `shared` lets a
    // wildcard socket take the same port (for answers sent by broadcast).
    Status Open(uint32_t localIp, uint16_t localPort, bool shared = false);
    void Close();
    bool IsOpen() const { return m_nFd >= 0; }
    Status EnableBroadcast();
    // Receives the multicast group on the interface with address ifaceIp; only the groups
    // this socket joined reach it. Closing leaves the group as well.
    Status JoinGroup(uint32_t group, uint32_t ifaceIp);
    Status LeaveGroup();
    // Interface that multicast datagrams sent from this socket leave by.
    Status SetMulticastInterface(uint32_t ifaceIp);
    Status SetReceiveBuffer(int bytes);
    int ReceiveBufferBytes() const;  // as the kernel reports it (twice the granted request)
    Endpoint Local() const { return m_local; }

    Status SendTo(const Endpoint& to, const void* data, size_t size);
    // Waits up to timeoutMs (0: poll once, negative: forever) for one datagram. Returns
    // kErrNoData on time-out, kErrBufferTooSmall for a datagram truncated by the buffer.
    Status Receive(void* buf, size_t cap, size_t* got, Endpoint* from, int timeoutMs);
    // Wakes a thread blocked in Receive (it returns kErrBadState).
    void Interrupt();
    int Fd() const { return m_nFd; }

  private:
    int m_nFd = -1;
    int m_nWake[2] = {-1, -1};
    Endpoint m_local;
    uint32_t m_nGroup = 0;  // joined multicast group, 0 none
    uint32_t m_nGroupIface = 0;
};

inline bool IsMulticastIp(uint32_t ip) {
    return (ip >> 28) == 0xE;
}

std::string_view IpText(uint32_t ip, char (&buf)[16]);

}  // namespace gevproto
