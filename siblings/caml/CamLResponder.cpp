/*
 * Plays the camera's end of a serial line on a pseudo-terminal: the host opens the slave path,
 * while one thread reads command frames from the master, runs them on m_device and writes the
 * acknowledges. start() sets up the master, the stop pipe and the thread; stop() wakes and joins
 * the thread before closing them. Atomic counters, used up one at a time by Take(), make commands
 * go unanswered, pend, return extra data or carry a damaged checksum. An accepted baud-rate write
 * changes the rate the thread expects, and bytes sent at another rate are dropped.
 */
#include "CamLResponder.h"

#include "GenCpSerial.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace ztsim {

using namespace gencp;

namespace {

// A code is a single bit: 1 gives B9600 and 0x10 gives B115200. Zero, several bits or a higher bit
// give B0.
speed_t SpeedOf(uint32_t code) {
    static const speed_t speeds[] = {B9600,   B19200,  B38400,  B57600,
                                     B115200, B230400, B460800, B921600};
    for (int i = 0; i < 8; ++i)
        if (code == (1u << i))
            return speeds[i];
    return B0;
}

}  // namespace

BootstrapConfig CamLResponder::SerialConfig() {
    BootstrapConfig c;
    c.usb3 = false;
    c.serial = true;
    c.manifest = ManifestMode::ZipThenPlain;
    // The five lowest bits, which SpeedOf() maps to 9600 up to 115200.
    c.supportedBaudrates = 0x1F;
    return c;
}

CamLResponder::CamLResponder(std::shared_ptr<simcam::Camera> camera, BootstrapConfig config)
    : m_device(camera ? std::move(camera) : std::make_shared<simcam::Camera>(), config) {}

CamLResponder::~CamLResponder() {
    stop();
}

// Calling it while running succeeds and changes nothing.
bool CamLResponder::start() {
    if (m_master >= 0)
        return true;
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char name[128];
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof(name)) != 0) {
        ::close(fd);
        return false;
    }
    // The line starts raw at 9600 baud, as a camera powers up.
    termios tio{};
    // Raw mode keeps the terminal layer from echoing or translating bytes, which would damage
    // binary frames.
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        tcsetattr(fd, TCSANOW, &tio);
    }
    if (pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        ::close(fd);
        return false;
    }
    // Set only once every step has succeeded, and before the thread starts, since loop() reads
    // m_master straight away.
    m_master = fd;
    m_slavePath = name;
    m_thread = std::thread([this] { loop(); });
    return true;
}

void CamLResponder::stop() {
    if (m_stopPipe[1] >= 0) {
        char c = 1;
        ssize_t ignored = ::write(m_stopPipe[1], &c, 1);
        (void)ignored;
    }
    if (m_thread.joinable())
        m_thread.join();
    // The master is closed under the write lock, so sendRaw() finds either an open descriptor or
    // -1, not one closed halfway through a write.
    std::lock_guard<std::mutex> guard(m_writeLock);
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
    for (int& fd : m_stopPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

// Closing the master is what the host sees as a hang-up on the slave side.
void CamLResponder::hangUp() {
    stop();
}

// A failed exchange reloads n and tries again, so concurrent callers cannot take the counter below
// zero. A counter of 2 yields true twice, then false.
bool CamLResponder::Take(std::atomic<uint32_t>& counter) {
    for (uint32_t n = counter.load(); n != 0;)
        if (counter.compare_exchange_weak(n, n - 1))
            return true;
    return false;
}

// On Linux the master reports the settings the host made on the slave, so this compares the host's
// chosen speed with the camera's. If they cannot be read, the bytes are accepted.
bool CamLResponder::lineSpeedMatches() {
    if (!m_bFollowBaud)
        return true;
    termios tio{};
    if (tcgetattr(m_master, &tio) != 0)
        return true;
    return cfgetospeed(&tio) == SpeedOf(m_nBaud.load());
}

void CamLResponder::sendRaw(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> guard(m_writeLock);
    if (m_master < 0)
        return;
    size_t done = 0;
    // One write may take only part of a frame, so the loop sends the rest; on an error the
    // remainder is dropped.
    while (done < bytes.size()) {
        ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

void CamLResponder::reply(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> out = frame;
    if (Take(m_nCorrupt))
        out[4] ^= 0x5A;  // the data checksum no longer matches
    sendRaw(out);
}

void CamLResponder::loop() {
    Decoder decoder(false);
    uint8_t buffer[4096];
    for (;;) {
        pollfd p[2] = {{m_master, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (poll(p, 2, 100) < 0)
            continue;
        if ((p[1].revents & POLLIN) != 0)
            return;
        // A hung-up master makes poll() return at once, so the short wait prevents a busy loop. It
        // waits on the stop pipe, so stop() still gets through quickly.
        if ((p[0].revents & POLLIN) == 0) {
            // No slave side open yet (or any more): wait for the host to open the line.
            if ((p[0].revents & POLLHUP) != 0)
                poll(&p[1], 1, 20);
            continue;
        }
        ssize_t n = ::read(m_master, buffer, sizeof(buffer));
        if (n <= 0)
            continue;
        if (!lineSpeedMatches())
            continue;  // at the wrong rate it is only noise to us
        // One read may bring part of a frame or several frames; the decoder is kept across reads
        // and emptied after each.
        decoder.feed(buffer, size_t(n));
        Frame f;
        while (decoder.next(&f)) {
            // Counts dropped commands too, as it comes before the drop check.
            ++m_nServed;
            if (Take(m_nDrop))
                continue;
            if (Take(m_nPending)) {
                uint16_t ms = m_nPendingMs.load();
                uint8_t scd[4] = {0, 0, uint8_t(ms), uint8_t(ms >> 8)};
                // Goes out through sendRaw(), so a pending acknowledge does not use up a
                // corruption meant for the final reply.
                sendRaw(EncodeAck(kSuccess, kPendingAck, f.requestId, scd, sizeof(scd)));
                // Half the announced time, so the final answer follows before the host's extended
                // wait runs out: 300 ms announced means a 150 ms delay.
                std::this_thread::sleep_for(std::chrono::milliseconds(ms / 2));
            }
            if (f.id == kReadMemCmd) {
                // A read command holds exactly 12 bytes: the address in the first eight and the
                // count at offset 10. The count is checked before the buffer is allocated.
                uint16_t count = f.scd.size() == 12 ? LoadLe16(f.scd.data() + 10) : 0;
                if (f.scd.size() != 12 || count > kMaxData) {
                    reply(EncodeAck(kInvalidParameter, kReadMemAck, f.requestId, nullptr, 0));
                    continue;
                }
                std::vector<uint8_t> data(count);
                uint32_t s = m_device.read(LoadLe64(f.scd.data()), data.data(), count);
                if (s != ZT_OK) {
                    reply(EncodeAck(StatusToDevice(s), kReadMemAck, f.requestId, nullptr, 0));
                    continue;
                }
                // Appends zero bytes beyond the requested count: a read of 100 with 8 extra
                // returns 108, capped at kMaxScd.
                if (Take(m_nOversize))
                    data.resize(std::min<size_t>(data.size() + m_nOversizeExtra, kMaxScd), 0);
                reply(EncodeAck(kSuccess, kReadMemAck, f.requestId, data.data(), data.size()));
            } else if (f.id == kWriteMemCmd) {
                // Eight bytes of address are the minimum; exactly eight makes a write of length 0.
                if (f.scd.size() < 8) {
                    reply(EncodeAck(kInvalidParameter, kWriteMemAck, f.requestId, nullptr, 0));
                    continue;
                }
                uint64_t address = LoadLe64(f.scd.data());
                uint32_t length = uint32_t(f.scd.size() - 8);
                uint32_t s = m_device.write(address, f.scd.data() + 8, length);
                // The length goes in the last two bytes, low byte first: 300 becomes 0, 0, 0x2C,
                // 0x01.
                uint8_t scd[4] = {0, 0, uint8_t(length), uint8_t(length >> 8)};
                reply(EncodeAck(StatusToDevice(s), kWriteMemAck, f.requestId,
                                s == ZT_OK ? scd : nullptr, s == ZT_OK ? 4 : 0));
                // The new rate holds from after the acknowledge.
                if (s == ZT_OK && address == boot::kCurrentBaudrate && !m_bStickToBaud) {
                    // Waits until the acknowledge has left at the old rate before the expected
                    // rate changes.
                    tcdrain(m_master);
                    m_nBaud = m_device.currentBaudrate();
                }
            } else {
                // Unknown commands are answered too, with the command id plus one, so the host
                // gets a refusal instead of a timeout.
                reply(EncodeAck(kNotImplemented, uint16_t(f.id + 1), f.requestId, nullptr, 0));
            }
        }
    }
}

}  // namespace ztsim
