/*
 * Ties one handle to one camera on the simulated bus. connect() claims the camera, probes its
 * bootstrap registers, starts the watcher thread and binds stream and events; disconnect() undoes
 * this. Register reads and writes, including those for the description file, payload size and
 * firmware upload, go through access(), which checks the range and applies the control time-out,
 * while EP0 transfers copy directly to or from the camera's own block. m_lock guards connection
 * state and settings and is released while the watcher calls out.
 */
#include "U3vHandle.h"

#include "HostBootstrap.h"

#include <chrono>
#include <cstring>

namespace ztsim {

U3vHandle::~U3vHandle() {
    disconnect();
}

uint32_t U3vHandle::connect(const ZT_U3V_LIB_DEVICE_INFO* pInfo, bool forUpgrade) {
    if (pInfo == nullptr)
        return ZT_E_INVALID_PARAM;
    std::unique_lock<std::mutex> lk(m_lock);
    if (m_pCamera != nullptr)
        return ZT_E_BAD_STATE;
    std::shared_ptr<SimU3vCamera> cam = U3vBus::Get().find(*pInfo);
    if (cam == nullptr || cam->device->unplugged())
        return ZT_E_COMM;
    // owner holds the address of the connected handle, or null. The atomic exchange lets one
    // handle win when two connect at once; a failed probe must set it back to null or the camera
    // stays taken.
    const void* expected = nullptr;
    if (!cam->owner.compare_exchange_strong(expected, this))
        return ZT_E_ACCESS_DENIED;
    // The control channel answers: the bootstrap version and the stream interface are there.
    uint8_t raw[8];
    uint32_t s = cam->device->read(boot::kGenCpVersion, raw, 4);
    if (s == ZT_OK)
        s = cam->device->read(boot::kSbrmAddress, raw, 8);
    if (s == ZT_OK && LoadLe64(raw) == 0)
        s = ZT_E_NOT_SUPPORTED;
    if (s != ZT_OK) {
        cam->owner = nullptr;
        return s;
    }
    m_pCamera = cam;
    m_bUpgradeOnly = forUpgrade;
    m_bUnplugged = false;
    // An earlier disconnect() leaves this true, and the new watcher would return at once if it
    // were not cleared before the thread starts.
    m_bStopWatch = false;
    m_watcher = std::thread([this] { watch(); });
    lk.unlock();
    m_stream.bind(cam);
    if (!forUpgrade)
        m_events.bind(cam);
    return ZT_OK;
}

// Frees the camera last, so another handle can claim it only once the watcher has ended. It must
// not be called from a callback running on the watcher thread, since a thread cannot join itself.
uint32_t U3vHandle::disconnect() {
    m_stream.unbind();
    m_events.unbind();
    std::unique_lock<std::mutex> lk(m_lock);
    if (m_pCamera == nullptr)
        return ZT_E_BAD_STATE;
    m_bStopWatch = true;
    m_cv.notify_all();
    std::thread t = std::move(m_watcher);
    // The join has to happen without m_lock: watch() must take the lock again to see m_bStopWatch
    // and return, so holding it here would hang both threads.
    lk.unlock();
    if (t.joinable())
        t.join();
    lk.lock();
    m_pCamera->owner = nullptr;
    m_pCamera.reset();
    return ZT_OK;
}

bool U3vHandle::connected() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pCamera != nullptr && !m_pCamera->device->unplugged();
}

// The shared reference is copied under the lock, so the camera object outlives a disconnect() that
// runs while the caller is still using it.
std::shared_ptr<SimU3vCamera> U3vHandle::camera() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pCamera;
}

void U3vHandle::notifyUnplug() {
    // Setting the flag under m_lock keeps the wake-up from slipping between the watcher's test and
    // its wait.
    std::lock_guard<std::mutex> guard(m_lock);
    m_bUnplugged = true;
    m_cv.notify_all();
}

// Exceptions go out on this thread, never on the caller's or the bus's.
void U3vHandle::watch() {
    std::unique_lock<std::mutex> lk(m_lock);
    for (;;) {
        m_cv.wait(lk, [&] { return m_bStopWatch || m_bUnplugged; });
        if (m_bStopWatch)
            return;
        // Cleared before the callbacks, so a second unplug during them is reported again on the
        // next round. Several unplugs before the watcher wakes give one report.
        m_bUnplugged = false;
        // m_lock is free while user code runs, and m_cbLock is held only for the copy, so the
        // callback can read settings or register another callback.
        lk.unlock();
        ZT_SIB_EXCEPTION_CB cb;
        void* user;
        {
            std::lock_guard<std::mutex> guard(m_cbLock);
            cb = m_exceptionCb;
            user = m_exceptionUser;
        }
        if (cb != nullptr)
            cb(ZTSIM_U3V_EXCEPTION_DISCONNECTED, user);
        m_stream.raise(ZTSIM_U3V_STREAM_DISCONNECTED);
        lk.lock();
    }
}

uint32_t U3vHandle::setExceptionCallback(ZT_SIB_EXCEPTION_CB cb, void* user) {
    std::lock_guard<std::mutex> guard(m_cbLock);
    m_exceptionCb = cb;
    m_exceptionUser = user;
    return ZT_OK;
}

uint32_t U3vHandle::access(bool write, void* pBuffer, uint64_t address, uint64_t length) {
    if (pBuffer == nullptr && length != 0)
        return ZT_E_INVALID_PARAM;
    // The device calls take a 32-bit length, so a larger one is refused before the casts below.
    // The sum wraps when the range leaves the 64-bit space: address 0xFFFFFFFFFFFFFFF0 with length
    // 0x20 gives 0x10, which is less than address.
    if (length > 0xFFFFFFFFu || address + length < address)
        return ZT_E_INVALID_PARAM;
    std::shared_ptr<SimU3vCamera> cam = camera();
    if (cam == nullptr)
        return ZT_E_BAD_STATE;
    uint32_t timeout;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        timeout = m_nSyncTimeout;
    }
    // The time is measured around the whole transfer and does not cut it short, so a write
    // reported as ZT_E_GC_TIMEOUT may already have taken effect. m_lock is not held meanwhile.
    auto begin = std::chrono::steady_clock::now();
    uint32_t s = write ? cam->device->write(address, pBuffer, uint32_t(length))
                       : cam->device->read(address, pBuffer, uint32_t(length));
    auto elapsed = std::chrono::steady_clock::now() - begin;
    // A device that answers after the control time-out has, for the host, not answered.
    if (timeout != 0 && elapsed > std::chrono::milliseconds(timeout))
        return ZT_E_GC_TIMEOUT;
    return s;
}

uint32_t U3vHandle::readMem(void* pBuffer, uint64_t address, uint64_t length) {
    return access(false, pBuffer, address, length);
}

uint32_t U3vHandle::writeMem(const void* pBuffer, uint64_t address, uint64_t length) {
    return access(true, const_cast<void*>(pBuffer), address, length);
}

uint32_t U3vHandle::readEp0(uint32_t address, void* pBuffer, uint32_t length) {
    if (pBuffer == nullptr || length == 0)
        return ZT_E_INVALID_PARAM;
    std::shared_ptr<SimU3vCamera> cam = camera();
    if (cam == nullptr)
        return ZT_E_BAD_STATE;
    if (cam->device->unplugged())
        return ZT_E_COMM;
    // The first test keeps the subtraction from wrapping. With address equal to kEp0DebugSize the
    // remainder is 0, and as length is at least 1 by now, the request is refused.
    if (address > kEp0DebugSize || length > kEp0DebugSize - address)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(cam->ep0Lock);
    std::memcpy(pBuffer, cam->ep0.data() + address, length);
    return ZT_OK;
}

uint32_t U3vHandle::writeEp0(uint32_t address, const void* pBuffer, uint32_t length) {
    if (pBuffer == nullptr || length == 0)
        return ZT_E_INVALID_PARAM;
    std::shared_ptr<SimU3vCamera> cam = camera();
    if (cam == nullptr)
        return ZT_E_BAD_STATE;
    if (cam->device->unplugged())
        return ZT_E_COMM;
    if (address > kEp0DebugSize || length > kEp0DebugSize - address)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(cam->ep0Lock);
    std::memcpy(cam->ep0.data() + address, pBuffer, length);
    return ZT_OK;
}

uint32_t U3vHandle::description(bool zip, void* pBuffer, uint32_t size, uint32_t* pLength) {
    if (pLength == nullptr)
        return ZT_E_INVALID_PARAM;
    std::vector<uint8_t> file;
    uint32_t s =
        ReadManifestFile([this](uint64_t a, void* b, uint32_t n) { return readMem(b, a, n); },
                         zip ? boot::kFormatZip : boot::kFormatPlain, &file);
    if (s != ZT_OK)
        return s;
    *pLength = uint32_t(file.size());
    // The length is already stored at this point, so a caller whose buffer is null or too small
    // learns the size to allocate.
    if (pBuffer == nullptr || size < file.size())
        return ZT_E_BUFFER_TOO_SMALL;
    std::memcpy(pBuffer, file.data(), file.size());
    return ZT_OK;
}

uint32_t U3vHandle::transferInfo(void* pInfo) {
    if (pInfo == nullptr)
        return ZT_E_INVALID_PARAM;
    std::shared_ptr<SimU3vCamera> cam = camera();
    if (cam == nullptr)
        return ZT_E_BAD_STATE;
    ZTSIM_U3V_TRANSFER_INFO info = m_stream.stats();
    uint8_t raw[4];
    uint32_t s = readMem(raw, boot::kSbrm + boot::kSbrmCurrentSpeed, 4);
    if (s != ZT_OK)
        return s;
    info.nCurrentSpeed = LoadLe32(raw);
    std::memcpy(pInfo, &info, sizeof(info));
    return ZT_OK;
}

uint32_t U3vHandle::payloadSize(uint64_t* pPayload, uint32_t* pAlignment) {
    if (pPayload == nullptr)
        return ZT_E_INVALID_PARAM;
    uint8_t raw[8];
    uint32_t s = readMem(raw, boot::kSirm + boot::kSiRequiredPayloadSize, 8);
    if (s != ZT_OK)
        return s;
    uint64_t payload = LoadLe64(raw);
    s = readMem(raw, boot::kSirm + boot::kSiInfo, 4);
    if (s != ZT_OK)
        return s;
    // Bits 24 to 28 hold the alignment as a power of two: a register value of 0x02000000 gives
    // shift 2 and alignment 4. The mask caps the shift at 31, the most a 32-bit value allows.
    uint32_t shift = (LoadLe32(raw) >> 24) & 0x1F;
    *pPayload = payload;
    if (pAlignment != nullptr)
        *pAlignment = 1u << shift;
    return ZT_OK;
}

uint32_t U3vHandle::set(U3vSetting which, uint32_t value) {
    auto inRange = [](uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; };
    bool streaming = m_stream.started();
    std::lock_guard<std::mutex> guard(m_lock);
    switch (which) {
        case U3vSetting::ImageNodeNum:
            if (!inRange(value, 1, 1024))
                return ZT_E_INVALID_PARAM;
            m_stream0.nodeNum = value;  // taken at the next start
            return ZT_OK;
        case U3vSetting::TransferSize:
            // From 512 bytes to 64 MiB in steps of 512: 1024 is accepted, while 1000 leaves a
            // remainder of 488 and is refused.
            if (!inRange(value, 512, 64u << 20) || value % 512 != 0)
                return ZT_E_INVALID_PARAM;
            if (streaming)
                return ZT_E_BAD_STATE;
            m_stream0.transferSize = value;
            return ZT_OK;
        case U3vSetting::TransferWays:
            if (!inRange(value, 1, 64))
                return ZT_E_INVALID_PARAM;
            if (streaming)
                return ZT_E_BAD_STATE;
            m_nTransferWays = value;
            return ZT_OK;
        case U3vSetting::EventBufferNum:
            return m_events.setBufferNum(value);
        case U3vSetting::StreamPayloadTimeout:
            m_nPayloadTimeout = value;
            return ZT_OK;
        case U3vSetting::SIControlRegTimeout:
            m_nSiTimeout = value;
            return ZT_OK;
        case U3vSetting::SyncTimeout:
            m_nSyncTimeout = value;
            return ZT_OK;
        case U3vSetting::GrabStrategy:
            if (value > ZTSIM_U3V_GRAB_UPCOMING)
                return ZT_E_INVALID_PARAM;
            m_stream0.strategy = value;
            // Strategy and queue size are handed over as a pair, here and in the next case, so the
            // one being changed goes out with the stored value of the other.
            m_stream.setStrategy(value, m_stream0.outputQueueSize);
            return ZT_OK;
        case U3vSetting::OutputQueueSize:
            if (!inRange(value, 1, 1024))
                return ZT_E_INVALID_PARAM;
            m_stream0.outputQueueSize = value;
            m_stream.setStrategy(m_stream0.strategy, value);
            return ZT_OK;
        case U3vSetting::AcquisitionState:
            if (value > 1)
                return ZT_E_INVALID_PARAM;
            m_stream.setAcquisitionState(value);
            return ZT_OK;
        case U3vSetting::FastQuit:
            if (value > 1)
                return ZT_E_INVALID_PARAM;
            m_nFastQuit = value;
            return ZT_OK;
    }
    return ZT_E_INVALID_PARAM;
}

uint32_t U3vHandle::get(U3vSetting which, uint32_t* pValue) {
    if (pValue == nullptr)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_lock);
    switch (which) {
        case U3vSetting::TransferSize:
            *pValue = m_stream0.transferSize;
            return ZT_OK;
        case U3vSetting::TransferWays:
            *pValue = m_nTransferWays;
            return ZT_OK;
        case U3vSetting::StreamPayloadTimeout:
            *pValue = m_nPayloadTimeout;
            return ZT_OK;
        case U3vSetting::SyncTimeout:
            *pValue = m_nSyncTimeout;
            return ZT_OK;
        case U3vSetting::GrabStrategy:
            *pValue = m_stream0.strategy;
            return ZT_OK;
        // Settings that can be set but not read back, such as ImageNodeNum, end here.
        default:
            return ZT_E_NOT_SUPPORTED;
    }
}

uint32_t U3vHandle::startStream(uint32_t chunkCapacity) {
    StreamSettings settings;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_pCamera == nullptr || m_bUpgradeOnly)
            return ZT_E_BAD_STATE;
        if (m_pCamera->device->unplugged())
            return ZT_E_COMM;
        // The copy lets start() run without m_lock; a node count changed after this point waits
        // for the next start.
        settings = m_stream0;
    }
    if (chunkCapacity > 4096)
        return ZT_E_INVALID_PARAM;
    return m_stream.start(chunkCapacity, settings);
}

uint32_t U3vHandle::upgrade(const char* path) {
    if (path == nullptr)
        return ZT_E_INVALID_PARAM;
    if (camera() == nullptr)
        return ZT_E_BAD_STATE;
    if (m_stream.started())
        return ZT_E_BAD_STATE;
    // try_to_lock refuses a second upgrade at once instead of queuing it. The lock lives until the
    // return and so covers the whole upload.
    std::unique_lock<std::mutex> one(m_upgradeLock, std::try_to_lock);
    if (!one.owns_lock())
        return ZT_E_BAD_STATE;
    return UploadFirmware(
        path, [this](uint64_t a, void* b, uint32_t n) { return readMem(b, a, n); },
        [this](uint64_t a, const void* b, uint32_t n) { return writeMem(b, a, n); },
        boot::kUpgradeWindowSize, m_nProgress);
}

uint32_t U3vHandle::upgradeProgress(uint32_t* pProgress) {
    if (pProgress == nullptr)
        return ZT_E_INVALID_PARAM;
    if (camera() == nullptr)
        return ZT_E_BAD_STATE;
    *pProgress = m_nProgress.load();
    return ZT_OK;
}

}  // namespace ztsim
