/*
 * Plays a GigE Vision camera on loopback with two threads. Serve takes one command at a time from
 * the control socket, reads or writes registers and sends the acknowledge; Pump takes events from
 * the simulated camera and passes them to SendEvent, which tests may also call directly. Both
 * sides meet in the register memory: the host writes the message channel's address and port
 * through Serve, and SendEvent reads them back for each message. m_memMutex guards that memory and
 * m_sendMutex the sending, while the stop and silent flags are atomics.
 */
#include "EventCamera.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "proto/Bootstrap.h"
#include "proto/DeviceInfo.h"
#include "proto/GvcpWire.h"

namespace tessaro_test {

using namespace gevproto;

namespace {
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kFeatureBase = 0x10000;  // the simulated camera's registers from here
constexpr uint32_t kFeatureEnd = 0x20000;
constexpr uint32_t kDescriptionAddress = 0x100000;
}  // namespace

// Each early return leaves m_bOk false and no thread started, so callers check Ok() before using
// the camera. The threads start last, once the registers and the discovery reply they serve are
// complete.
EventCamera::EventCamera(const simcam::Config& config, uint32_t nHeartbeatTimeoutMs)
    : m_cam(config) {
    if (m_lock.Acquire(60000) != 0)
        return;
    // The control socket needs the port hosts send commands to. The message socket only sends, so
    // port 0 lets the system pick one.
    if (m_control.Open(kLoopback, kGvcpPort) != kOk || m_message.Open(kLoopback, 0) != kOk)
        return;
    DeviceInfo info;
    info.versionMajor = 1;
    info.versionMinor = 2;
    info.macHigh = 0x0011;
    info.macLow = 0x22334466;
    info.ipConfigOptions = 0x7;
    info.ipConfigCurrent = 0x4;
    info.ip = kLoopback;
    info.subnetMask = 0xFF000000;
    std::strcpy(info.manufacturer, "Tessaro");
    std::strcpy(info.model, "SimCam");
    std::strcpy(info.deviceVersion, "1.0");
    std::strcpy(info.serialNumber, kSerial);
    m_discovery.assign(kDiscoveryAckSize, 0);
    WriteDiscoveryPayload(info, m_discovery.data());
    // The registers repeat what the discovery reply says, so a host sees one identity either way.
    // The version word holds major and minor in its halves: 0x00010002 is 1.2, as in info above.
    SetLocalWord(reg::kVersion, 0x00010002);
    SetLocalWord(reg::kMacHigh, info.macHigh);
    SetLocalWord(reg::kMacLow, info.macLow);
    SetLocalWord(reg::kCurrentIp, kLoopback);
    SetLocalWord(reg::kCurrentSubnet, 0xFF000000);
    PutLocal(reg::kSerialNumber, kSerial, std::strlen(kSerial) + 1);
    SetLocalWord(reg::kNumMessageChannels, 1);
    SetLocalWord(reg::kNumStreamChannels, 1);
    SetLocalWord(reg::kHeartbeatTimeout, nHeartbeatTimeoutMs);
    SetLocalWord(reg::StreamReg(0, reg::kScpsOffset), 1500);
    const std::string& xml = simcam::Camera::descriptionXml();
    char url[128];
    // Address and size are hexadecimal without a prefix: a description of 4096 bytes ends the text
    // in ";100000;1000". The terminating zero is stored too.
    std::snprintf(url, sizeof url, "Local:%s;%X;%zX", simcam::Camera::descriptionFileName(),
                  kDescriptionAddress, xml.size());
    PutLocal(reg::kFirstUrl, url, std::strlen(url) + 1);
    PutLocal(kDescriptionAddress, xml.data(), xml.size());
    m_bOk = true;
    m_serve = std::thread([this] { Serve(); });
    m_pump = std::thread([this] { Pump(); });
}

// The flag is set before the interrupt, so that a woken Serve sees it and leaves its loop. Both
// threads are joined before the sockets, mutexes and memory they use are destroyed. After a failed
// constructor neither is joinable.
EventCamera::~EventCamera() {
    m_bStop.store(true);
    m_control.Interrupt();
    if (m_serve.joinable())
        m_serve.join();
    if (m_pump.joinable())
        m_pump.join();
}

// Takes m_memMutex itself, so it must not be called with that mutex held.
void EventCamera::PutLocal(uint32_t nAddress, const void* pData, size_t nLength) {
    std::lock_guard<std::mutex> lock(m_memMutex);
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    for (size_t i = 0; i < nLength; ++i)
        m_mem[nAddress + uint32_t(i)] = p[i];
}

void EventCamera::SetLocalWord(uint32_t nAddress, uint32_t nValue) {
    uint8_t b[4];
    Wr32(b, nValue);
    PutLocal(nAddress, b, 4);
}

uint32_t EventCamera::Word(uint32_t nAddress) {
    uint8_t b[4] = {};
    ReadBytes(nAddress, b, 4);
    return Rd32(b);
}

bool EventCamera::ReadBytes(uint32_t nAddress, uint8_t* pOut, uint32_t nLength) {
    // The start address alone picks the owner: 0x10000 to 0x1FFFF goes to the simulated camera,
    // while the description at 0x100000 lies beyond that range and comes from local memory.
    if (nAddress >= kFeatureBase && nAddress < kFeatureEnd) {
        return m_cam.readMemory(nAddress, pOut, nLength) == ZT_OK;
    }
    std::lock_guard<std::mutex> lock(m_memMutex);
    for (uint32_t i = 0; i < nLength; ++i) {
        // Local bytes nobody has written read as 0, so a local read cannot fail.
        auto it = m_mem.find(nAddress + i);
        pOut[i] = it == m_mem.end() ? 0 : it->second;
    }
    return true;
}

bool EventCamera::WriteBytes(uint32_t nAddress, const uint8_t* pData, uint32_t nLength) {
    if (nAddress >= kFeatureBase && nAddress < kFeatureEnd) {
        return m_cam.writeMemory(nAddress, pData, nLength) == ZT_OK;
    }
    PutLocal(nAddress, pData, nLength);
    return true;
}

void EventCamera::Serve() {
    uint8_t buf[1500];
    while (!m_bStop.load()) {
        size_t got = 0;
        Endpoint from;
        if (m_control.Receive(buf, sizeof buf, &got, &from, 50) != kOk)
            continue;
        // Checked after receiving, so commands that arrive while unplugged are taken off the
        // socket and dropped.
        if (m_bSilent.load())
            continue;
        GvcpCmdHeader h;
        if (!ParseCmdHeader(buf, got, &h))
            continue;
        const uint8_t* p = buf + kGvcpHeaderSize;
        std::vector<uint8_t> body;
        uint16_t nStatus = kGvcpSuccess;
        if (h.command == kDiscoveryCmd) {
            body = m_discovery;
        } else if (h.command == kReadRegCmd) {
            // Each four bytes are one address, and a shorter tail is ignored: a length of 10 reads
            // two registers. A bad address sets the status, but the loop goes on so the reply
            // keeps its full size.
            for (size_t i = 0; i + 4 <= h.length; i += 4) {
                uint8_t v[4] = {};
                if (!ReadBytes(Rd32(p + i), v, 4))
                    nStatus = kGvcpInvalidAddress;
                body.insert(body.end(), v, v + 4);
            }
        } else if (h.command == kWriteRegCmd) {
            uint16_t n = 0;
            // Pairs of address and value, applied in order up to the first failure; earlier writes
            // stay in effect. Three good pairs give the reply body 0, 0, 0, 3.
            for (size_t i = 0; i + 8 <= h.length && nStatus == kGvcpSuccess; i += 8, ++n) {
                if (!WriteBytes(Rd32(p + i), p + i + 4, 4))
                    nStatus = kGvcpInvalidAddress;
            }
            body = {0, 0, uint8_t(n >> 8), uint8_t(n)};
        } else if (h.command == kReadMemCmd && h.length >= 8) {
            const uint32_t a = Rd32(p);
            const uint16_t n = Rd16(p + 6);
            // The reply repeats the four address bytes and puts the data after them, so reading 8
            // bytes gives a body of 12.
            body.assign(p, p + 4);
            body.resize(4 + n);
            if (!ReadBytes(a, body.data() + 4, n))
                nStatus = kGvcpInvalidAddress;
        } else if (h.command == kWriteMemCmd && h.length >= 4) {
            const uint16_t n = uint16_t(h.length - 4);
            if (!WriteBytes(Rd32(p), p + 4, n))
                nStatus = kGvcpInvalidAddress;
            body = {0, 0, uint8_t(n >> 8), uint8_t(n)};
        } else {
            continue;
        }
        // A failed command keeps its reply length but carries zeros. A memory read is left alone,
        // so its reply still names the address.
        if (nStatus != kGvcpSuccess && h.command != kReadMemCmd)
            body.assign(body.size(), 0);
        std::vector<uint8_t> ack(kGvcpHeaderSize);
        WriteAckHeader(ack.data(),
                       {nStatus, uint16_t(h.command + 1), uint16_t(body.size()), h.reqId});
        ack.insert(ack.end(), body.begin(), body.end());
        m_control.SendTo(from, ack.data(), ack.size());
    }
}

void EventCamera::Pump() {
    while (!m_bStop.load()) {
        simcam::Event ev;
        // The timeout lets the loop notice m_bStop when no events come.
        if (m_cam.popEvent(ev, 20) != ZT_OK)
            continue;
        // The result is ignored: an event taken before the host has set up its channel is lost,
        // not queued. Only the low 16 bits of the frame id are sent.
        SendEvent(ev.id, ev.timestampNs, ev.data, 0xFFFF, uint16_t(ev.frameId));
    }
}

bool EventCamera::MessageChannelReady() {
    return (Word(reg::kMcp) & 0xFFFF) != 0 && Word(reg::kMcda) != 0;
}

bool EventCamera::SendEvent(uint16_t nId, uint64_t nTimestamp, const std::vector<uint8_t>& data,
                            uint16_t nStreamChannel, uint16_t nBlockId) {
    if (m_bSilent.load() || !MessageChannelReady())
        return false;
    const Endpoint to{Word(reg::kMcda), uint16_t(Word(reg::kMcp) & 0xFFFF)};
    // After the GVCP header come 16 bytes of event fields, the first two left zero, then the data.
    // With 4 data bytes the length field is therefore 20.
    std::vector<uint8_t> pkt(kGvcpHeaderSize + 16, 0);
    uint8_t* e = pkt.data() + kGvcpHeaderSize;
    Wr16(e + 2, nId);
    Wr16(e + 4, nStreamChannel);
    Wr16(e + 6, nBlockId);
    Wr64(e + 8, nTimestamp);
    pkt.insert(pkt.end(), data.begin(), data.end());
    std::lock_guard<std::mutex> lock(m_sendMutex);
    // Pump and a test may send at the same time, so the id and the send share one lock. After
    // 65535 the counter wraps to 0, which GVCP does not allow as a request id, and moves on to 1.
    if (++m_nReqId == 0)
        m_nReqId = 1;
    const uint16_t nCommand = data.empty() ? kEventCmd : kEventDataCmd;
    WriteCmdHeader(pkt.data(), {0, nCommand, uint16_t(pkt.size() - kGvcpHeaderSize), m_nReqId});
    if (m_message.SendTo(to, pkt.data(), pkt.size()) != kOk)
        return false;
    m_nSent.fetch_add(1);
    return true;
}

}  // namespace tessaro_test
