/*
 * Wraps a packet receiver in a frame-grabbing interface. Setters check values and keep them in
 * m_settings under m_mutex; Start turns them into a receiver configuration, opens the receiver,
 * points the device's channel at it and starts reception. GetFrame lends a receiver buffer and
 * builds its chunk table in m_lent, which has its own mutex, and FreeFrame returns both by the
 * data pointer. Receiver events travel the other way, through the lambdas installed by the
 * constructor to the caller's callbacks. Stop must succeed before Start can run again.
 */
#include "SdkStream.h"

#include "proto/Bootstrap.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace gevsdk {

using namespace gevproto;

namespace {
// Wall-clock time in nanoseconds since the Unix epoch. It can jump when the system clock is set,
// so it suits time stamps but not timeouts; WaitForFrame uses the steady clock instead. Seconds
// are widened before the multiplication to keep it in 64 bits.
int64_t HostTimeNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

// The callbacks capture this, so the object has to stay at one address while the receiver holds
// them.
SdkStream::SdkStream(const void* owner, uint32_t channel, LeaderSlot* leader)
    : m_pOwner(owner), m_nChannel(channel), m_pLeader(leader) {
    m_rx.SetEventCallback([this](StreamEvent ev, uint64_t frame) { OnStreamEvent(ev, frame); });
    // Without a slot no leader callback is installed, which is why OnLeader can use m_pLeader
    // without a null check.
    if (m_pLeader)
        m_rx.SetLeaderCallback([this](uint64_t frame, const GvspLeader& l) { OnLeader(frame, l); });
}

SdkStream::~SdkStream() {
    // The receiver is closed here and not left to its own destructor: m_exception is declared
    // after m_rx and is therefore destroyed before it, yet OnStreamEvent uses it.
    m_rx.Close();
    m_rx.SetEventCallback(nullptr);
    m_rx.SetLeaderCallback(nullptr);
}

// Holds m_mutex throughout, so no setter can change the settings between their use here and the
// start of reception. Receiver status codes are returned to the caller as they are.
uint32_t SdkStream::Start(GevDevice& dev, const ZT_GEV_STREAM_PARAM& param) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rx.IsRunning())
        return ZT_E_BAD_STATE;
    if (param.nPayloadSize == 0)
        return ZT_E_INVALID_PARAM;
    // The packet size the device was given (through its description) decides the stride.
    uint32_t scps = 0;
    // Stays 0 when the register cannot be read, so a failed read is treated like a size below 576.
    uint32_t packet = 0;
    if (dev.Control().ReadReg(reg::StreamReg(m_nChannel, reg::kScpsOffset), &scps) == kOk)
        packet = scps & reg::kScpsSizeMask;
    if (packet < 576)
        packet = 0;  // unknown: the receiver learns it from the first packets

    // Drops a receiver left open by a Stop that failed, since Stop closes it only on success.
    m_rx.Close();
    StreamConfig cfg;
    cfg.localIp = dev.Control().Local().ip;
    cfg.deviceIp = dev.Control().Device().ip;
    cfg.deviceControlPort = dev.Control().Device().port;
    cfg.channel = uint16_t(m_nChannel);
    cfg.packetSize = packet;
    cfg.payloadSize = param.nPayloadSize;
    cfg.bufferCount = m_settings.nImageNodeNum;
    const bool multicast = m_settings.nTransmissionType == kTransmissionMulticast;
    // For unicast, group and port keep the defaults of StreamConfig, and the port to announce is
    // read back from the receiver after Open.
    if (multicast) {
        cfg.multicastGroup = m_settings.nMulticastIp;
        cfg.localPort = m_settings.nMulticastPort;
    }
    // From here st carries the first failure and the later steps that can fail are skipped. All
    // stored settings are applied again on each start.
    Status st = m_rx.SetResend(m_settings.resend);
    if (st == kOk)
        st = m_rx.SetPacketTimeout(m_settings.nGvspTimeoutMs);
    m_rx.SetDeliverIncomplete(!m_settings.bThrowAbnormal);
    if (st == kOk)
        st = m_rx.Pool().SetStrategy(GrabStrategy(m_settings.nGrabStrategy));
    if (st == kOk)
        st = m_rx.Pool().SetOutputQueueSize(m_settings.nOutputQueueSize);
    if (st == kOk)
        st = m_rx.Open(cfg);
    // The device has not been written yet, so a failure up to this point has nothing to undo
    // there.
    if (st != kOk)
        return st;
    // Read after Open, because the unicast branch below has to tell the device the port that is
    // actually in use.
    Endpoint local = m_rx.LocalEndpoint();
    // A monitor holds no privilege: it joins a group that the controlling application set up
    // and leaves the device's channel alone.
    m_bConfiguredDevice = !(multicast && dev.AccessMode() == Access::Monitor);
    if (m_bConfiguredDevice) {
        // A multicast stream is sent to the group. A unicast stream goes to the receiver's own
        // address, or to the local address of the control connection when the receiver reports 0.
        st = multicast
                 ? dev.ConfigureStreamChannel(m_nChannel, cfg.multicastGroup, cfg.localPort, 0)
                 : dev.ConfigureStreamChannel(m_nChannel, local.ip ? local.ip : cfg.localIp,
                                              local.port, 0);
    }
    if (st == kOk)
        st = m_rx.Start();
    if (st != kOk) {
        // The flag is set before the channel is written, so this also runs when the configuration
        // itself failed, perhaps halfway.
        if (m_bConfiguredDevice)
            dev.StopStreamChannel(m_nChannel);
        m_rx.Close();  // leaves the group
        return st;
    }
    // GetFrame and WaitForFrame test this flag without m_mutex, so a long wait for a frame does
    // not hold up Stop or the setters. Stop does not clear it: after a stop those calls still
    // reach the receiver.
    m_bStarted.store(true);
    return ZT_OK;
}

// The device is told to stop before the receiver is, and the result of that call is ignored, so an
// unreachable device does not keep the receiver running.
uint32_t SdkStream::Stop(GevDevice& dev) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_rx.IsRunning())
        return ZT_E_BAD_STATE;
    // Fast quit leaves the device alone: the stop returns at once even when it is gone.
    if (!m_settings.bFastQuit && m_bConfiguredDevice)
        dev.StopStreamChannel(m_nChannel);
    Status st = m_rx.Stop();
    if (st == kOk)
        m_rx.Close();  // a multicast receiver leaves its group now
    return st;
}

// On failure neither output is written. On success the data and the chunk list in pRecord belong
// to this object and stay usable until FreeFrame is called with the same data pointer.
uint32_t SdkStream::GetFrame(uint32_t timeoutMs, uint8_t** ppData, ZT_GEV_FRAME_INFO* pRecord) {
    if (!m_bStarted.load())
        return ZT_E_BAD_STATE;
    FrameBuffer* f = nullptr;
    Status st = m_rx.GetFrame(timeoutMs, &f);
    if (st != kOk)
        return st;
    const FrameInfo& i = f->info;
    std::memset(pRecord, 0, sizeof *pRecord);
    pRecord->nWidth = i.width;
    pRecord->nHeight = i.height;
    pRecord->nPixelFormat = i.pixelFormat;
    pRecord->nFrameNum = i.frameNumber;
    // The 64-bit device time is split in two: 0x0000000123456789 gives high 0x00000001 and low
    // 0x23456789.
    pRecord->nDevTimeStampHigh = uint32_t(i.deviceTimestamp >> 32);
    pRecord->nDevTimeStampLow = uint32_t(i.deviceTimestamp);
    pRecord->nHostTimeStamp = i.hostTimestampNs / 1000000;  // the record carries milliseconds
    pRecord->nFrameLen = i.frameLength;
    pRecord->nFrameCounter = uint32_t(i.frameNumber);
    // Offsets are clamped to the 16-bit field: 70000 becomes 65535, where a plain cast would give
    // 4464.
    pRecord->nOffsetX = uint16_t(i.offsetX > 0xFFFF ? 0xFFFF : i.offsetX);
    pRecord->nOffsetY = uint16_t(i.offsetY > 0xFFFF ? 0xFFFF : i.offsetY);
    pRecord->nLostPacket = i.lostPackets;
    pRecord->nUserValue = i.userValue;
    pRecord->nIncomplete = i.incomplete ? 1 : 0;
    pRecord->nPayloadType = i.payloadType;
    {
        std::lock_guard<std::mutex> lock(m_lentMutex);
        // References to map elements survive a rehash, so lending further frames does not move
        // this table. A buffer that is lent again reuses its entry, hence the clear.
        std::vector<ZT_TS_CHUNK_DATA_INFO>& table = m_lent[f->data];
        table.clear();
        // The end of a chunk is computed in 64 bits: offset 0xFFFFFFF0 with length 0x20 gives
        // 0x100000010 and is skipped, where 32 bits would wrap to 0x10 and pass. Skipped chunks
        // are not counted.
        for (const ChunkEntry& c : f->chunks) {
            // The parser keeps every chunk inside the payload; check again before pointing.
            if (uint64_t(c.offset) + c.length > f->capacity)
                continue;
            ZT_TS_CHUNK_DATA_INFO r{};
            r.pChunkAddr = f->data + c.offset;
            r.nChunkID = c.id;
            r.nChunkLen = c.length;
            table.push_back(r);
        }
        // Taken after the loop, because push_back may move the table while it grows.
        pRecord->nChunkCount = uint32_t(table.size());
        pRecord->pChunkList = table.empty() ? nullptr : table.data();
    }
    *ppData = f->data;
    return ZT_OK;
}

// A pointer that the receiver refuses leaves the tables alone. On success the chunk list handed
// out with the frame is gone as well.
uint32_t SdkStream::FreeFrame(const void* pData) {
    Status st = m_rx.ReleaseFrame(pData);
    if (st == kOk) {
        std::lock_guard<std::mutex> lock(m_lentMutex);
        m_lent.erase(pData);
    }
    return st;
}

// Polls once per millisecond and takes nothing from the pool, so with several grabbing threads a
// later GetFrame can still find no frame.
uint32_t SdkStream::WaitForFrame(uint32_t timeoutMs) {
    if (!m_bStarted.load())
        return ZT_E_BAD_STATE;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Checked before the deadline, so a timeout of 0 still reports a frame that is already
        // waiting.
        if (m_rx.Pool().ValidCount() > 0)
            return ZT_OK;
        if (std::chrono::steady_clock::now() >= end)
            return ZT_E_NO_DATA;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Lengths are limited to 32 bits, and the set of buffers can change only while the receiver is
// stopped.
uint32_t SdkStream::RegisterBuffer(void* pBuffer, uint64_t nLength, uint64_t nUserValue) {
    if (pBuffer == nullptr || nLength == 0 || nLength > 0xFFFFFFFFull)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rx.IsRunning())
        return ZT_E_BAD_STATE;
    return m_rx.Pool().Register(pBuffer, size_t(nLength), nUserValue);
}

uint32_t SdkStream::UnregisterBuffer(void* pBuffer) {
    if (pBuffer == nullptr)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rx.IsRunning())
        return ZT_E_BAD_STATE;
    return m_rx.Pool().Unregister(pBuffer);
}

// Only stored here; the next Start passes it on as the buffer count.
uint32_t SdkStream::SetImageNodeNum(uint32_t n) {
    if (n == 0 || n > 1024)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rx.IsRunning())
        return ZT_E_BAD_STATE;
    m_settings.nImageNodeNum = n;
    return ZT_OK;
}

// There is no running check: the pool decides. The value is stored only if the pool took it, so
// Settings and the next Start agree with what is in force.
uint32_t SdkStream::SetGrabStrategy(uint32_t s) {
    if (s > uint32_t(GrabStrategy::UpcomingImage))
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    Status st = m_rx.Pool().SetStrategy(GrabStrategy(s));
    if (st == kOk)
        m_settings.nGrabStrategy = s;
    return st;
}

uint32_t SdkStream::SetOutputQueueSize(uint32_t n) {
    if (n == 0 || n > 1024)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    Status st = m_rx.Pool().SetOutputQueueSize(n);
    if (st == kOk)
        m_settings.nOutputQueueSize = n;
    return st;
}

uint32_t SdkStream::SetGvspTimeout(uint32_t ms) {
    if (ms == 0 || ms > 60000)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    Status st = m_rx.SetPacketTimeout(ms);
    if (st == kOk)
        m_settings.nGvspTimeoutMs = ms;
    return st;
}

// Fills three of the resend fields; retries and interval have their own setters. The receiver gets
// the whole group at the next Start.
uint32_t SdkStream::SetResend(bool enable, uint32_t percent, uint32_t timeoutMs) {
    if (percent > 100)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rx.IsRunning())
        return ZT_E_BAD_STATE;
    m_settings.resend.enable = enable;
    m_settings.resend.maxPercent = percent;
    m_settings.resend.timeoutMs = timeoutMs;
    return ZT_OK;
}

uint32_t SdkStream::SetResendRetries(uint32_t n) {
    if (n > 100)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rx.IsRunning())
        return ZT_E_BAD_STATE;
    m_settings.resend.maxRetries = n;
    return ZT_OK;
}

// Unlike the retry count, the interval may not be 0.
uint32_t SdkStream::SetResendInterval(uint32_t ms) {
    if (ms == 0 || ms > 10000)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rx.IsRunning())
        return ZT_E_BAD_STATE;
    m_settings.resend.intervalMs = ms;
    return ZT_OK;
}

uint32_t SdkStream::SetNetTransMode(uint32_t mode) {
    if (mode > 1)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rx.IsRunning())
        return ZT_E_BAD_STATE;
    m_settings.nNetTransMode = mode;  // both modes receive through the same socket path
    return ZT_OK;
}

uint32_t SdkStream::SetTransmissionType(uint32_t type, uint32_t destIp, uint16_t destPort) {
    if (type != kTransmissionUnicast && type != kTransmissionMulticast)
        return ZT_E_INVALID_PARAM;
    // Every receiver of a group shares its port: one must be named.
    if (type == kTransmissionMulticast && (!IsMulticastIp(destIp) || destPort == 0))
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rx.IsRunning())
        return ZT_E_BAD_STATE;
    m_settings.nTransmissionType = type;
    // Returning to unicast clears the group and port, so Settings shows no stale destination.
    m_settings.nMulticastIp = type == kTransmissionMulticast ? destIp : 0;
    m_settings.nMulticastPort = type == kTransmissionMulticast ? destPort : 0;
    return ZT_OK;
}

// Allowed while frames arrive. The receiver's switch has the opposite sense: on means that
// incomplete frames are held back.
void SdkStream::SetThrowAbnormal(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.bThrowAbnormal = on;
    m_rx.SetDeliverIncomplete(!on);
}

// Read by Stop, so it can still be changed during streaming.
void SdkStream::SetFastQuit(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.bFastQuit = on;
}

// The record lives on this stack frame, so a callback that needs it later must copy it. m_mutex is
// not taken here.
void SdkStream::OnLeader(uint64_t frameNumber, const GvspLeader& l) {
    LeaderEventInfo info{};
    info.nChannel = m_nChannel;
    info.nPayloadType = l.payloadType;
    info.nFrameNumber = frameNumber;
    info.nPixelFormat = l.pixelFormat;
    info.nWidth = l.width;
    info.nHeight = l.height;
    info.nOffsetX = l.offsetX;
    info.nOffsetY = l.offsetY;
    info.nPaddingX = l.paddingX;
    info.nPaddingY = l.paddingY;
    info.nDevTimeStampHigh = uint32_t(l.timestamp >> 32);
    info.nDevTimeStampLow = uint32_t(l.timestamp);
    info.nHostTimeStamp = HostTimeNs();
    m_pLeader->Invoke(m_pOwner, static_cast<void*>(&info));
}

// Returns a copy, a consistent snapshot that later setters do not alter.
ChannelSettings SdkStream::Settings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings;
}

// Anything other than FrameIncomplete is reported as a missing buffer, so a new StreamEvent value
// needs its own case here.
void SdkStream::OnStreamEvent(StreamEvent ev, uint64_t frameNumber) {
    StreamExceptionRecord rec{};
    rec.nCode =
        ev == StreamEvent::FrameIncomplete ? kStreamExceptionIncomplete : kStreamExceptionNoBuffer;
    rec.nChannel = m_nChannel;
    rec.nFrameNumber = frameNumber;
    m_exception.Invoke(m_pOwner, &rec.nCode);
}

}  // namespace gevsdk
