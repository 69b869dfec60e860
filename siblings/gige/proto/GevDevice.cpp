/*
 * Runs the control connection to one device: Open claims the requested privilege by writing the
 * CCP register, and a background thread then reads that register periodically, which keeps the
 * connection alive and reveals when it is lost. Close stops that thread before it gives the
 * privilege back and closes the client. The mutex guards the callback and the stop and kick flags,
 * while the open, lost and period members are atomics. The other methods turn requests into
 * register accesses, and the two free functions at the end ask a device through a temporary client
 * without claiming any privilege.
 */
#include "proto/GevDevice.h"

#include "proto/Bootstrap.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace {
// 20 bytes of IPv4 header without options plus 8 of UDP, so a 1500-byte packet arrives as 1472
// bytes of datagram data.
constexpr size_t kIpUdpHeaderBytes = 28;
}

namespace gevproto {

namespace {
uint32_t PeriodFor(uint32_t timeoutMs) {
    // A third of the timeout leaves room for two lost heartbeats before the device gives up.
    uint32_t p = timeoutMs / 3;
    // The floor limits the traffic that a very short timeout would cause: 3000 ms gives a period
    // of 1000, while 200 ms gives 66, raised to 100.
    return p < 100 ? 100 : p;
}
}  // namespace

GevDevice::~GevDevice() {
    Close();
}

Status GevDevice::Open(const DeviceAddress& addr, Access access, uint16_t switchoverKey) {
    // A second Open without a Close is refused before anything of the running connection is
    // touched.
    if (m_bOpen.load())
        return kErrBadState;
    if (uint32_t(access) > uint32_t(Access::ControlTakeover))
        return kErrInvalidParam;
    Status st = m_client.Open(addr.ip, addr.port, addr.localIp);
    if (st != kOk)
        return st;
    // Zero means that nothing is claimed: Monitor leaves CCP alone and gets no heartbeat thread.
    uint32_t ccp = 0;
    switch (access) {
        case Access::Monitor:
            break;
        case Access::Control:
            ccp = reg::kCcpControl;
            break;
        case Access::ControlSwitchoverEnabled:
            ccp = reg::kCcpControl | reg::kCcpSwitchoverEnable;
            break;
        case Access::Exclusive:
            ccp = reg::kCcpExclusive;
            break;
        case Access::ControlTakeover:
            // The key travels in the upper half of the same write that asks for control: key
            // 0x1234 gives 0x12340002.
            ccp = reg::kCcpControl | (uint32_t(switchoverKey) << reg::kCcpKeyShift);
            break;
    }
    if (ccp) {
        st = m_client.WriteReg(reg::kCcp, ccp);
        // The key is written after the claim because changing device registers takes the control
        // privilege.
        if (st == kOk && access == Access::ControlSwitchoverEnabled)
            st = m_client.WriteReg(reg::kSwitchoverKey, switchoverKey);
        if (st == kOk) {
            // Some devices accept the write and still refuse: believe the register.
            uint32_t now = 0;
            st = m_client.ReadReg(reg::kCcp, &now);
            if (st == kOk && (now & (reg::kCcpControl | reg::kCcpExclusive)) == 0)
                st = kErrAccessDenied;
        }
        if (st != kOk) {
            m_client.Close();
            return st;
        }
    }
    m_access = access;
    uint32_t caps = 0;
    // A failed read here does not fail the open; the client just keeps its current concatenation
    // setting.
    if (m_client.ReadReg(reg::kGvcpCapability, &caps) == kOk)
        m_client.SetConcatenation((caps & reg::kCapConcatenation) != 0);
    uint32_t hb = 0;
    // If the register is unreadable or zero, the period already stored stays in use.
    if (m_client.ReadReg(reg::kHeartbeatTimeout, &hb) == kOk && hb)
        m_nPeriodMs.store(PeriodFor(hb));
    m_bLost.store(false);
    {
        // An earlier Close leaves m_bStop set, and a new heartbeat thread would end at once if it
        // were not cleared before the start.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = false;
        m_bKick = false;
    }
    m_bOpen.store(true);
    if (ccp) {
        // Starting a thread can throw. Without heartbeats the device would soon drop the
        // connection, so the privilege is returned and the open fails.
        try {
            m_heartbeat = std::thread(&GevDevice::HeartbeatLoop, this);
        } catch (...) {
            m_client.WriteReg(reg::kCcp, 0);
            m_client.Close();
            m_bOpen.store(false);
            return kErrNoResource;
        }
    }
    return kOk;
}

void GevDevice::Close() {
    {
        // Setting the flag under the mutex prevents a lost wake-up between the heartbeat thread's
        // check of it and its wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cv.notify_all();
    // Joining comes before the last register write and the client's Close, so that the thread is
    // not still using the client by then.
    if (m_heartbeat.joinable()) {
        // Closed from the event callback, on the heartbeat thread itself: it ends on its own.
        if (m_heartbeat.get_id() == std::this_thread::get_id())
            m_heartbeat.detach();
        else
            m_heartbeat.join();
    }
    // The exchange lets only the first Close after an Open write the register. After a loss there
    // is no privilege left to return.
    if (m_bOpen.exchange(false) && m_access != Access::Monitor && !m_bLost.load())
        m_client.WriteReg(reg::kCcp, 0);  // best effort: the device also drops us on timeout
    m_client.Close();
}

void GevDevice::SetEventCallback(EventCallback cb) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = std::move(cb);
}

void GevDevice::Notify(DeviceEvent ev) {
    // The callback is copied under the lock but called without it, because it may itself call
    // Close or SetEventCallback, which take the same mutex.
    EventCallback cb;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        cb = m_callback;
    }
    if (cb)
        cb(ev);
}

void GevDevice::HeartbeatLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        // A changed period counts from the last heartbeat, so a shorter device timeout is
        // honoured at once rather than after the old period.
        auto due = last + std::chrono::milliseconds(m_nPeriodMs.load());
        // True means a flag was raised; false means the period ran out and a heartbeat is due.
        if (m_cv.wait_until(lock, due, [this] { return m_bStop || m_bKick; })) {
            if (m_bStop)
                return;
            // `last` is unchanged, so the next pass only works out a new due time. If the period
            // drops from 1000 to 200 ms when 500 have passed, the heartbeat is already overdue and
            // goes out immediately.
            m_bKick = false;
            continue;
        }
        // The read may wait for the network, so the mutex is released to let other threads set the
        // flags or the callback meanwhile.
        lock.unlock();
        // Taken before the read, so the period runs from start to start and a slow answer does not
        // stretch it.
        last = std::chrono::steady_clock::now();
        uint32_t ccp = 0;
        Status st = m_client.ReadReg(reg::kCcp, &ccp);
        bool lostNow = false;
        DeviceEvent ev = DeviceEvent::HeartbeatLost;
        // Only a time-out or a socket error counts as a lost connection; after other errors the
        // loop tries again one period later.
        if (st == kErrTimeout || st == kErrSocket) {
            lostNow = true;
        } else if (st == kOk && (ccp & (reg::kCcpControl | reg::kCcpExclusive)) == 0) {
            lostNow = true;
            ev = DeviceEvent::PrivilegeLost;
        }
        if (lostNow) {
            // The callback may close (even destroy) this device: nothing of it is touched
            // after the call.
            if (!m_bLost.exchange(true))
                Notify(ev);
            return;
        }
        lock.lock();
    }
}

Status GevDevice::SetHeartbeatTimeout(uint32_t ms) {
    if (ms < 500)
        return kErrInvalidParam;
    // The device is asked first, so the local period changes only for a timeout that it accepted.
    Status st = m_client.WriteReg(reg::kHeartbeatTimeout, ms);
    if (st == kOk) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nPeriodMs.store(PeriodFor(ms));
            m_bKick = true;
        }
        m_cv.notify_all();
    }
    return st;
}

Status GevDevice::GetHeartbeatTimeout(uint32_t* ms) {
    if (!ms)
        return kErrInvalidParam;
    return m_client.ReadReg(reg::kHeartbeatTimeout, ms);
}

Status GevDevice::ReadDeviceInfo(DeviceInfo* out) {
    if (!out)
        return kErrInvalidParam;
    uint8_t raw[kDiscoveryAckSize];
    Status st = m_client.ReadMem(0, raw, sizeof raw);
    if (st != kOk)
        return st;
    DeviceInfo d;
    // The result needs no check, as the buffer has exactly the size the parser asks for.
    ParseDiscoveryPayload(raw, sizeof raw, &d);
    d.controlPort = m_client.Device().port;
    d.interfaceIp = m_client.Local().ip;
    *out = d;
    return kOk;
}

Status GevDevice::ReadFirstUrl(std::string* url) {
    if (!url)
        return kErrInvalidParam;
    // The extra zero byte terminates a URL that fills the whole block.
    char raw[reg::kUrlSize + 1] = {};
    Status st = m_client.ReadMem(reg::kFirstUrl, raw, reg::kUrlSize);
    if (st != kOk)
        return st;
    url->assign(raw, strnlen(raw, reg::kUrlSize));  // never past the register block
    return kOk;
}

Status GevDevice::GetStreamChannelCount(uint32_t* count) {
    if (!count)
        return kErrInvalidParam;
    uint32_t v = 0;
    Status st = m_client.ReadReg(reg::kNumStreamChannels, &v);
    if (st != kOk)
        return st;
    if (v > reg::kMaxStreamChannels)
        return kErrBadPacket;
    *count = v;
    return kOk;
}

Status GevDevice::GetGvcpCapability(uint32_t* caps) {
    if (!caps)
        return kErrInvalidParam;
    return m_client.ReadReg(reg::kGvcpCapability, caps);
}

Status GevDevice::ConfigureStreamChannel(uint32_t channel, uint32_t hostIp, uint16_t hostPort,
                                         uint32_t packetSize) {
    // Port 0 is refused because writing it is how StopStreamChannel closes a channel.
    if (channel >= reg::kMaxStreamChannels || hostIp == 0 || hostPort == 0)
        return kErrInvalidParam;
    // A packet size of 0 means the device keeps the size it has.
    if (packetSize) {
        if (packetSize < 576 || packetSize > 0xFFFF)
            return kErrInvalidParam;
        Status st = m_client.WriteReg(reg::StreamReg(channel, reg::kScpsOffset),
                                      packetSize & reg::kScpsSizeMask);
        if (st != kOk)
            return st;
    }
    Status st = m_client.WriteReg(reg::StreamReg(channel, reg::kScdaOffset), hostIp);
    if (st != kOk)
        return st;
    // The port goes last: a nonzero port opens the channel, so the size and destination must
    // already be in place.
    return m_client.WriteReg(reg::StreamReg(channel, reg::kScpOffset), hostPort);
}

Status GevDevice::StopStreamChannel(uint32_t channel) {
    if (channel >= reg::kMaxStreamChannels)
        return kErrInvalidParam;
    return m_client.WriteReg(reg::StreamReg(channel, reg::kScpOffset), 0);
}

// Points the channel at a temporary socket and looks for the largest packet size that gets
// through, with a binary search over test packets. It replaces the channel's destination and
// leaves the channel closed, so the stream must be configured again afterwards.
Status GevDevice::ProbePacketSize(uint32_t channel, uint32_t localIp, uint32_t maxSize,
                                  uint32_t inc, uint32_t minSize, uint32_t* best, uint32_t waitMs) {
    if (!best || channel >= reg::kMaxStreamChannels || inc == 0 || minSize < 576 ||
        maxSize > 0xFFFF || minSize > maxSize)
        return kErrInvalidParam;
    UdpSocket s;
    Status st = s.Open(localIp, 0);
    if (st != kOk)
        return st;
    // A socket bound to the wildcard address reports 0, which the device could not send to, so the
    // control connection's local address stands in.
    st = ConfigureStreamChannel(channel, s.Local().ip ? s.Local().ip : m_client.Local().ip,
                                s.Local().port, 0);
    if (st != kOk)
        return st;
    std::vector<uint8_t> buf(0x10000);
    // False has two meanings: with *err at kOk no matching packet came within waitMs, otherwise
    // the register write itself failed. Matching the exact size keeps a late packet from an
    // earlier, different size from counting.
    auto fires = [&](uint32_t size, Status* err) {
        *err = m_client.WriteReg(reg::StreamReg(channel, reg::kScpsOffset),
                                 reg::kScpsFireTest | reg::kScpsDontFragment | size);
        if (*err != kOk)
            return false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0)
                return false;
            size_t got = 0;
            Endpoint from;
            if (s.Receive(buf.data(), buf.size(), &got, &from, int(left)) != kOk)
                continue;
            // The test packet is an IP datagram of exactly `size` bytes.
            if (from.ip == m_client.Device().ip && got + kIpUdpHeaderBytes == size)
                return true;
        }
    };
    // Sizes min, min+inc, ...: the path passes every size up to its limit, so search.
    uint32_t steps = (maxSize - minSize) / inc;
    // These are step numbers, not sizes, and are signed because hi falls to -1 when even the
    // smallest size fails. For 576 to 1500 in steps of 4 there are 232 candidates; the first try
    // is step 115, or 1036 bytes, and at most eight tries are needed.
    int64_t lo = 0, hi = int64_t(steps), found = -1;
    Status result = kOk;
    while (lo <= hi) {
        int64_t mid = (lo + hi) / 2;
        Status err = kOk;
        if (fires(minSize + uint32_t(mid) * inc, &err)) {
            found = mid;
            lo = mid + 1;
        } else {
            // A failed write says nothing about the path, so it ends the search and is not treated
            // as a size that is too large.
            if (err != kOk) {
                result = err;
                break;
            }
            hi = mid - 1;
        }
    }
    if (result == kOk && found < 0)
        result = kErrTimeout;  // not even the smallest arrived
    if (result == kOk)
        *best = minSize + uint32_t(found) * inc;
    // Closed whatever the outcome, because the socket that the channel points at goes away on
    // return.
    m_client.WriteReg(reg::StreamReg(channel, reg::kScpOffset), 0);
    if (result == kOk)  // leave the size found in place, without the fire bit
        m_client.WriteReg(reg::StreamReg(channel, reg::kScpsOffset), *best);
    return result;
}

Status GevDevice::SetIpConfiguration(uint32_t flags) {
    if (flags & ~(reg::kIpCfgPersistent | reg::kIpCfgDhcp | reg::kIpCfgLla))
        return kErrInvalidParam;
    // The current value is read first so that bits outside the three flags are written back
    // unchanged. With 0x6 in the register and flags 0x1, the result is 0x5: DHCP off, persistent
    // and link-local on.
    uint32_t cur = 0;
    Status st = m_client.ReadReg(reg::kIpConfigCurrent, &cur);
    if (st != kOk)
        return st;
    // Only the three configuration bits change; link-local stays on as the standard asks.
    cur = (cur & ~(reg::kIpCfgPersistent | reg::kIpCfgDhcp)) |
          (flags & (reg::kIpCfgPersistent | reg::kIpCfgDhcp)) | reg::kIpCfgLla;
    return m_client.WriteReg(reg::kIpConfigCurrent, cur);
}

Status GevDevice::SetPersistentIp(uint32_t ip, uint32_t mask, uint32_t gateway) {
    if (ip == 0 || mask == 0)
        return kErrInvalidParam;
    const uint32_t addrs[3] = {reg::kPersistentIp, reg::kPersistentSubnet, reg::kPersistentGateway};
    const uint32_t vals[3] = {ip, mask, gateway};
    return m_client.WriteRegs(addrs, vals, 3);
}

Status GetMulticastStatus(const DeviceAddress& addr, uint32_t* mcIp, uint32_t* mcPort,
                          bool* multicast) {
    if (!mcIp || !mcPort || !multicast)
        return kErrInvalidParam;
    *mcIp = 0;
    *mcPort = 0;
    *multicast = false;
    // A client of its own that only reads registers, so another application's control of the
    // device is left alone.
    GvcpClient c;
    Status st = c.Open(addr.ip, addr.port, addr.localIp);
    if (st != kOk)
        return st;
    uint32_t addrs[2] = {reg::StreamReg(0, reg::kScdaOffset), reg::StreamReg(0, reg::kScpOffset)};
    uint32_t vals[2] = {};
    st = c.ReadRegs(addrs, vals, 2);
    if (st != kOk)
        return st;
    if ((vals[0] >> 28) == 0xE) {
        *mcIp = vals[0];
        *mcPort = vals[1] & 0xFFFF;
        *multicast = true;
    }
    return kOk;
}

Status IsDeviceAccessible(const DeviceAddress& addr, Access access, bool* accessible) {
    if (!accessible)
        return kErrInvalidParam;
    *accessible = false;
    GvcpClient c;
    Status st = c.Open(addr.ip, addr.port, addr.localIp);
    if (st != kOk)
        return st;
    uint32_t ccp = 0;
    st = c.ReadReg(reg::kCcp, &ccp);
    if (st == kErrAccessDenied)
        return kOk;  // held exclusively: reads refused
    if (st != kOk)
        return st;
    // An exclusive holder shuts out every kind of access, monitoring included.
    if (ccp & reg::kCcpExclusive)
        return kOk;
    bool held = (ccp & reg::kCcpControl) != 0;
    switch (access) {
        case Access::Monitor:
            *accessible = true;
            break;
        // Takeover works on a free device, or on a held one whose holder has enabled switchover.
        // The key is not tested here, so a wrong one shows up only in Open.
        case Access::ControlTakeover:
            *accessible = !held || (ccp & reg::kCcpSwitchoverEnable);
            break;
        // The remaining modes all claim control or exclusive access, so nobody else may hold
        // control.
        default:
            *accessible = !held;
            break;
    }
    return kOk;
}

}  // namespace gevproto
