/*
 * Drives one camera over a serial register link: checks its identity, moves both ends to a new
 * baud rate, transfers memory, description and firmware, and watches for the line hanging up.
 * connect() opens the link, runs the checks and any pending rate change, then starts a watcher
 * thread; disconnect() ends that thread through a pipe before closing the link. m_lock serialises
 * connection and baud-rate calls, while memory, description and upgrade calls use m_link without
 * it. The callback pair has its own lock. ProbePort() works on a separate link and touches no
 * handle.
 */
#include "CamLHandle.h"

#include <HostBootstrap.h>
#include <SimBootstrap.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace ztsim {

namespace {

// Stops at the field's end, so a record text without a terminator is not read past its array.
std::string Text(const char* p, size_t size) {
    return std::string(p, strnlen(p, size));
}

// Cuts the text to leave room for the terminator: a size of 64 keeps 63 characters. The size must
// be at least 1, or size - 1 wraps around.
void PutText(char* dst, size_t size, const std::string& s) {
    size_t n = std::min(s.size(), size - 1);
    std::memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

// A mask of 0x1F gives 0x10. An empty mask gives 0, which negotiate() takes as no usable rate.
uint32_t HighestBit(uint32_t mask) {
    for (int i = 31; i >= 0; --i)
        if ((mask & (1u << i)) != 0)
            return 1u << i;
    return 0;
}

}  // namespace

// The watcher must be joined before its std::thread member is destroyed, as destroying a joinable
// thread ends the process.
CamLHandle::~CamLHandle() {
    disconnect();
}

std::string CamLHandle::portPath() const {
    return Text(m_info.chPortID, sizeof(m_info.chPortID));
}

uint32_t CamLHandle::connect() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bConnected)
        return ZT_E_BAD_STATE;
    uint32_t s = m_link.open(portPath());
    if (s != ZT_OK)
        return s;
    // The version itself is not used; the read shows that a device answers on this line before
    // anything else is asked of it.
    uint8_t raw[4];
    s = m_link.read(boot::kGenCpVersion, raw, 4);
    std::string serial;
    if (s == ZT_OK)
        s = ReadAbrmText([this](uint64_t a, void* b, uint32_t n) { return m_link.read(a, b, n); },
                         boot::kSerialNumber, &serial);
    // An empty serial number in the record accepts whichever camera answers.
    std::string expected = Text(m_info.chSerialNumber, sizeof(m_info.chSerialNumber));
    // A different camera now sits on that port: the record does not describe it.
    if (s == ZT_OK && !expected.empty() && serial != expected)
        s = ZT_E_INVALID_PARAM;
    // Code 1 is the initial setting and leaves the line at the rate it was opened with. The change
    // runs before the watcher exists, so a failure only has to close the link.
    if (s == ZT_OK && m_nPendingBaud != 1)
        s = negotiate(m_nPendingBaud);
    if (s != ZT_OK) {
        m_link.close();
        return s;
    }
    if (pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        m_link.close();
        return ZT_E_NO_RESOURCE;
    }
    m_bConnected = true;
    m_watcher = std::thread([this] { watch(); });
    return ZT_OK;
}

// The order matters: wake the watcher, join it, then close the pipe. Closing first would leave the
// thread polling descriptors that are gone or already reused. Setting them to -1 lets a second
// call do nothing.
void CamLHandle::stopWatch() {
    if (m_stopPipe[1] >= 0) {
        char c = 1;
        ssize_t ignored = ::write(m_stopPipe[1], &c, 1);
        (void)ignored;
    }
    if (m_watcher.joinable())
        m_watcher.join();
    for (int& fd : m_stopPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

uint32_t CamLHandle::disconnect() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bConnected)
        return ZT_E_BAD_STATE;
    m_bConnected = false;  // a callback on the watcher that asks sees the end without waiting
    stopWatch();
    // Closed only after the watcher has ended, because that thread polls the link's descriptor.
    m_link.close();
    return ZT_OK;
}

// A hang-up makes this false while m_bConnected stays true, so connect() keeps refusing until
// disconnect() has been called.
bool CamLHandle::connected() {
    return m_bConnected.load() && !m_link.hungUp();
}

// Waits for the line to hang up (the far end went away) and reports it once.
void CamLHandle::watch() {
    int fd = m_link.fd();
    for (;;) {
        // No events are requested for the line, since poll() reports hang-ups and errors
        // regardless, and asking for input would wake this thread for replies that belong to the
        // transfers. The 200 ms limit lets hungUp() be checked on a quiet line too.
        pollfd p[2] = {{fd, 0, 0}, {m_stopPipe[0], POLLIN, 0}};
        int r = poll(p, 2, 200);
        if (r < 0)
            continue;
        // Checked before the hang-up, so a requested disconnect is not reported as a lost camera
        // when both show at once.
        if ((p[1].revents & POLLIN) != 0)
            return;
        if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || m_link.hungUp())
            break;
    }
    ZT_SIB_EXCEPTION_CB cb;
    void* user;
    {
        // The pair is copied under the lock and called outside it, so the callback can itself set
        // a new callback without blocking.
        std::lock_guard<std::mutex> guard(m_cbLock);
        cb = m_cb;
        user = m_cbUser;
    }
    if (cb != nullptr)
        cb(ZTSIM_CAML_EXCEPTION_DISCONNECTED, user);
}

uint32_t CamLHandle::setExceptionCallback(ZT_SIB_EXCEPTION_CB cb, void* user) {
    std::lock_guard<std::mutex> guard(m_cbLock);
    m_cb = cb;
    m_cbUser = user;
    return ZT_OK;
}

// A null buffer is accepted only with length 0. When not connected, a hung-up line gives ZT_E_COMM
// and other cases give ZT_E_BAD_STATE.
uint32_t CamLHandle::readMem(void* pBuffer, uint64_t address, uint64_t length) {
    if (pBuffer == nullptr && length != 0)
        return ZT_E_INVALID_PARAM;
    if (!connected())
        return m_link.hungUp() ? ZT_E_COMM : ZT_E_BAD_STATE;
    return m_link.read(address, pBuffer, length);
}

uint32_t CamLHandle::writeMem(const void* pBuffer, uint64_t address, uint64_t length) {
    if (pBuffer == nullptr && length != 0)
        return ZT_E_INVALID_PARAM;
    if (!connected())
        return m_link.hungUp() ? ZT_E_COMM : ZT_E_BAD_STATE;
    return m_link.write(address, pBuffer, length);
}

// The length is stored before the size check, so a call with a null buffer and size 0 returns
// ZT_E_BUFFER_TOO_SMALL along with the size to allocate. The file is read from the camera on each
// call, the sizing call included.
uint32_t CamLHandle::description(bool zip, void* pBuffer, uint32_t size, uint32_t* pLength) {
    if (pLength == nullptr || (pBuffer == nullptr && size != 0))
        return ZT_E_INVALID_PARAM;
    if (!connected())
        return ZT_E_BAD_STATE;
    MemRead read = [this](uint64_t a, void* b, uint32_t n) { return m_link.read(a, b, n); };
    std::vector<uint8_t> file;
    uint32_t s = ReadManifestFile(read, zip ? boot::kFormatZip : boot::kFormatPlain, &file);
    if (!zip && s == ZT_E_NOT_SUPPORTED) {
        // Only a zipped description on the camera: the plain text comes out of the archive.
        std::vector<uint8_t> archive;
        s = ReadManifestFile(read, boot::kFormatZip, &archive);
        if (s == ZT_OK)
            s = UnzipFirstEntry(archive, &file);
    }
    if (s != ZT_OK)
        return s;
    *pLength = uint32_t(file.size());
    if (pBuffer == nullptr || size < file.size())
        return ZT_E_BUFFER_TOO_SMALL;
    std::memcpy(pBuffer, file.data(), file.size());
    return ZT_OK;
}

// Callers hold m_lock. With common rates of 0x1F, automatic picks 0x10, while a request for 0x20
// is refused before anything is written.
uint32_t CamLHandle::negotiate(uint32_t code) {
    uint8_t raw[4];
    uint32_t s = m_link.read(boot::kSupportedBaudrates, raw, 4);
    if (s != ZT_OK)
        return s;
    uint32_t common = LoadLe32(raw) & kHostBaudMask;
    if (code == kBaudAutoMax)
        code = HighestBit(common);
    if (code == 0 || (code & common) == 0)
        return ZT_E_NOT_SUPPORTED;
    s = m_link.read(boot::kCurrentBaudrate, raw, 4);
    if (s != ZT_OK)
        return s;
    uint32_t old = m_link.hostBaud();
    // Skips the change only if the camera's register and the host's line both have the code
    // already; one alone is not enough.
    if (LoadLe32(raw) == code && old == code)
        return ZT_OK;
    // The camera answers at the old rate, then both ends move; the read-back proves the line.
    StoreLe32(raw, code);
    s = m_link.write(boot::kCurrentBaudrate, raw, 4);
    if (s != ZT_OK)
        return s;
    s = m_link.setHostBaud(code);
    if (s != ZT_OK)
        return s;
    m_link.settle();
    s = m_link.read(boot::kCurrentBaudrate, raw, 4);
    if (s == ZT_OK && LoadLe32(raw) == code)
        return ZT_OK;
    // The read-back failed or gave another code, so the host's line returns to its earlier rate
    // and the caller gets an error.
    m_link.setHostBaud(old);
    m_link.settle();
    return ZT_E_SERIAL_COMM;
}

uint32_t CamLHandle::setBaudrate(uint32_t code) {
    if (!IsBaudCode(code))
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_lock);
    // Before connection the code is only stored; whether the camera supports it shows when
    // connect() negotiates.
    if (!m_bConnected) {
        m_nPendingBaud = code;
        return ZT_OK;
    }
    if (m_link.hungUp())
        return ZT_E_COMM;
    uint32_t s = negotiate(code);
    // Stores the rate actually reached, so after an automatic choice a later connection asks for
    // that same rate.
    if (s == ZT_OK)
        m_nPendingBaud = m_link.hostBaud();
    return s;
}

uint32_t CamLHandle::getBaudrate(uint32_t* pCode) {
    if (pCode == nullptr)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_lock);
    // Automatic names no single rate until a camera is connected, so code 1 is reported in its
    // place.
    if (!m_bConnected) {
        *pCode = m_nPendingBaud == kBaudAutoMax ? 1 : m_nPendingBaud;
        return ZT_OK;
    }
    uint8_t raw[4];
    uint32_t s = m_link.read(boot::kCurrentBaudrate, raw, 4);
    if (s != ZT_OK)
        return s;
    *pCode = LoadLe32(raw);
    return ZT_OK;
}

// Without a connection this is the host's own set; with one, only rates both ends have. Automatic
// is added in both cases.
uint32_t CamLHandle::supportedBaudrates(uint32_t* pMask) {
    if (pMask == nullptr)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bConnected) {
        *pMask = kHostBaudMask | kBaudAutoMax;
        return ZT_OK;
    }
    uint8_t raw[4];
    uint32_t s = m_link.read(boot::kSupportedBaudrates, raw, 4);
    if (s != ZT_OK)
        return s;
    *pMask = (LoadLe32(raw) & kHostBaudMask) | kBaudAutoMax;
    return ZT_OK;
}

uint32_t CamLHandle::setTimeout(uint32_t ms) {
    if (ms > 60000)
        return ZT_E_INVALID_PARAM;
    m_link.setTimeout(ms);
    return ZT_OK;
}

uint32_t CamLHandle::upgrade(const char* path) {
    if (path == nullptr)
        return ZT_E_INVALID_PARAM;
    if (!connected())
        return ZT_E_BAD_STATE;
    // A second upgrade on the same handle is refused at once instead of waiting for the first.
    std::unique_lock<std::mutex> one(m_upgradeLock, std::try_to_lock);
    if (!one.owns_lock())
        return ZT_E_BAD_STATE;
    // m_nProgress is atomic, so upgradeProgress() can read it from another thread without a lock.
    return UploadFirmware(
        path, [this](uint64_t a, void* b, uint32_t n) { return m_link.read(a, b, n); },
        [this](uint64_t a, const void* b, uint32_t n) { return m_link.write(a, b, n); },
        gencp::kMaxData, m_nProgress);
}

uint32_t CamLHandle::upgradeProgress(uint32_t* pProgress) {
    if (pProgress == nullptr)
        return ZT_E_INVALID_PARAM;
    *pProgress = m_nProgress.load();
    return ZT_OK;
}

// The record is untouched until the version read succeeds. A text that fails later leaves it
// partly filled, so it is valid only with ZT_OK.
uint32_t ProbePort(const std::string& path, uint32_t timeoutMs, ZT_CAML_LIB_DEVICE_INFO* out) {
    GenCpLink link;
    link.setTimeout(timeoutMs);
    uint32_t s = link.open(path);
    if (s != ZT_OK)
        return s;
    uint8_t raw[4];
    s = link.read(boot::kGenCpVersion, raw, 4);
    if (s != ZT_OK)
        return s;
    MemRead read = [&link](uint64_t a, void* b, uint32_t n) { return link.read(a, b, n); };
    std::memset(out, 0, sizeof(*out));
    PutText(out->chPortID, sizeof(out->chPortID), path);
    struct {
        uint64_t field;
        char* dst;
    } texts[] = {{boot::kModelName, out->chModelName},
                 {boot::kFamilyName, out->chFamilyName},
                 {boot::kDeviceVersion, out->chDeviceVersion},
                 {boot::kManufacturerName, out->chManufacturerName},
                 {boot::kSerialNumber, out->chSerialNumber}};
    for (auto& t : texts) {
        std::string text;
        s = ReadAbrmText(read, t.field, &text);
        if (s != ZT_OK)
            return s;
        // The fixed 64 must not exceed the smallest of the five destination fields; longer texts
        // are cut to 63 characters.
        PutText(t.dst, 64, text);
    }
    return ZT_OK;
}

}  // namespace ztsim
