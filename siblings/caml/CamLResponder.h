// The far end of a Camera Link serial line for tests: a pseudo-terminal whose master side a
// thread serves with the GenCP serial framing, answering from a simulated camera behind the
// bootstrap registers. The stand-in opens the slave side like any serial port.
//
// It follows the line speed the host sets on the slave, as a real camera would: while the
// host's rate differs from the camera's, what the host sends is noise to it.
#pragma once

#include <SimBootstrap.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ztsim {

class CamLResponder {
  public:
    explicit CamLResponder(std::shared_ptr<simcam::Camera> camera = nullptr,
                           BootstrapConfig config = SerialConfig());
    ~CamLResponder();
    CamLResponder(const CamLResponder&) = delete;
    CamLResponder& operator=(const CamLResponder&) = delete;

    static BootstrapConfig SerialConfig();

    // Opens the pseudo-terminal and starts serving; false when the system has none to give.
    bool start();
    void stop();
    const std::string& slavePath() const { return m_slavePath; }
    simcam::Camera& camera() { return m_device.camera(); }
    BootstrapDevice& device() { return m_device; }

    // The camera goes away: the master side closes and the host's line hangs up.
    void hangUp();

    // Faults of the line.
    void dropReplies(uint32_t count) { m_nDrop = count; }        // answer nothing
    void corruptReplies(uint32_t count) { m_nCorrupt = count; }  // damage the data checksum
    void pendingReplies(uint32_t count, uint16_t ms) {           // a pending acknowledge first
        m_nPendingMs = ms;
        m_nPending = count;
    }
    void sendRaw(const std::vector<uint8_t>& bytes);  // any bytes onto the line, now
    // Answers of the next `count` reads carry `extra` more bytes than asked for.
    void oversizeReplies(uint32_t count, uint32_t extra) {
        m_nOversizeExtra = extra;
        m_nOversize = count;
    }
    void setFollowBaud(bool on) { m_bFollowBaud = on; }
    // Acknowledges a new baud rate but keeps the old one.
    void stickToBaud(bool on) { m_bStickToBaud = on; }

    uint64_t commandsServed() const { return m_nServed.load(); }
    uint32_t baudCode() const { return m_nBaud.load(); }

  private:
    void loop();
    bool lineSpeedMatches();
    void reply(const std::vector<uint8_t>& frame);
    static bool Take(std::atomic<uint32_t>& counter);

    BootstrapDevice m_device;
    std::string m_slavePath;
    int m_master = -1;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_writeLock;
    std::atomic<bool> m_bFollowBaud{true};
    std::atomic<bool> m_bStickToBaud{false};
    std::atomic<uint32_t> m_nBaud{1};
    std::atomic<uint32_t> m_nDrop{0}, m_nCorrupt{0}, m_nPending{0}, m_nOversize{0};
    std::atomic<uint32_t> m_nOversizeExtra{0};
    std::atomic<uint16_t> m_nPendingMs{0};
    std::atomic<uint64_t> m_nServed{0};
};

}  // namespace ztsim
