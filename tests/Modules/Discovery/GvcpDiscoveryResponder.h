// Answers GVCP DISCOVERY on 127.0.0.1:3956 with one acknowledge per listed camera, for what
// the fake camera cannot do: several cameras on loopback at once. It takes the lock file the
// fake camera helper takes, so that it never runs beside one.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "proto/DeviceInfo.h"
#include "proto/GvcpWire.h"
#include "proto/UdpSocket.h"

namespace tessaro_test {

// A background thread receives GVCP commands on one UDP socket and answers a discovery request
// with one acknowledge per configured camera. The constructor takes the lock, binds the port and
// starts the thread, in that order; the destructor stops the thread before it closes the socket
// and gives up the lock. A failed bind leaves the object idle, so callers check Running() first.
class GvcpDiscoveryResponder {
  public:
    struct Camera {
        std::string serial;
        uint32_t ip;  // host order
    };

    explicit GvcpDiscoveryResponder(std::vector<Camera> cameras) : m_cameras(std::move(cameras)) {
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaro-gvcp-3956.lock";
        m_nLock = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Blocks until another holder lets go, so construction can wait. The lock comes before the
        // bind, which would otherwise fail while a fake camera holds the port.
        if (m_nLock >= 0)
            ::flock(m_nLock, LOCK_EX);
        if (m_sock.Open(0x7F000001, 3956) != gevproto::kOk)
            return;
        m_thread = std::thread([this] { Run(); });
    }
    ~GvcpDiscoveryResponder() {
        m_bStop = true;
        // Wakes a pending receive, so the join need not wait for its timeout. The flag is set
        // first, or the thread could go back to receiving.
        m_sock.Interrupt();
        if (m_thread.joinable())
            m_thread.join();
        m_sock.Close();
        if (m_nLock >= 0)
            ::close(m_nLock);  // releases the lock
    }
    GvcpDiscoveryResponder(const GvcpDiscoveryResponder&) = delete;
    GvcpDiscoveryResponder& operator=(const GvcpDiscoveryResponder&) = delete;

    bool Running() const { return m_thread.joinable(); }
    int Answered() const { return m_nAnswered.load(); }

  private:
    void Run() {
        uint8_t buf[1500];
        while (!m_bStop) {
            size_t got = 0;
            gevproto::Endpoint from;
            if (m_sock.Receive(buf, sizeof buf, &got, &from, 50) != gevproto::kOk)
                continue;
            gevproto::GvcpCmdHeader h;
            // The header is parsed first, so the command is read only once it has been filled in.
            if (!gevproto::ParseCmdHeader(buf, got, &h) || h.command != gevproto::kDiscoveryCmd)
                continue;
            for (size_t i = 0; i < m_cameras.size(); ++i)
                SendAck(from, h.reqId, i);
            // Counts requests, not acknowledges: one request with two cameras adds 1. It is atomic
            // because the test reads it while the thread runs.
            ++m_nAnswered;
        }
    }
    // The request ID is echoed so that the sender can match the answer to its request.
    void SendAck(const gevproto::Endpoint& to, uint16_t nReqId, size_t nIndex) {
        gevproto::DeviceInfo d;
        d.versionMajor = 2;
        d.macHigh = 0x0011;
        d.macLow = 0x22334400u + uint32_t(nIndex);  // every camera its own MAC
        d.ipConfigOptions = 0x7;
        d.ipConfigCurrent = 0x5;
        d.ip = m_cameras[nIndex].ip;
        d.subnetMask = 0xFF000000u;
        std::strncpy(d.manufacturer, "Tessaro Test", sizeof(d.manufacturer) - 1);
        std::strncpy(d.model, "Responder", sizeof(d.model) - 1);
        std::strncpy(d.serialNumber, m_cameras[nIndex].serial.c_str(), sizeof(d.serialNumber) - 1);
        std::vector<uint8_t> ack(gevproto::kGvcpHeaderSize + gevproto::kDiscoveryAckSize);
        gevproto::GvcpAckHeader a{gevproto::kGvcpSuccess, gevproto::kDiscoveryAck,
                                  uint16_t(gevproto::kDiscoveryAckSize), nReqId};
        gevproto::WriteAckHeader(ack.data(), a);
        gevproto::WriteDiscoveryPayload(d, ack.data() + gevproto::kGvcpHeaderSize);
        m_sock.SendTo(to, ack.data(), ack.size());
    }

    // Never changed after construction, so the thread reads it without a lock.
    const std::vector<Camera> m_cameras;
    int m_nLock = -1;
    gevproto::UdpSocket m_sock;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nAnswered{0};
    std::thread m_thread;
};

}  // namespace tessaro_test
