// Fast GVSP senders in a child process, so that the CPU time of the benchmark's own process
// is the receiving side's alone. Each sender's resend port comes back through a pipe; the
// child ends with the parent or when told to; its CPU time is read from /proc.
#pragma once

#include "../../ProcessCpu.h"
#include "FastSender.h"
#include "proto/StreamReceiver.h"

#include <csignal>
#include <cstdint>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench_gige {

using bench_cpu::MonoSeconds;
using bench_cpu::ProcessCpuSeconds;

constexpr uint32_t kLo = 0x7F000001;
constexpr uint32_t kWidth = 1920, kHeight = 1080;  // Mono8

// A receiver on 127.0.0.1 of 1920x1080 Mono8 frames from deviceIp.
inline gevproto::StreamConfig ReceiverFor(uint32_t deviceIp, uint32_t packetSize,
                                          uint32_t buffers) {
    gevproto::StreamConfig cfg;
    cfg.localIp = kLo;
    cfg.deviceIp = deviceIp;
    cfg.packetSize = packetSize;
    cfg.payloadSize = size_t(kWidth) * kHeight;
    cfg.bufferCount = buffers;
    return cfg;
}

// A sender of the same frames from the receiver's device address to the receiver.
inline simgige::FastSenderConfig SenderFor(const gevproto::StreamConfig& rx, uint16_t rxPort,
                                           double fps, uint64_t frames) {
    simgige::FastSenderConfig sc;
    sc.sourceIp = rx.deviceIp;
    sc.destIp = rx.localIp;
    sc.destPort = rxPort;
    sc.packetSize = rx.packetSize;
    sc.width = kWidth;
    sc.height = kHeight;
    sc.framesPerSecond = fps;
    sc.frameCount = frames;
    return sc;
}

class SenderProcess {
  public:
    SenderProcess() = default;
    SenderProcess(const SenderProcess&) = delete;
    SenderProcess& operator=(const SenderProcess&) = delete;
    ~SenderProcess() { Stop(); }

    // Starts one sender per configuration; false when the child or a sender failed.
    bool Start(const std::vector<simgige::FastSenderConfig>& cfgs) {
        int ports[2], go[2];
        if (pipe(ports) != 0)
            return false;
        if (pipe(go) != 0)
            return false;
        m_pid = fork();
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(ports[0]);
            close(go[1]);
            std::vector<std::unique_ptr<simgige::FastSender>> senders;
            for (const simgige::FastSenderConfig& c : cfgs) {
                senders.push_back(std::make_unique<simgige::FastSender>());
                uint16_t port = senders.back()->Start(c) == ZT_OK ? senders.back()->Port() : 0;
                if (write(ports[1], &port, sizeof port) != ssize_t(sizeof port))
                    _exit(1);
            }
            char c;
            [[maybe_unused]] ssize_t r = read(go[0], &c, 1);  // the parent closes it: stop
            for (auto& s : senders)
                s->Stop();
            _exit(0);
        }
        close(ports[1]);
        close(go[0]);
        m_nStop = go[1];
        for (size_t i = 0; i < cfgs.size(); ++i) {
            uint16_t port = 0;
            if (read(ports[0], &port, sizeof port) != ssize_t(sizeof port) || port == 0) {
                close(ports[0]);
                return false;
            }
            m_ports.push_back(port);
        }
        close(ports[0]);
        return true;
    }

    uint16_t Port(size_t i) const { return m_ports[i]; }

    // The child's CPU time so far (user and system).
    double CpuSeconds() const { return bench_cpu::ChildCpuSeconds(m_pid); }

    void Stop() {
        if (m_pid <= 0)
            return;
        close(m_nStop);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

  private:
    pid_t m_pid = 0;
    int m_nStop = -1;
    std::vector<uint16_t> m_ports;
};

}  // namespace bench_gige
