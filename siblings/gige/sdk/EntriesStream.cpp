// Stream entries: each Ex entry works on one stream channel; the plain forms are channel 0.
#include "Exports.h"
#include "Registries.h"

#include "proto/Bootstrap.h"

#include <algorithm>
#include <cstring>

using namespace gevsdk;
using namespace gevproto;

namespace {

// Finds the handle and its channel, then runs f(device, stream).
template <typename F>
uint32_t WithStream(void* h, uint32_t channel, F f) {
    // The shared pointers to device and stream live until f returns, so neither object is freed
    // under it. The checks run in a fixed order: an unknown handle gives ZT_E_HANDLE, a device
    // that is not open ZT_E_BAD_STATE, a channel it does not have ZT_E_INVALID_PARAM. Only when
    // all three pass does f run, and its status becomes the entry's.
    std::shared_ptr<SdkDevice> dev = Devices().Find(h);
    if (!dev)
        return ZT_E_HANDLE;
    if (!dev->IsOpen())
        return ZT_E_BAD_STATE;
    std::shared_ptr<SdkStream> s = dev->Stream(channel);
    if (!s)
        return ZT_E_INVALID_PARAM;
    return f(*dev, *s);
}

// Start and stop take locks that a disconnect holds while it joins the handle's threads: not
// from a callback of the handle, which runs on one of them.
template <typename F>
uint32_t WithStreamControl(void* h, uint32_t channel, F f) {
    return WithStream(h, channel, [&](SdkDevice& d, SdkStream& s) -> uint32_t {
        // The comparison is with this one device, so a callback belonging to another handle may
        // still start or stop this stream.
        if (t_pCallbackOwner == &d)
            return ZT_E_BAD_STATE;
        return f(d, s);
    });
}

// Reads one value out of a channel's settings: f picks the field, and the value is written only
// after handle, state and channel have passed WithStream.
template <typename F>
uint32_t Getter(void* h, uint32_t channel, uint32_t* out, F f) {
    // Even with a null pointer the handle is looked up, so an unknown handle is reported ahead of
    // the bad argument. The other entries that check arguments before WithStream keep the same
    // order of errors.
    if (out == nullptr)
        return Devices().Find(h) ? ZT_E_INVALID_PARAM : ZT_E_HANDLE;
    return WithStream(h, channel, [&](SdkDevice&, SdkStream& s) {
        *out = f(s.Settings());
        return ZT_OK;
    });
}

}  // namespace

uint32_t ZT_GEV_StartAcquisitionEx(void* hHandle, uint32_t nChannel, ZT_GEV_STREAM_PARAM* pParam) {
    // Must come before the lambda, which dereferences pParam. A null pointer on a closed device
    // therefore gives ZT_E_INVALID_PARAM, not ZT_E_BAD_STATE.
    if (pParam == nullptr)
        return Devices().Find(hHandle) ? ZT_E_INVALID_PARAM : ZT_E_HANDLE;
    return WithStreamControl(hHandle, nChannel,
                             [&](SdkDevice& d, SdkStream& s) { return s.Start(d.Dev(), *pParam); });
}

uint32_t ZT_GEV_StopAcquisitionEx(void* hHandle, uint32_t nChannel) {
    // Goes through the control form, so a stop from inside one of this handle's own callbacks is
    // refused with ZT_E_BAD_STATE.
    return WithStreamControl(hHandle, nChannel,
                             [&](SdkDevice& d, SdkStream& s) { return s.Stop(d.Dev()); });
}

uint32_t ZT_GEV_SetFastQuitEx(void* hHandle, uint32_t nChannel, uint32_t nSwitch) {
    // The switch takes 0 or 1 and nothing else; the test comes first, so the stream never sees
    // another value.
    if (nSwitch > 1)
        return Devices().Find(hHandle) ? ZT_E_INVALID_PARAM : ZT_E_HANDLE;
    return WithStream(hHandle, nChannel, [&](SdkDevice&, SdkStream& s) {
        s.SetFastQuit(nSwitch == 1);
        return ZT_OK;
    });
}

uint32_t ZT_GEV_GetNetTransInfoEx(void* hHandle, uint32_t nChannel,
                                  ZT_GEV_TRANSFER_STATISTICS* pStatistics) {
    if (pStatistics == nullptr)
        return Devices().Find(hHandle) ? ZT_E_INVALID_PARAM : ZT_E_HANDLE;
    return WithStream(hHandle, nChannel, [&](SdkDevice&, SdkStream& s) {
        // All fields are filled from one Stats result, not from a separate query for each counter.
        // Byte and packet counts go out as 64-bit values, frame counts as 32-bit ones.
        StreamStats st = s.Stats();
        pStatistics->nReceivedBytes = int64_t(st.receivedBytes);
        pStatistics->nLostPackets = int64_t(st.lostPackets);
        pStatistics->nLostFrames = uint32_t(st.lostFrames);
        pStatistics->nRequestedResendPackets = int64_t(st.resendRequestedPackets);
        pStatistics->nResentPackets = int64_t(st.resentPackets);
        pStatistics->nDeliveredFrames = uint32_t(st.deliveredFrames);
        return ZT_OK;
    });
}

// Returns either the packet size found or a status code cast to int32_t, so the caller has to tell
// the two apart by value. A size cannot be mistaken through the cast, as the largest maximum
// accepted is 65535.
int32_t ZT_GEV_GetOptimalPacketSizeEx(void* hHandle, uint32_t nChannel, int64_t nMaximum,
                                      int64_t nIncrement, int64_t nMinimum) {
    // The limits keep the later casts to uint32_t from losing anything. As the maximum is at least
    // 576 and not below the minimum, the range stays valid after the minimum is raised: 100 to
    // 1500 is probed as 576 to 1500, and a negative minimum also becomes 576.
    if (nMaximum < 576 || nMaximum > 0xFFFF || nIncrement < 1 || nIncrement > 0xFFFF ||
        nMinimum > nMaximum)
        return int32_t(Devices().Find(hHandle) ? ZT_E_INVALID_PARAM : ZT_E_HANDLE);
    uint32_t best = 0;
    uint32_t st = WithStream(hHandle, nChannel, [&](SdkDevice& d, SdkStream& s) -> uint32_t {
        // Probing is refused while the channel's receiver runs; the caller has to stop acquisition
        // first.
        if (s.IsRunning())
            return ZT_E_BAD_STATE;
        // Below the smallest IP datagram every host takes, a probe tells nothing.
        uint32_t minimum = uint32_t(std::max<int64_t>(nMinimum, 576));
        // The local address of the control connection is handed over with the range, and best
        // receives the size; it is used only if the probe returned ZT_OK.
        return d.Dev().ProbePacketSize(nChannel, d.Dev().Control().Local().ip, uint32_t(nMaximum),
                                       uint32_t(nIncrement), minimum, &best);
    });
    if (st != ZT_OK)
        return int32_t(st);
    return int32_t(best);
}

uint32_t ZT_GEV_SetNetTransModeEx(void* hHandle, uint32_t nChannel, uint32_t nMode) {
    // The mode is not checked here: SetNetTransMode judges it and its status is returned as it is.
    // The other setters that only forward a value work the same way.
    return WithStream(hHandle, nChannel,
                      [&](SdkDevice&, SdkStream& s) { return s.SetNetTransMode(nMode); });
}

uint32_t ZT_GEV_GetNetTransModeEx(void* hHandle, uint32_t nChannel, uint32_t* pMode) {
    return Getter(hHandle, nChannel, pMode,
                  [](const ChannelSettings& c) { return c.nNetTransMode; });
}

// Reads the channel's registers through the control connection of the open handle, unlike the form
// without a handle, which takes a device address. The stream object itself is not used; looking it
// up proves that the channel exists.
uint32_t ZT_GEV_GetMulticastStatusEx(void* hHandle, uint32_t nChannel, uint32_t* pMulticastIp,
                                     uint32_t* pMulticastPort, bool* pStatus) {
    if (pMulticastIp == nullptr || pMulticastPort == nullptr || pStatus == nullptr)
        return Devices().Find(hHandle) ? ZT_E_INVALID_PARAM : ZT_E_HANDLE;
    return WithStream(hHandle, nChannel, [&](SdkDevice& d, SdkStream&) -> uint32_t {
        uint32_t ip = 0, port = 0;
        // The second register is read only if the first read worked. The outputs are written after
        // both, so a failed read leaves the caller's values untouched.
        Status st = d.Dev().Control().ReadReg(reg::StreamReg(nChannel, reg::kScdaOffset), &ip);
        if (st == kOk)
            st = d.Dev().Control().ReadReg(reg::StreamReg(nChannel, reg::kScpOffset), &port);
        if (st != kOk)
            return st;
        const bool multicast = (ip >> 28) == 0xE;
        *pStatus = multicast;
        *pMulticastIp = multicast ? ip : 0;
        *pMulticastPort = multicast ? (port & 0xFFFF) : 0;
        return ZT_OK;
    });
}

uint32_t ZT_GEV_IsDriverWorkingEx(void* hHandle, uint32_t nChannel) {
    // 1 while the channel's receiver runs; the receive path needs no driver of its own.
    uint32_t running = 0;
    // The status is dropped on purpose of the return type: the entry answers 1 or 0, so an unknown
    // handle, a closed device and a missing channel all read as 0.
    WithStream(hHandle, nChannel, [&](SdkDevice&, SdkStream& s) {
        running = s.IsRunning() ? 1 : 0;
        return ZT_OK;
    });
    return running;
}

uint32_t ZT_GEV_SetThrowAbnormalImageEx(void* hHandle, uint32_t nChannel, uint32_t nSwitch) {
    if (nSwitch > 1)
        return Devices().Find(hHandle) ? ZT_E_INVALID_PARAM : ZT_E_HANDLE;
    return WithStream(hHandle, nChannel, [&](SdkDevice&, SdkStream& s) {
        // The range test above makes 0 and 1 the only values that arrive, so the comparison turns
        // them into false and true.
        s.SetThrowAbnormal(nSwitch == 1);
        return ZT_OK;
    });
}

uint32_t ZT_GEV_SetImageNodeNumEx(void* hHandle, uint32_t nChannel, uint32_t nNum) {
    // The count goes to the stream unchecked; whether it is acceptable, and in which state, is for
    // SetImageNodeNum to decide.
    return WithStream(hHandle, nChannel,
                      [&](SdkDevice&, SdkStream& s) { return s.SetImageNodeNum(nNum); });
}

uint32_t ZT_GEV_SetGrabStrategyEx(void* hHandle, uint32_t nChannel, uint32_t nStrategy) {
    return WithStream(hHandle, nChannel,
                      [&](SdkDevice&, SdkStream& s) { return s.SetGrabStrategy(nStrategy); });
}

uint32_t ZT_GEV_GetGrabStrategyEx(void* hHandle, uint32_t nChannel, uint32_t* pStrategy) {
    // Reports the strategy held in the channel's settings; nothing is asked of the device.
    return Getter(hHandle, nChannel, pStrategy,
                  [](const ChannelSettings& c) { return c.nGrabStrategy; });
}

uint32_t ZT_GEV_SetOutputQueueSizeEx(void* hHandle, uint32_t nChannel, uint32_t nSize) {
    return WithStream(hHandle, nChannel,
                      [&](SdkDevice&, SdkStream& s) { return s.SetOutputQueueSize(nSize); });
}

uint32_t ZT_GEV_SetResendEnableEx(void* hHandle, uint32_t nChannel, uint32_t nEnable,
                                  uint32_t nMaxPercent, uint32_t nTimeoutMs) {
    // Only the switch is checked here. The percentage and the timeout reach SetResend as given,
    // also when resending is being turned off.
    if (nEnable > 1)
        return Devices().Find(hHandle) ? ZT_E_INVALID_PARAM : ZT_E_HANDLE;
    return WithStream(hHandle, nChannel, [&](SdkDevice&, SdkStream& s) {
        return s.SetResend(nEnable == 1, nMaxPercent, nTimeoutMs);
    });
}

uint32_t ZT_GEV_SetGvspTimeoutEx(void* hHandle, uint32_t nChannel, uint32_t nTimeoutMs) {
    return WithStream(hHandle, nChannel,
                      [&](SdkDevice&, SdkStream& s) { return s.SetGvspTimeout(nTimeoutMs); });
}

uint32_t ZT_GEV_GetGvspTimeoutEx(void* hHandle, uint32_t nChannel, uint32_t* pTimeoutMs) {
    return Getter(hHandle, nChannel, pTimeoutMs,
                  [](const ChannelSettings& c) { return c.nGvspTimeoutMs; });
}

uint32_t ZT_GEV_GetValidImageNumEx(void* hHandle, uint32_t nChannel, uint32_t* pNum) {
    if (pNum == nullptr)
        return Devices().Find(hHandle) ? ZT_E_INVALID_PARAM : ZT_E_HANDLE;
    // The count comes from the stream itself, not from its settings, which is why this entry does
    // not use Getter.
    return WithStream(hHandle, nChannel, [&](SdkDevice&, SdkStream& s) {
        *pNum = s.ValidCount();
        return ZT_OK;
    });
}

uint32_t ZT_GEV_SetResendMaxRetryTimesEx(void* hHandle, uint32_t nChannel, uint32_t nTimes) {
    return WithStream(hHandle, nChannel,
                      [&](SdkDevice&, SdkStream& s) { return s.SetResendRetries(nTimes); });
}

uint32_t ZT_GEV_GetResendMaxRetryTimesEx(void* hHandle, uint32_t nChannel, uint32_t* pTimes) {
    // The retry count and the interval sit in the nested resend part of the settings, next to each
    // other, while the other getters read top-level fields.
    return Getter(hHandle, nChannel, pTimes,
                  [](const ChannelSettings& c) { return c.resend.maxRetries; });
}

uint32_t ZT_GEV_SetResendTimeIntervalEx(void* hHandle, uint32_t nChannel, uint32_t nIntervalMs) {
    return WithStream(hHandle, nChannel,
                      [&](SdkDevice&, SdkStream& s) { return s.SetResendInterval(nIntervalMs); });
}

uint32_t ZT_GEV_GetResendTimeIntervalEx(void* hHandle, uint32_t nChannel, uint32_t* pIntervalMs) {
    return Getter(hHandle, nChannel, pIntervalMs,
                  [](const ChannelSettings& c) { return c.resend.intervalMs; });
}

uint32_t ZT_GEV_SetTransmissionTypeEx(void* hHandle, uint32_t nChannel, uint32_t nType,
                                      uint32_t nDestIp, uint16_t nDestPort) {
    return WithStream(hHandle, nChannel, [&](SdkDevice&, SdkStream& s) {
        // Type, address and port are handed over in one call, so the stream can judge them
        // together.
        return s.SetTransmissionType(nType, nDestIp, nDestPort);
    });
}

uint32_t ZT_GEV_ClearImageBufferEx(void* hHandle, uint32_t nChannel) {
    // Clear reports no status, so the entry returns ZT_OK whenever the channel was found.
    return WithStream(hHandle, nChannel, [&](SdkDevice&, SdkStream& s) {
        s.Clear();
        return ZT_OK;
    });
}

// Lends a frame instead of copying it: pFrameOut receives the address of the stream's buffer and
// pFrameInfo its description. The caller hands the buffer back through FreeImageBufferEx on the
// same channel.
uint32_t ZT_GEV_GetImageBufferEx(void* hHandle, uint32_t nChannel, void* pFrameOut,
                                 void* pFrameInfo, uint32_t nTimeoutMs) {
    if (pFrameOut == nullptr || pFrameInfo == nullptr)
        return Devices().Find(hHandle) ? ZT_E_INVALID_PARAM : ZT_E_HANDLE;
    return WithStream(hHandle, nChannel, [&](SdkDevice&, SdkStream& s) {
        uint8_t* data = nullptr;
        uint32_t st = s.GetFrame(nTimeoutMs, &data, static_cast<ZT_GEV_FRAME_INFO*>(pFrameInfo));
        // Only the head of the caller's structure is written, and only on success. After a timeout
        // or another failure pBufAddr keeps its former value, so the status must be tested before
        // the address is used.
        if (st == ZT_OK)
            static_cast<FrameOutHead*>(pFrameOut)->pBufAddr = data;
        return st;
    });
}

uint32_t ZT_GEV_FreeImageBufferEx(void* hHandle, uint32_t nChannel, void* pFrame) {
    if (pFrame == nullptr)
        return Devices().Find(hHandle) ? ZT_E_INVALID_PARAM : ZT_E_HANDLE;
    // FreeFrame takes the data address that GetFrame delivered, as GetOneFrameTimeout shows, so
    // pFrame is the value found in pBufAddr and not the structure around it.
    return WithStream(hHandle, nChannel,
                      [&](SdkDevice&, SdkStream& s) { return s.FreeFrame(pFrame); });
}

uint32_t ZT_GEV_RegisterBufferEx2(void* hHandle, uint32_t nChannel, void* pBuffer, uint64_t nLength,
                                  uint64_t nUserValue) {
    // The pointer and the length are passed on without a test here; RegisterBuffer answers for
    // them.
    return WithStream(hHandle, nChannel, [&](SdkDevice&, SdkStream& s) {
        return s.RegisterBuffer(pBuffer, nLength, nUserValue);
    });
}

uint32_t ZT_GEV_UnRegisterBufferEx(void* hHandle, uint32_t nChannel, void* pBuffer) {
    return WithStream(hHandle, nChannel,
                      [&](SdkDevice&, SdkStream& s) { return s.UnregisterBuffer(pBuffer); });
}

uint32_t ZT_GEV_GetPayloadSizeEx(void* hHandle, uint32_t nChannel, ZT_GEV_STREAM_PARAM* pParam,
                                 uint64_t* pPayloadSize, uint32_t* pAlignment) {
    if (pParam == nullptr || pPayloadSize == nullptr || pAlignment == nullptr)
        return Devices().Find(hHandle) ? ZT_E_INVALID_PARAM : ZT_E_HANDLE;
    // Works from the caller's parameters alone; handle and channel are only checked for validity,
    // and no setting of the stream enters the result.
    return WithStream(hHandle, nChannel, [&](SdkDevice&, SdkStream&) -> uint32_t {
        // A payload size given by the caller wins over the computed one. Otherwise 1920 x 1080 at
        // 8 bits per pixel gives 2073600 bytes, and at 12 bits 3110400. The cast of the width
        // makes the whole product 64 bits wide, so large images do not overflow 32 bits.
        uint64_t payload = pParam->nPayloadSize;
        if (payload == 0)
            payload =
                uint64_t(pParam->nWidth) * pParam->nHeight * PixelBits(pParam->nPixelFormat) / 8;
        // Reached with 0 when no payload size was given and the width, the height or the bits per
        // pixel are 0; both outputs then stay unwritten.
        if (payload == 0)
            return ZT_E_INVALID_PARAM;
        *pPayloadSize = payload;
        *pAlignment = 1;  // frames are copied out of datagrams: any address serves
        return ZT_OK;
    });
}

// Single-channel forms.

uint32_t ZT_GEV_StartAcquisition(void* hHandle, ZT_GEV_STREAM_PARAM* pParam) {
    return ZT_GEV_StartAcquisitionEx(hHandle, 0, pParam);
}
uint32_t ZT_GEV_StopAcquisition(void* hHandle) {
    return ZT_GEV_StopAcquisitionEx(hHandle, 0);
}
uint32_t ZT_GEV_GetNetTransInfo(void* hHandle, ZT_GEV_TRANSFER_STATISTICS* pStatistics) {
    return ZT_GEV_GetNetTransInfoEx(hHandle, 0, pStatistics);
}
int32_t ZT_GEV_GetOptimalPacketSize(void* hHandle, int64_t nMaximum, int64_t nIncrement,
                                    int64_t nMinimum) {
    return ZT_GEV_GetOptimalPacketSizeEx(hHandle, 0, nMaximum, nIncrement, nMinimum);
}
uint32_t ZT_GEV_SetNetTransMode(void* hHandle, uint32_t nMode) {
    return ZT_GEV_SetNetTransModeEx(hHandle, 0, nMode);
}
uint32_t ZT_GEV_GetNetTransMode(void* hHandle, uint32_t* pMode) {
    return ZT_GEV_GetNetTransModeEx(hHandle, 0, pMode);
}
uint32_t ZT_GEV_IsDriverWorking(void* hHandle) {
    // As in the Ex form, 0 also stands for a handle that is not valid, not just for a stopped
    // receiver.
    return ZT_GEV_IsDriverWorkingEx(hHandle, 0);
}
uint32_t ZT_GEV_SetThrowAbnormalImage(void* hHandle, uint32_t nSwitch) {
    return ZT_GEV_SetThrowAbnormalImageEx(hHandle, 0, nSwitch);
}
uint32_t ZT_GEV_SetImageNodeNum(void* hHandle, uint32_t nNum) {
    return ZT_GEV_SetImageNodeNumEx(hHandle, 0, nNum);
}
uint32_t ZT_GEV_SetGrabStrategy(void* hHandle, uint32_t nStrategy) {
    return ZT_GEV_SetGrabStrategyEx(hHandle, 0, nStrategy);
}
uint32_t ZT_GEV_GetGrabStrategy(void* hHandle, uint32_t* pStrategy) {
    return ZT_GEV_GetGrabStrategyEx(hHandle, 0, pStrategy);
}
uint32_t ZT_GEV_SetOutputQueueSize(void* hHandle, uint32_t nSize) {
    return ZT_GEV_SetOutputQueueSizeEx(hHandle, 0, nSize);
}
uint32_t ZT_GEV_SetResendEnable(void* hHandle, uint32_t nEnable, uint32_t nMaxPercent,
                                uint32_t nTimeoutMs) {
    return ZT_GEV_SetResendEnableEx(hHandle, 0, nEnable, nMaxPercent, nTimeoutMs);
}
uint32_t ZT_GEV_SetGvspTimeout(void* hHandle, uint32_t nTimeoutMs) {
    return ZT_GEV_SetGvspTimeoutEx(hHandle, 0, nTimeoutMs);
}
uint32_t ZT_GEV_GetGvspTimeout(void* hHandle, uint32_t* pTimeoutMs) {
    return ZT_GEV_GetGvspTimeoutEx(hHandle, 0, pTimeoutMs);
}
uint32_t ZT_GEV_GetValidImageNum(void* hHandle, uint32_t* pNum) {
    return ZT_GEV_GetValidImageNumEx(hHandle, 0, pNum);
}
uint32_t ZT_GEV_SetResendMaxRetryTimes(void* hHandle, uint32_t nTimes) {
    return ZT_GEV_SetResendMaxRetryTimesEx(hHandle, 0, nTimes);
}
uint32_t ZT_GEV_GetResendMaxRetryTimes(void* hHandle, uint32_t* pTimes) {
    return ZT_GEV_GetResendMaxRetryTimesEx(hHandle, 0, pTimes);
}
uint32_t ZT_GEV_SetResendTimeInterval(void* hHandle, uint32_t nIntervalMs) {
    return ZT_GEV_SetResendTimeIntervalEx(hHandle, 0, nIntervalMs);
}
uint32_t ZT_GEV_GetResendTimeInterval(void* hHandle, uint32_t* pIntervalMs) {
    return ZT_GEV_GetResendTimeIntervalEx(hHandle, 0, pIntervalMs);
}
uint32_t ZT_GEV_GetImageBuffer(void* hHandle, void* pFrameOut, void* pFrameInfo,
                               uint32_t nTimeoutMs) {
    return ZT_GEV_GetImageBufferEx(hHandle, 0, pFrameOut, pFrameInfo, nTimeoutMs);
}
uint32_t ZT_GEV_FreeImageBuffer(void* hHandle, void* pFrame) {
    return ZT_GEV_FreeImageBufferEx(hHandle, 0, pFrame);
}
uint32_t ZT_GEV_SetTransmissionType(void* hHandle, uint32_t nType, uint32_t nDestIp,
                                    uint16_t nDestPort) {
    return ZT_GEV_SetTransmissionTypeEx(hHandle, 0, nType, nDestIp, nDestPort);
}
uint32_t ZT_GEV_ClearImageBuffer(void* hHandle) {
    return ZT_GEV_ClearImageBufferEx(hHandle, 0);
}
uint32_t ZT_GEV_SetFastQuit(void* hHandle, uint32_t nSwitch) {
    return ZT_GEV_SetFastQuitEx(hHandle, 0, nSwitch);
}
uint32_t ZT_GEV_GetPayloadSize(void* hHandle, ZT_GEV_STREAM_PARAM* pParam, uint64_t* pPayloadSize,
                               uint32_t* pAlignment) {
    return ZT_GEV_GetPayloadSizeEx(hHandle, 0, pParam, pPayloadSize, pAlignment);
}
uint32_t ZT_GEV_RegisterBuffer(void* hHandle, void* pBuffer, uint64_t nLength) {
    // Without a value from the caller, the buffer is registered with a user value of 0.
    return ZT_GEV_RegisterBufferEx2(hHandle, 0, pBuffer, nLength, 0);
}
uint32_t ZT_GEV_RegisterBufferEx(void* hHandle, void* pBuffer, uint64_t nLength,
                                 uint64_t nUserValue) {
    return ZT_GEV_RegisterBufferEx2(hHandle, 0, pBuffer, nLength, nUserValue);
}
uint32_t ZT_GEV_UnRegisterBuffer(void* hHandle, void* pBuffer) {
    return ZT_GEV_UnRegisterBufferEx(hHandle, 0, pBuffer);
}

// Waits on channel 0 and has no Ex form. It takes no frame: that needs a GetImageBuffer or
// GetOneFrameTimeout call afterwards.
uint32_t ZT_GEV_WaitForImageReady(void* hHandle, uint32_t nTimeoutMs) {
    return WithStream(hHandle, 0,
                      [&](SdkDevice&, SdkStream& s) { return s.WaitForFrame(nTimeoutMs); });
}

uint32_t ZT_GEV_GetImageBufferWithoutWait(void* hHandle, void* pFrameOut, void* pFrameInfo) {
    // A timeout of 0 is what sets this form apart; lending and giving back work as for the waiting
    // one.
    return ZT_GEV_GetImageBufferEx(hHandle, 0, pFrameOut, pFrameInfo, 0);
}

// Copies a frame into the caller's memory and gives the stream's buffer back before returning, so
// the caller has nothing to free. GetFrame and FreeFrame must stay paired on each path that got a
// frame, or the stream would be short of a buffer.
uint32_t ZT_GEV_GetOneFrameTimeout(void* hHandle, void* pData, uint32_t nDataSize, void* pFrameInfo,
                                   uint32_t nTimeoutMs) {
    if (pData == nullptr || pFrameInfo == nullptr)
        return Devices().Find(hHandle) ? ZT_E_INVALID_PARAM : ZT_E_HANDLE;
    return WithStream(hHandle, 0, [&](SdkDevice&, SdkStream& s) {
        // The description goes into a local first, so the caller's pFrameInfo is written only when
        // the frame was copied too.
        ZT_GEV_FRAME_INFO rec;
        uint8_t* data = nullptr;
        uint32_t st = s.GetFrame(nTimeoutMs, &data, &rec);
        if (st != ZT_OK)
            return st;
        // With a frame of 2073600 bytes and room for 2000000, nothing is copied and this frame is
        // lost to the caller; a larger buffer helps from the next frame on.
        if (rec.nFrameLen > nDataSize) {
            // The frame is given back: the copy is the only form in which this entry hands it out.
            s.FreeFrame(data);
            return ZT_E_BUFFER_TOO_SMALL;
        }
        // The copy has to come before FreeFrame, after which the buffer belongs to the stream
        // again.
        std::memcpy(pData, data, rec.nFrameLen);
        rec.nChunkCount = 0;  // the table belongs to the lent buffer, which goes back now
        rec.pChunkList = nullptr;
        std::memcpy(pFrameInfo, &rec, sizeof rec);
        s.FreeFrame(data);
        return ZT_OK;
    });
}
