// Host end of a GenCP serial link: register reads and writes as command/acknowledge pairs,
// split to the largest data part a frame carries, with the serial time-out per exchange.
#pragma once

#include "GenCpSerial.h"
#include "SerialPort.h"

#include <atomic>
#include <mutex>
#include <string>

namespace ztsim {

constexpr uint32_t kDefaultSerialTimeoutMs = 1000;

class GenCpLink {
  public:
    uint32_t open(const std::string& path);
    void close();
    bool isOpen();
    bool hungUp() const { return m_bHungUp.load(); }
    int fd();

    // 0 takes the default.
    void setTimeout(uint32_t ms) { m_nTimeoutMs = ms == 0 ? kDefaultSerialTimeoutMs : ms; }
    uint32_t timeout() const { return m_nTimeoutMs.load(); }

    uint32_t read(uint64_t address, void* buffer, uint64_t length);
    uint32_t write(uint64_t address, const void* buffer, uint64_t length);
    uint32_t setHostBaud(uint32_t code);
    uint32_t hostBaud();
    void settle();  // drain output, let the peer switch, drop what came in meanwhile

  private:
    uint32_t exchange(uint16_t command, const uint8_t* scd, size_t scdSize, gencp::Frame* ack);
    uint32_t readChunk(uint64_t address, uint8_t* out, uint32_t length);
    uint32_t writeChunk(uint64_t address, const uint8_t* data, uint32_t length);

    std::mutex m_lock;  // one exchange at a time
    SerialPort m_port;
    gencp::Decoder m_decoder{true};
    uint16_t m_nRequestId = 0;
    std::atomic<uint32_t> m_nTimeoutMs{kDefaultSerialTimeoutMs};
    std::atomic<bool> m_bHungUp{false};
};

}  // namespace ztsim
