// The log writer's UDP socket, against a real receiver on loopback.
#include "log/UdpSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

using namespace nsTessaro;

namespace {

// The socket is bound to port 0, so the kernel picks a free port and getsockname reads it back;
// port holds it in host order. Datagrams wait in the kernel's queue, which lets a test send first
// and call Receive afterwards on the same thread.
struct Receiver {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    uint16_t port = 0;
    Receiver() {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        socklen_t len = sizeof(sa);
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~Receiver() { close(fd); }
    std::string Receive(uint16_t* pFromPort) {
        pollfd pfd{fd, POLLIN, 0};
        // The five-second limit turns a lost datagram into a failed comparison instead of a hang.
        // *pFromPort stays untouched on this path.
        if (poll(&pfd, 1, 5000) != 1)
            return "<nothing>";
        char buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
        *pFromPort = ntohs(from.sin_port);
        return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }
};

TEST(UdpSocket, BindsLoopbackReportsItsPortAndSendsExactBytes) {
    Receiver rx;
    // Port 0 asks for a free port. Port() has to give the number in host order, because it is
    // compared below with the sender port the receiver saw.
    UdpSocketHolder* h = CreateUdpSocket(kLoopbackAddress, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->pSocket->Status(), 0);
    uint16_t port = h->pSocket->Port();
    EXPECT_NE(port, 0) << "the port actually bound";
    for (uint32_t useTimeout : {0u, 1u}) {
        std::string data = "line\r\n" + std::to_string(useTimeout);
        // nStatus starts at -1, so the 0 expected below proves that UdpSend wrote it. The payload
        // ends in the flag's digit, 7 bytes in total, so the two passes cannot be mistaken for
        // each other.
        UdpSendRequest req{data.data(),
                           static_cast<uint32_t>(data.size()),
                           kLoopbackAddress,
                           rx.port,
                           100000,
                           useTimeout,
                           -1};
        EXPECT_EQ(UdpSend(h, &req), 0);
        EXPECT_EQ(req.nLength, data.size());
        EXPECT_EQ(req.nStatus, 0);
        uint16_t from = 0;
        EXPECT_EQ(rx.Receive(&from), data);
        EXPECT_EQ(from, port);
    }
    UdpSendRequest empty{"x", 0, kLoopbackAddress, rx.port, 0, 0, 0};
    EXPECT_EQ(UdpSend(h, &empty), ZT_E_SOCK_NOT_OPEN) << "length missing";
    EXPECT_EQ(UdpSend(h, nullptr), ZT_E_SOCK_ADDRESS);
    EXPECT_EQ(DestroyUdpSocket(h), 0);
}

TEST(UdpSocket, RefusesAForeignAddressAndMissingObjects) {
    // A refused address still yields a holder that has to be destroyed; the error is kept in the
    // socket and read through Status().
    UdpSocketHolder* h = CreateUdpSocket(0x08080808, 0);  // not an address of this host
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->pSocket->Status(), ZT_E_SOCK_ADDRESS);
    UdpSendRequest req{"x", 1, kLoopbackAddress, 9, 0, 0, 0};
    EXPECT_EQ(UdpSend(h, &req), ZT_E_SOCK_NOT_OPEN);
    EXPECT_EQ(req.nStatus, ZT_E_SOCK_ADDRESS) << "the creation status travels with the request";
    EXPECT_EQ(DestroyUdpSocket(h), 0);
    EXPECT_EQ(UdpSend(nullptr, &req), ZT_E_SOCK_NO_OBJECT);
    // A holder without a socket is answered like a null holder.
    UdpSocketHolder none;
    EXPECT_EQ(UdpSend(&none, &req), ZT_E_SOCK_NO_OBJECT);
}

TEST(UdpSocket, TwoSocketsMayShareTheSenderPort) {
    // Several processes feeding the service all bind 127.0.0.1:54321.
    UdpSocketHolder* a = CreateUdpSocket(kLoopbackAddress, 54321);
    // The first socket is still open here, so this one gets status 0 only if the port can be
    // shared.
    UdpSocketHolder* b = CreateUdpSocket(kLoopbackAddress, 54321);
    EXPECT_EQ(a->pSocket->Status(), 0);
    EXPECT_EQ(b->pSocket->Status(), 0);
    DestroyUdpSocket(a);
    DestroyUdpSocket(b);
}

}  // namespace
