/*
 * Drives a tty through termios with non-blocking reads and writes, using poll() to keep to the
 * caller's time-outs. open() checks the path, locks the line and sets raw mode before it stores
 * the descriptor, so a failure at any step leaves the port closed. The other methods work on that
 * descriptor and do no locking of their own, so calls from several threads need a lock outside.
 */
#include "SerialPort.h"

#include <Tessaro/ZtErrorCode.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace ztsim {

namespace {

// 0 marks an unknown code; callers test for it before using the speed.
speed_t SpeedOfCode(uint32_t code) {
    switch (code) {
        case 1:
            return B9600;
        case 2:
            return B19200;
        case 4:
            return B38400;
        case 8:
            return B57600;
        case 16:
            return B115200;
        case 32:
            return B230400;
        case 64:
            return B460800;
        case 128:
            return B921600;
        default:
            return 0;
    }
}

}  // namespace

bool IsBaudCode(uint32_t code) {
    // The auto-max code passes here but has no speed of its own, so setBaud() refuses it.
    return code == kBaudAutoMax || SpeedOfCode(code) != 0;
}

uint32_t BaudOfCode(uint32_t code) {
    static const uint32_t rates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
    // Bit i selects rates[i]: code 16 is bit 4, 115200. A mix of bits such as 3 matches none and
    // gives 0.
    for (int i = 0; i < 8; ++i)
        if (code == (1u << i))
            return rates[i];
    return 0;
}

bool IsAcceptablePortPath(const std::string& path) {
    // Six characters are "/dev/" plus at least one for the name.
    if (path.size() < 6 || path.size() >= 128 || path.compare(0, 5, "/dev/") != 0)
        return false;
    if (path.find("..") != std::string::npos || path.find("//") != std::string::npos)
        return false;
    // This also refuses an embedded NUL, at which c_str() would end the path early.
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

uint32_t SerialPort::open(const std::string& path) {
    close();
    if (!IsAcceptablePortPath(path))
        return ZT_E_INVALID_PARAM;
    // O_NOCTTY keeps the line from becoming the process's controlling terminal. O_NONBLOCK avoids
    // waiting for a carrier and lets the deadlines below work.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY || errno == EACCES ? ZT_E_ACCESS_DENIED : ZT_E_COMM;
    if (!isatty(fd)) {
        ::close(fd);
        return ZT_E_INVALID_PARAM;
    }
    // One owner per line, across processes and within this one.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        // The lock belongs to this one open of the device, so a second open in the same process is
        // refused as well; closing the descriptor releases it.
        return ZT_E_ACCESS_DENIED;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return ZT_E_COMM;
    }
    cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::close(fd);
        return ZT_E_COMM;
    }
    // Bytes queued before the new settings took hold are dropped.
    tcflush(fd, TCIOFLUSH);
    m_fd = fd;
    m_nBaud = 1;
    return ZT_OK;
}

void SerialPort::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_nBaud = 0;
}

uint32_t SerialPort::setBaud(uint32_t code) {
    speed_t speed = SpeedOfCode(code);
    if (speed == 0)
        return ZT_E_INVALID_PARAM;
    if (m_fd < 0)
        return ZT_E_BAD_STATE;
    termios tio{};
    if (tcgetattr(m_fd, &tio) != 0)
        return ZT_E_COMM;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    // TCSADRAIN lets output already written leave at the old speed before the rate changes.
    if (tcsetattr(m_fd, TCSADRAIN, &tio) != 0)
        return ZT_E_COMM;
    m_nBaud = code;
    return ZT_OK;
}

uint32_t SerialPort::writeAll(const uint8_t* data, size_t size, int timeoutMs) {
    if (m_fd < 0)
        return ZT_E_BAD_STATE;
    // One deadline covers the whole buffer, however many partial writes it takes. After a time-out
    // some bytes may already be on the line.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        ssize_t n = ::write(m_fd, data, size);
        if (n > 0) {
            data += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return ZT_E_COMM;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return ZT_E_GC_TIMEOUT;
        pollfd p{m_fd, POLLOUT, 0};
        if (poll(&p, 1, int(left.count())) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0)
            return ZT_E_COMM;
    }
    return ZT_OK;
}

long SerialPort::readSome(uint8_t* buffer, size_t size, int timeoutMs) {
    if (m_fd < 0)
        return -1;
    pollfd p{m_fd, POLLIN, 0};
    // A negative time-out would make poll() wait forever, so it is taken as 0.
    int r = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    if (r == 0)
        return 0;
    // Input is looked at before the hang-up flags, so bytes the peer sent before leaving are still
    // delivered.
    if ((p.revents & POLLIN) != 0) {
        ssize_t n = ::read(m_fd, buffer, size);
        if (n > 0)
            return long(n);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return 0;
        // Readable with zero bytes to read is taken as a hang-up.
        return -1;
    }
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ? -1 : 0;
}

void SerialPort::drain() {
    if (m_fd >= 0)
        tcdrain(m_fd);
}

void SerialPort::flushInput() {
    if (m_fd >= 0)
        tcflush(m_fd, TCIFLUSH);
}

}  // namespace ztsim
