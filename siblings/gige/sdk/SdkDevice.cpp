/*
 * Runs one device connection from opening to closing and passes register and memory accesses
 * through it. Connect opens the device, builds one stream per channel and then attaches the event
 * routing; Disconnect stops the streams and events before it closes the device. m_mutex serialises
 * those two, m_channelMutex guards the stream list, and the atomics let accesses and getters run
 * without either lock. Timeout, retries and port outlive a connection and are used by the next
 * Connect.
 */
#include <cstring>

#include "SdkDevice.h"

#include "proto/Bootstrap.h"

namespace gevsdk {

using namespace gevproto;

// Modes 2 and 4 give the same access, as do 5 and 6; 0 and values above 7 return false and leave
// *out untouched.
bool MapAccessMode(uint32_t mode, Access* out) {
    switch (mode) {
        case 1:
            *out = Access::Exclusive;
            return true;
        case 2:
            *out = Access::ControlTakeover;
            return true;  // exclusive after a take-over: control
        case 3:
            *out = Access::Control;
            return true;
        case 4:
            *out = Access::ControlTakeover;
            return true;
        case 5:
        case 6:
            *out = Access::ControlSwitchoverEnabled;
            return true;
        case 7:
            *out = Access::Monitor;
            return true;
        default:
            return false;
    }
}

SdkDevice::SdkDevice(std::string key, bool logSwitch)
    : m_key(std::move(key)), m_bLog(logSwitch), m_events(this) {
    m_dev.SetEventCallback([this](DeviceEvent ev) { OnDeviceEvent(ev); });
}

SdkDevice::~SdkDevice() {
    Disconnect();
    // m_exception is declared after m_dev and so destroyed before it; a late device event must not
    // reach the dead slot.
    m_dev.SetEventCallback(nullptr);
}

uint32_t SdkDevice::Connect(const ZT_GEV_CONNECT_INFO& info, uint32_t accessMode,
                            uint16_t switchoverKey) {
    Access access;
    if (!MapAccessMode(accessMode, &access))
        return ZT_E_INVALID_PARAM;
    // Index 0 is the least significant byte: {1, 0, 0, 127} becomes 0x7F000001.
    const uint32_t ip = uint32_t(info.nCurrentIp[0]) | uint32_t(info.nCurrentIp[1]) << 8 |
                        uint32_t(info.nCurrentIp[2]) << 16 | uint32_t(info.nCurrentIp[3]) << 24;
    // The port is checked before it is narrowed: 0x10F74 would otherwise pass as 0x0F74, which is
    // 3956.
    if (ip == 0 || ip == 0xFFFFFFFFu || info.nControlPort > 0xFFFF)
        return ZT_E_INVALID_PARAM;
    const uint16_t port = info.nControlPort ? uint16_t(info.nControlPort) : m_nControlPort.load();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bConnected.load())
        return ZT_E_BAD_STATE;
    // Settings made while no connection was open take effect here, before the first exchange of
    // Open.
    m_dev.Control().SetTimeout(m_nGvcpTimeoutMs.load());
    m_dev.Control().SetRetries(m_nGvcpRetries.load());
    Status st = m_dev.Open({ip, port, info.nNetExport}, access, switchoverKey);
    if (st != kOk)
        return st;
    // A failed count read does not fail the connection; it just leaves the device without streams.
    uint32_t count = 0;
    if (m_dev.GetStreamChannelCount(&count) != kOk)
        count = 0;
    if (count > kMaxChannels)
        count = kMaxChannels;
    {
        std::lock_guard<std::mutex> chLock(m_channelMutex);
        m_streams.clear();
        for (uint32_t c = 0; c < count; ++c)
            m_streams.push_back(std::make_shared<SdkStream>(this, c, &m_leader));
    }
    m_nChannels.store(count);
    // Reopen needs the control client that Bind stores, and the connected flag is set first so
    // that an event callback can already access registers.
    m_events.Bind(&m_dev.Control());
    m_bConnected.store(true);
    m_events.Reopen();
    return ZT_OK;
}

uint32_t SdkDevice::Disconnect() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bConnected.load())
        return ZT_E_BAD_STATE;
    // Cleared first, so that new register and memory calls are refused while the rest is taken
    // down.
    m_bConnected.store(false);
    std::vector<std::shared_ptr<SdkStream>> streams;
    {
        // With the list swapped out, Stream() returns null at once and the streams are stopped
        // without holding m_channelMutex.
        std::lock_guard<std::mutex> chLock(m_channelMutex);
        streams.swap(m_streams);
    }
    m_nChannels.store(0);
    for (auto& s : streams)
        if (s->IsRunning())
            s->Stop(m_dev);
    // Streams and message channel work over the control connection, so Close comes last.
    m_events.Detach();
    m_dev.Close();
    return ZT_OK;
}

std::shared_ptr<SdkStream> SdkDevice::Stream(uint32_t channel) const {
    std::lock_guard<std::mutex> lock(m_channelMutex);
    return channel < m_streams.size() ? m_streams[channel] : nullptr;
}

// Register reads deliver the register as a 32-bit number (the byte first in device memory most
// significant), which the caller's port turns back into wire order; an access of fewer than 4
// bytes, or an unaligned one, reads those bytes through memory and delivers them as the most
// significant bytes of the number. Register writes take the bytes as device memory holds them.
// Memory accesses: any length inside the 32-bit address space.
uint32_t SdkDevice::ReadReg(void* pBuffer, uint64_t address, uint64_t length) {
    if (pBuffer == nullptr || length == 0 || length > 4)
        return ZT_E_INVALID_PARAM;
    uint32_t v = 0;
    // Two bytes 12 34 give 0x12340000. An address past 32 bits also goes this way and is refused
    // by ReadMem, so the cast below loses nothing.
    if (length != 4 || address > 0xFFFFFFFCull || (address & 3)) {
        uint8_t bytes[4] = {};
        uint32_t nRet = ReadMem(bytes, address, length);
        if (nRet != ZT_OK)
            return nRet;
        v = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
            bytes[3];
    } else {
        if (!m_bConnected.load())
            return ZT_E_BAD_STATE;
        Status st = m_dev.Control().ReadReg(uint32_t(address), &v);
        if (st != kOk)
            return st;
    }
    std::memcpy(pBuffer, &v, sizeof(v));
    return ZT_OK;
}

uint32_t SdkDevice::WriteReg(const void* pBuffer, uint64_t address, uint64_t length) {
    // One to four bytes that do not form an aligned register go out as a memory write; a length of
    // 0 or above 4 is an error.
    if (pBuffer == nullptr || length != 4 || address > 0xFFFFFFFCull || (address & 3)) {
        if (pBuffer != nullptr && length > 0 && length <= 4)
            return WriteMem(pBuffer, address, length);
        return ZT_E_INVALID_PARAM;
    }
    if (!m_bConnected.load())
        return ZT_E_BAD_STATE;
    const uint8_t* in = static_cast<const uint8_t*>(pBuffer);
    uint32_t v = uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | in[3];
    // The heartbeat follows the device's timeout: the engine writes it and adjusts its period.
    if (address == reg::kHeartbeatTimeout)
        return m_dev.SetHeartbeatTimeout(v);
    return m_dev.Control().WriteReg(uint32_t(address), v);
}

uint32_t SdkDevice::ReadMem(void* pBuffer, uint64_t address, uint64_t length) {
    // Both operands are limited to 32 bits first, so the 64-bit sum cannot wrap. Four bytes at
    // 0xFFFFFFFC end exactly at 0x100000000 and pass.
    if (pBuffer == nullptr || length == 0 || length > 0xFFFFFFFFull || address > 0xFFFFFFFFull ||
        address + length > 0x100000000ull)
        return ZT_E_INVALID_PARAM;
    if (!m_bConnected.load())
        return ZT_E_BAD_STATE;
    return m_dev.Control().ReadMem(address, pBuffer, size_t(length));
}

uint32_t SdkDevice::WriteMem(const void* pBuffer, uint64_t address, uint64_t length) {
    if (pBuffer == nullptr || length == 0 || length > 0xFFFFFFFFull || address > 0xFFFFFFFFull ||
        address + length > 0x100000000ull)
        return ZT_E_INVALID_PARAM;
    if (!m_bConnected.load())
        return ZT_E_BAD_STATE;
    return m_dev.Control().WriteMem(address, pBuffer, size_t(length));
}

// Accepts 1 to 10000 ms; the value is applied to the control client now and stored for the next
// Connect.
uint32_t SdkDevice::SetGvcpTimeout(uint32_t ms) {
    if (ms == 0 || ms > 10000)
        return ZT_E_INVALID_PARAM;
    m_nGvcpTimeoutMs.store(ms);
    return m_dev.Control().SetTimeout(ms);
}

uint32_t SdkDevice::SetGvcpRetries(uint32_t n) {
    if (n > 100)
        return ZT_E_INVALID_PARAM;
    m_nGvcpRetries.store(n);
    return m_dev.Control().SetRetries(n);
}

// Refused while connected, because only Connect reads the port, and then only when the connect
// info carries port 0.
uint32_t SdkDevice::SetControlPort(uint16_t port) {
    if (port == 0)
        return ZT_E_INVALID_PARAM;
    if (m_bConnected.load())
        return ZT_E_BAD_STATE;
    m_nControlPort.store(port);
    return ZT_OK;
}

// The connected flag stays set, so Disconnect must still be called before Connect can succeed
// again.
void SdkDevice::OnDeviceEvent(DeviceEvent /*ev*/) {
    // Heartbeat without answer or privilege taken away: the connection is lost either way.
    m_exception.Invoke(this, kExceptionConnectionLost);
}

}  // namespace gevsdk
