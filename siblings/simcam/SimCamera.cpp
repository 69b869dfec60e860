// The public calls: each takes the camera's mutex and runs the device behind it.
#include "SimCam.h"

#include "SimDescription.h"
#include "SimDevice.h"

#include <bit>
#include <chrono>
#include <cstring>

namespace simcam {

// Puts the thread-safe public interface in front of the device state in Impl. Feature calls look
// up a register by name, convert the value to big-endian bytes and go through readMemory or
// writeMemory, so they meet the same delay and faults as raw access. Frames and events are handed
// over by waiting on condition variables tied to the same mutex, which is why calls that change
// what a waiter tests must also notify. The constructor copies the configuration back from Impl,
// so config() shows the values the device really uses.
Camera::Camera(const Config& config) : m_config(config), m_pImpl(std::make_unique<Impl>(config)) {
    m_config = m_pImpl->m_config;
}

// Defined here because unique_ptr can destroy Impl only where its full definition is visible.
Camera::~Camera() = default;

const std::string& Camera::descriptionXml() {
    return DescriptionXml();
}
const std::vector<uint8_t>& Camera::descriptionZip() {
    return DescriptionZip();
}
const char* Camera::descriptionFileName() {
    return kDescriptionFileName;
}

bool Camera::registerOf(const char* feature, uint64_t* address, uint32_t* length) {
    const FeatureDef* f = findFeature(feature);
    if (!f || f->port || f->kind == Kind::Constant)
        return false;
    // Either output may be null; overrideRegister asks for the address alone.
    if (address)
        *address = f->address;
    if (length)
        *length = f->length;
    return true;
}

Status Camera::readMemory(uint64_t address, void* buffer, uint32_t length) {
    if (!buffer || length == 0)
        return ZT_E_INVALID_PARAM;
    // The delay is spent before the mutex is taken, so a slow access does not hold up other
    // threads that grab frames or pop events.
    m_pImpl->Delay();
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    return m_pImpl->Read(address, static_cast<uint8_t*>(buffer), length);
}

Status Camera::writeMemory(uint64_t address, const void* buffer, uint32_t length) {
    if (!buffer || length == 0)
        return ZT_E_INVALID_PARAM;
    m_pImpl->Delay();
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    return m_pImpl->Write(address, static_cast<const uint8_t*>(buffer), length);
}

Status Camera::readRegister(uint64_t address, uint32_t* value) {
    if (!value)
        return ZT_E_INVALID_PARAM;
    uint8_t b[4];
    Status s = readMemory(address, b, 4);
    if (s == ZT_OK)
        *value = static_cast<uint32_t>(GetBE(b, 4));
    return s;
}

Status Camera::writeRegister(uint64_t address, uint32_t value) {
    uint8_t b[4];
    PutBE(b, 4, value);
    return writeMemory(address, b, 4);
}

namespace {

// Integer-valued features on the device port: their register address and length.
bool IntRegisterOf(const char* feature, uint64_t* a, uint32_t* n) {
    const FeatureDef* f = findFeature(feature);
    if (!f || f->port)
        return false;
    // Floats, strings and raw registers are refused, as their bytes are no integer. The accepted
    // kinds must have registers of at most 8 bytes, the size of the callers' buffers.
    if (f->kind != Kind::Integer && f->kind != Kind::Boolean && f->kind != Kind::Enumeration &&
        f->kind != Kind::Command)
        return false;
    *a = f->address;
    *n = f->length;
    return true;
}

}  // namespace

Status Camera::getInt(const char* feature, int64_t* value) {
    uint64_t a;
    uint32_t n;
    if (!value || !IntRegisterOf(feature, &a, &n))
        return ZT_E_INVALID_PARAM;
    uint8_t b[8];
    Status s = readMemory(a, b, n);
    if (s == ZT_OK)
        *value = static_cast<int64_t>(GetBE(b, n));
    return s;
}

Status Camera::setInt(const char* feature, int64_t value) {
    uint64_t a;
    uint32_t n;
    if (!IntRegisterOf(feature, &a, &n))
        return ZT_E_INVALID_PARAM;
    uint8_t b[8];
    // The value takes exactly the register's length: 640 in a 4-byte register goes out as 00 00 02
    // 80.
    PutBE(b, n, static_cast<uint64_t>(value));
    return writeMemory(a, b, n);
}

Status Camera::getFloat(const char* feature, double* value) {
    const FeatureDef* f = findFeature(feature);
    if (!value || !f || f->kind != Kind::Float || f->port)
        return ZT_E_INVALID_PARAM;
    uint8_t b[8];
    Status s = readMemory(f->address, b, 8);
    if (s == ZT_OK)
        *value = std::bit_cast<double>(GetBE(b, 8));
    return s;
}

Status Camera::setFloat(const char* feature, double value) {
    const FeatureDef* f = findFeature(feature);
    if (!f || f->kind != Kind::Float || f->port)
        return ZT_E_INVALID_PARAM;
    uint8_t b[8];
    // The bit pattern is sent unchanged, so 1.0 travels as 3F F0 followed by six zero bytes.
    PutBE(b, 8, std::bit_cast<uint64_t>(value));
    return writeMemory(f->address, b, 8);
}

Status Camera::execute(const char* feature) {
    const FeatureDef* f = findFeature(feature);
    if (!f || f->kind != Kind::Command)
        return ZT_E_INVALID_PARAM;
    return writeRegister(f->address, 1);
}

// Turns false as soon as the last frame of a counted run is taken, which is before grabFrame has
// built and returned that frame.
bool Camera::isAcquiring() const {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    return m_pImpl->m_bAcquiring;
}

Status Camera::grabFrame(Frame& out, uint32_t timeoutMs) {
    Impl& m = *m_pImpl;
    // Fixed once, so repeated wake-ups cannot stretch the caller's time-out.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Impl::Shot shot;
    {
        std::unique_lock<std::mutex> lock(m.m_mtx);
        for (;;) {
            if (m.m_bDisconnected)
                return m.m_nDisconnectStatus;
            if (!m.m_bAcquiring)
                return ZT_E_BAD_STATE;
            // A frame may be taken once the start trigger has come, the run has frames left and,
            // with frame triggering on, a trigger is pending.
            bool ready = !m.m_bWaitStartTrigger && m.m_nFramesLeft != 0 &&
                         (!m.FrameTriggered() || m.m_nPendingFrames > 0);
            auto until = deadline;
            if (ready && !m.FrameTriggered() && m.I(kFrameRateEnable)) {
                double rate = m.F(kFrameRate);
                // Frame n of a run, counted from 0, is due n / rate seconds after the start: at 50
                // frames per second the fourth is due at 60 ms. Counting from the start instead of
                // from the previous frame keeps late grabs from shifting the schedule.
                auto due = m.m_tAcqStart +
                           std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(m.m_nProducedSinceStart / rate));
                if (Clock::now() < due) {
                    ready = false;
                    until = std::min(due, deadline);
                }
            }
            if (ready) {
                shot = m.TakeShot();
                break;
            }
            // Tested after readiness, so a time-out of 0 still returns a frame that is ready now.
            // After any wake-up the loop checks all conditions again.
            if (Clock::now() >= deadline)
                return ZT_E_NO_DATA;
            m.m_cvFrame.wait_until(lock, until);
        }
    }
    // Rendering happens outside the mutex, so register access goes on meanwhile. The Shot already
    // holds the settings, and later writes cannot change this frame.
    Impl::BuildFrame(shot, out);
    return ZT_OK;
}

Status Camera::emitEvent(uint16_t id, const void* data, uint32_t length) {
    if (length > kEventDataMax || (length && !data) || !EventName(id))
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    Impl& m = *m_pImpl;
    if (m.m_bDisconnected)
        return m.m_nDisconnectStatus;
    // Serial receive depends on the port being enabled, the other events on their notification
    // switch.
    bool on = id == ev::SerialPortReceive ? m.I(kSerialEnable) != 0 : m.NotificationOn(id);
    if (!on)
        return ZT_E_BAD_STATE;
    m.Push(id, m.m_nNextFrameId, static_cast<const uint8_t*>(data), length);
    return ZT_OK;
}

Status Camera::popEvent(Event& out, uint32_t timeoutMs) {
    Impl& m = *m_pImpl;
    std::unique_lock<std::mutex> lock(m.m_mtx);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (m.m_bDisconnected)
            return m.m_nDisconnectStatus;
        if (!m.m_queEvents.empty()) {
            out = std::move(m.m_queEvents.front());
            m.m_queEvents.pop_front();
            return ZT_OK;
        }
        // An event that arrives just as the wait times out is not lost: the queue is then not
        // empty and the loop delivers it.
        if (m.m_cvEvent.wait_until(lock, deadline) == std::cv_status::timeout &&
            m.m_queEvents.empty())
            return m.m_bDisconnected ? m.m_nDisconnectStatus : ZT_E_NO_DATA;
    }
}

uint64_t Camera::droppedEvents() const {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    return m_pImpl->m_nDropped;
}

uint32_t Camera::serialInject(const void* data, uint32_t length) {
    if (!data || length == 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    Impl& m = *m_pImpl;
    if (m.I(kSerialEnable) == 0)
        return 0;
    // Only what fits is taken: with a capacity of 1024 and 1000 characters queued, 50 injected
    // characters leave 24 accepted. The subtraction is unsigned and relies on the queue never
    // exceeding serialCapacity.
    uint32_t n = std::min<uint32_t>(
        length, m.m_config.serialCapacity - static_cast<uint32_t>(m.m_queRx.size()));
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m.m_queRx.insert(m.m_queRx.end(), p, p + n);
    // One event announces the whole batch, and none is sent when nothing fitted.
    if (n)
        m.Push(ev::SerialPortReceive, m.m_nNextFrameId, nullptr, 0);
    return n;
}

std::vector<uint8_t> Camera::serialTakeTransmitted() {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    // Copying and clearing under one lock means no character sent in between can be lost.
    std::vector<uint8_t> v(m_pImpl->m_queTx.begin(), m_pImpl->m_queTx.end());
    m_pImpl->m_queTx.clear();
    return v;
}

void Camera::setSerialLoopback(bool on) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    m_pImpl->m_bLoopback = on;
}

void Camera::powerCycle() {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    m_pImpl->PowerCycle();
}

Status Camera::fileContents(const std::string& name, std::vector<uint8_t>* out) const {
    if (!out)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    for (const DevFile& f : m_pImpl->m_arrFiles)
        if (name == f.name) {
            *out = f.data;
            return ZT_OK;
        }
    return ZT_E_INVALID_PARAM;
}

Status Camera::setFileContents(const std::string& name, const std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    // Checked before the name, so oversized data gives ZT_E_OVERFLOW even for an unknown file. The
    // old contents stay on failure.
    if (data.size() > m_pImpl->m_config.fileCapacity)
        return ZT_E_OVERFLOW;
    for (DevFile& f : m_pImpl->m_arrFiles)
        if (name == f.name) {
            f.data = data;
            return ZT_OK;
        }
    return ZT_E_INVALID_PARAM;
}

void Camera::failAccess(uint64_t address, uint64_t length, Status status, uint32_t count,
                        AccessKind kind) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    m_pImpl->m_vecFaults.push_back({address, length, status, count, kind});
}

Status Camera::overrideRegister(const char* feature, const std::vector<uint8_t>& bytes) {
    uint64_t a;
    if (!registerOf(feature, &a, nullptr))
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    // Keyed by address, so a new override of the same register replaces the earlier one.
    m_pImpl->m_mapOverrides[a] = bytes;
    return ZT_OK;
}

Status Camera::overrideInt(const char* feature, uint64_t value) {
    uint64_t a;
    uint32_t n;
    if (!IntRegisterOf(feature, &a, &n))
        return ZT_E_INVALID_PARAM;
    std::vector<uint8_t> b(n);
    PutBE(b.data(), n, value);
    // The mutex is not held here, because overrideRegister locks it and std::mutex must not be
    // locked twice by one thread.
    return overrideRegister(feature, b);
}

void Camera::disconnect(Status status) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    m_pImpl->m_bDisconnected = true;
    m_pImpl->m_nDisconnectStatus = status;
    // Blocked grabFrame and popEvent calls must wake to see the flag. If reconnect gets the mutex
    // before they do, they find it cleared and keep waiting.
    m_pImpl->m_cvFrame.notify_all();
    m_pImpl->m_cvEvent.notify_all();
}

void Camera::reconnect() {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    m_pImpl->m_bDisconnected = false;
}

void Camera::setAccessDelay(uint32_t ms) {
    m_pImpl->m_nDelayMs.store(ms);
}

void Camera::truncateFrames(uint32_t count, uint32_t keepBytes) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    // Replaces what was left of an earlier request instead of adding to it. TakeShot counts it
    // down per frame, including frames already shorter than keepBytes.
    m_pImpl->m_nTruncateCount = count;
    m_pImpl->m_nTruncateKeep = keepBytes;
}

void Camera::setImageContent(bool on) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    m_pImpl->m_bImageContent = on;
}

// Also reconnects and removes the access delay. Image content and serial loopback are not faults
// and keep their setting.
void Camera::clearFaults() {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    m_pImpl->m_vecFaults.clear();
    m_pImpl->m_mapOverrides.clear();
    m_pImpl->m_bDisconnected = false;
    m_pImpl->m_nTruncateCount = 0;
    m_pImpl->m_nDelayMs.store(0);
}

uint64_t Camera::registerReads() const {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    return m_pImpl->m_nReads;
}

uint64_t Camera::registerWrites() const {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mtx);
    return m_pImpl->m_nWrites;
}

}  // namespace simcam
