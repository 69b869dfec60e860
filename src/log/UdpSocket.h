// The small UDP socket that only the log writer uses to feed the local log service.
#pragma once

#include <stdint.h>

#include "platform/ZtMutex.h"

namespace nsTessaro {

// Private results of the socket; they never leave the log writer.
constexpr int32_t ZT_E_SOCK_CREATE = static_cast<int32_t>(0x80000500u);
constexpr int32_t ZT_E_SOCK_BIND = static_cast<int32_t>(0x80000501u);
constexpr int32_t ZT_E_SOCK_HOSTNAME = static_cast<int32_t>(0x80000503u);
constexpr int32_t ZT_E_SOCK_SEND = static_cast<int32_t>(0x80000504u);
constexpr int32_t ZT_E_SOCK_SELECT = static_cast<int32_t>(0x80000506u);
constexpr int32_t ZT_E_SOCK_TIMEOUT = static_cast<int32_t>(0x80000507u);
constexpr int32_t ZT_E_SOCK_NOT_OPEN = static_cast<int32_t>(0x80000003u);
constexpr int32_t ZT_E_SOCK_ADDRESS = static_cast<int32_t>(0x80000004u);
constexpr int32_t ZT_E_SOCK_NO_OBJECT = static_cast<int32_t>(0x80000000u);

constexpr uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1, host order

struct UdpSendRequest {
    const void* pData;
    uint32_t nLength;       // bytes to send; bytes sent on return
    uint32_t nDestAddress;  // IPv4, host order
    uint16_t nDestPort;
    uint32_t nTimeoutUs;
    uint32_t bUseTimeout;
    int32_t nStatus;  // receives the socket's creation status
};

class CUdpSocket {
  public:
    CUdpSocket(uint32_t nAddress, uint16_t nPort);
    ~CUdpSocket();
    CUdpSocket(const CUdpSocket&) = delete;
    CUdpSocket& operator=(const CUdpSocket&) = delete;

    int32_t Status() const { return m_nStatus; }
    uint16_t Port() const { return m_nPort; }
    int32_t Send(UdpSendRequest* pRequest);

  private:
    void LoadLocalAddresses();
    int32_t OpenAt(uint32_t nAddress);
    int32_t QueryBoundPort();
    int32_t SendLocked(UdpSendRequest* pRequest);

    int m_hSocket = -1;
    uint32_t m_nAddress = 0xFFFFFFFF;
    uint16_t m_nPort = 0;
    uint32_t m_nLocalCount = 0;
    uint32_t m_aLocal[32] = {};
    CZTMutex m_lock;
    int32_t m_nStatus = 0;
};

// The holder owns the socket object.
struct UdpSocketHolder {
    CUdpSocket* pSocket = nullptr;
};

// Null only when memory runs out; the socket's own status tells whether it opened.
UdpSocketHolder* CreateUdpSocket(uint32_t nAddress, uint16_t nPort);
int32_t DestroyUdpSocket(UdpSocketHolder* pHolder);
int32_t UdpSend(UdpSocketHolder* pHolder, UdpSendRequest* pRequest);
// The sockets of this platform need no library start; kept for the writer's symmetric calls.
int32_t UdpStartup();
void UdpCleanup();

}  // namespace nsTessaro
