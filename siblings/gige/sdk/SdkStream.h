// One stream channel of a connected device: its settings, its GVSP receiver, the frames lent
// to the caller with their chunk tables, and its exception callback.
#pragma once

#include "CallbackSlot.h"
#include "SdkRecords.h"

#include "proto/GevDevice.h"
#include "proto/StreamReceiver.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace gevsdk {

struct ChannelSettings {
    uint32_t nImageNodeNum = 8;
    uint32_t nGrabStrategy = 0;
    uint32_t nOutputQueueSize = 1;
    uint32_t nGvspTimeoutMs = 200;  // without progress on a frame
    uint32_t nNetTransMode = 0;
    uint32_t nTransmissionType = kTransmissionUnicast;
    uint32_t nMulticastIp = 0;  // group and port of the multicast type
    uint16_t nMulticastPort = 0;
    bool bThrowAbnormal = true;  // incomplete frames are not handed out
    bool bFastQuit = false;
    gevproto::ResendConfig resend;
};

class SdkStream {
  public:
    using LeaderSlot = CallbackSlot<ZT_SIB_LEADER_EVENT_CB>;
    // `leader` (the handle's leader-event callback) must outlive the stream.
    SdkStream(const void* owner, uint32_t channel, LeaderSlot* leader = nullptr);
    ~SdkStream();
    SdkStream(const SdkStream&) = delete;
    SdkStream& operator=(const SdkStream&) = delete;

    uint32_t Channel() const { return m_nChannel; }
    bool IsRunning() const { return m_rx.IsRunning(); }

    uint32_t Start(gevproto::GevDevice& dev, const ZT_GEV_STREAM_PARAM& param);
    uint32_t Stop(gevproto::GevDevice& dev);

    uint32_t GetFrame(uint32_t timeoutMs, uint8_t** ppData, ZT_GEV_FRAME_INFO* pRecord);
    uint32_t FreeFrame(const void* pData);
    uint32_t WaitForFrame(uint32_t timeoutMs);
    uint32_t ValidCount() { return m_rx.Pool().ValidCount(); }
    void Clear() { m_rx.Pool().Clear(); }

    uint32_t RegisterBuffer(void* pBuffer, uint64_t nLength, uint64_t nUserValue);
    uint32_t UnregisterBuffer(void* pBuffer);

    // Setters refuse what cannot change while frames arrive.
    uint32_t SetImageNodeNum(uint32_t n);
    uint32_t SetGrabStrategy(uint32_t s);
    uint32_t SetOutputQueueSize(uint32_t n);
    uint32_t SetGvspTimeout(uint32_t ms);
    uint32_t SetResend(bool enable, uint32_t percent, uint32_t timeoutMs);
    uint32_t SetResendRetries(uint32_t n);
    uint32_t SetResendInterval(uint32_t ms);
    uint32_t SetNetTransMode(uint32_t mode);
    uint32_t SetTransmissionType(uint32_t type, uint32_t destIp, uint16_t destPort);
    void SetThrowAbnormal(bool on);
    void SetFastQuit(bool on);
    ChannelSettings Settings() const;

    gevproto::StreamStats Stats() const { return m_rx.Stats(); }
    void SetExceptionCallback(ZT_SIB_STREAM_EXCEPTION_CB cb, void* pUser) {
        m_exception.Set(cb, pUser);
    }

  private:
    void OnStreamEvent(gevproto::StreamEvent ev, uint64_t frameNumber);
    void OnLeader(uint64_t frameNumber, const gevproto::GvspLeader& leader);

    const void* m_pOwner;
    const uint32_t m_nChannel;
    LeaderSlot* const m_pLeader;
    bool m_bConfiguredDevice = false;  // the start wrote the channel's destination
    mutable std::mutex m_mutex;        // settings, start and stop
    ChannelSettings m_settings;
    gevproto::StreamReceiver m_rx;
    std::atomic<bool> m_bStarted{false};
    std::mutex m_lentMutex;
    std::unordered_map<const void*, std::vector<ZT_TS_CHUNK_DATA_INFO>> m_lent;  // chunk tables
    CallbackSlot<ZT_SIB_STREAM_EXCEPTION_CB> m_exception;
};

// Bits per pixel of a PFNC code (its bits 16..23).
inline uint32_t PixelBits(uint32_t pixelFormat) {
    return (pixelFormat >> 16) & 0xFF;
}

}  // namespace gevsdk
