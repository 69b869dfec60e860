// A serial port in raw mode (termios): 8 data bits, no parity, one stop bit, no flow control,
// opened exclusively. Baud rates are given as the Camera Link bit codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ztsim {

constexpr uint32_t kBaudAutoMax = 0x40000000;
constexpr uint32_t kHostBaudMask = 0xFF;  // 9600 .. 921600

// Whether `code` is one of the single-bit codes (or the auto-max code).
bool IsBaudCode(uint32_t code);
// The line speed of a single-bit code, 0 for others.
uint32_t BaudOfCode(uint32_t code);

// A device path the stand-in will open: absolute, under /dev, no "..", bounded.
bool IsAcceptablePortPath(const std::string& path);

class SerialPort {
  public:
    SerialPort() = default;
    ~SerialPort() { close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    uint32_t open(const std::string& path);  // at 9600 baud
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    uint32_t setBaud(uint32_t code);
    uint32_t baud() const { return m_nBaud; }

    // Writes everything or fails (ZT_E_COMM on a hang-up, ZT_E_GC_TIMEOUT when the line stays
    // blocked past the deadline).
    uint32_t writeAll(const uint8_t* data, size_t size, int timeoutMs);
    // Bytes that arrive within the time-out: > 0 read, 0 none, -1 the line hung up.
    long readSome(uint8_t* buffer, size_t size, int timeoutMs);
    void drain();
    void flushInput();

  private:
    int m_fd = -1;
    uint32_t m_nBaud = 0;
};

}  // namespace ztsim
