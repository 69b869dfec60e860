// Stream-channel operations of the GigE Vision camera on the network side: transmission type,
// the best packet size, transfer statistics, and the firmware upgrade over an upgrade-only
// open. Locks: the device lock around the engine update and the upgrade open; the node map's
// selector lock across the packet-size sequence of a channel.
#include <cstring>

#include "Modules/Device/GigEDevice.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/Stream/StreamGrab.h"
#include "Tessaro/ZtDeviceApi.h"
#include "Tessaro/ZtErrorCode.h"
#include "Tessaro/ZtGigEApi.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// Index 0 is the most significant byte: for 0x01020304 the shifts 24, 16, 8 and 0 give 1, 2, 3 and
// 4. The index must stay within 0..3, since 4 would make the shift negative. The result is an int
// to match %d in the log text.
inline int Octet(uint32_t nIp, int nIndex) {
    return static_cast<int>((nIp >> (24 - 8 * nIndex)) & 0xFF);
}

// The library answers a size, or a status with the top bit set; no size at all is no success.
uint32_t PacketSizeStatus(int32_t nSize) {
    // A status with the top bit set is negative as int32_t. A size of 1500 gives ZT_OK, while
    // -2147483393 is handed back as the status 0x800000FF.
    if (nSize >= 1)
        return ZT_OK;
    return nSize == 0 ? ZT_E_UNKNOWN : static_cast<uint32_t>(nSize);
}

// The packet-size limits of the camera's description; 0 where it has none.
void ReadPacketSizeLimits(CGenICam& genICam, ZT_TS_INT_VALUE_EX* pLimits) {
    // Cleared before the call and again after a failed one, so that a partly filled structure
    // cannot pass for limits. The failure is not reported; the caller goes on with zeros.
    std::memset(pLimits, 0, sizeof(*pLimits));
    if (genICam.GetIntValueEx("GevSCPSPacketSize", pLimits) != ZT_OK) {
        std::memset(pLimits, 0, sizeof(*pLimits));
    }
}
}  // namespace

// Sets the type in the library first and only then in the camera object and the channel's engine,
// so a refusal leaves both of those unchanged. Neither an open camera nor an idle channel is
// required, only a handle.
uint32_t CGigEDevice::SetTransmissionType(ZT_TS_TRANSMISSION_TYPE_INFO* pInfo, uint32_t nChannel) {
    void* hHandle = m_hGevHandle.load();
    if (pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    if (hHandle == nullptr) {
        return ZT_E_BAD_STATE;
    }
    const uint32_t nStatus = ZT_GEV_SetTransmissionTypeEx(
        hHandle, nChannel, pInfo->nTransmissionType, pInfo->nDestIp, pInfo->nDestPort);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "TransmissionType[0x%x], Ret[0x%x]",
               pInfo->nTransmissionType, nStatus);
        return nStatus;
    }
    // One value for the whole camera: a call for any channel overwrites it, and the last one wins.
    m_nTransmissionType.store(pInfo->nTransmissionType);
    {
        // The inner block ends the lock before the log call. A channel without an engine is no
        // error; the step is skipped and the call still succeeds.
        ScopedLock guard(&m_state.m_deviceLock);
        if (CStreamGrab* pGrab = GetChannelGrab(nChannel)) {
            pGrab->SetTransmissionType(pInfo->nTransmissionType);
        }
    }
    const uint32_t nIp = pInfo->nDestIp;
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(),
           "Set Transmission Type success! TransmissionType[0x%x] DestIp[%d.%d.%d.%d] DestPort[%d]",
           pInfo->nTransmissionType, Octet(nIp, 0), Octet(nIp, 1), Octet(nIp, 2), Octet(nIp, 3),
           static_cast<int>(pInfo->nDestPort));
    return ZT_OK;
}

// The form without a channel: it tests channel 0 for grabbing and reads the limits without
// touching the stream channel selector. *pSize receives the raw answer even when that is an error
// status, so callers must check the return value before using it.
uint32_t CGigEDevice::GetOptimalPacketSize(int32_t* pSize) {
    void* hHandle = m_hGevHandle.load();
    if (pSize == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    if (hHandle == nullptr || IsChannelGrabbing(0) || !m_state.m_bOpened.load()) {
        return ZT_E_BAD_STATE;
    }
    ZT_TS_INT_VALUE_EX stLimits;
    ReadPacketSizeLimits(m_state.m_genICam, &stLimits);
    // The library takes maximum, increment, minimum in this order, not minimum first.
    const int32_t nSize = ZT_GEV_GetOptimalPacketSize(hHandle, stLimits.nMaxValue,
                                                      stLimits.nIncrement, stLimits.nMinValue);
    *pSize = nSize;
    return PacketSizeStatus(nSize);
}

// Asks for one channel. The size limits depend on the node map's channel selector, so the selector
// is read, switched if needed and put back, all under the node map's lock. State and pointer are
// tested before the lock is taken.
uint32_t CGigEDevice::GetOptimalPacketSize(int32_t* pSize, uint32_t nChannel) {
    void* hHandle = m_hGevHandle.load();
    if (pSize == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    if (hHandle == nullptr || IsChannelGrabbing(nChannel) || !m_state.m_bOpened.load()) {
        return ZT_E_BAD_STATE;
    }
    CGenICam& genICam = m_state.m_genICam;
    // No other selector-dependent access may run between the selector's write and restore.
    genICam.Lock();
    ZT_TS_INT_VALUE_EX stSelector;
    std::memset(&stSelector, 0, sizeof(stSelector));
    uint32_t nStatus = genICam.GetIntValueEx("GevStreamChannelSelector", &stSelector);
    // The lock is released by hand, so each early return from here on needs its own Unlock.
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(),
               "GetIntValue failed! Node[\"GevStreamChannelSelector\"], Value[%u], Ret[%d]",
               nChannel, static_cast<int>(nStatus));
        genICam.Unlock();
        return nStatus;
    }
    // With the selector already on the wanted channel there is neither a write nor a restore. With
    // selector 0 and channel 2, the selector goes to 2 here and back to 0 at the end.
    const bool bSwitched = stSelector.nValue != static_cast<int64_t>(nChannel);
    if (bSwitched) {
        nStatus = genICam.SetIntValue("GevStreamChannelSelector", nChannel);
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, m_state.Tag(),
                   "SetIntValue failed! Node[\"GevStreamChannelSelector\"], Value[%u], Ret[%d]",
                   nChannel, static_cast<int>(nStatus));
            genICam.Unlock();
            return nStatus;
        }
    }
    ZT_TS_INT_VALUE_EX stLimits;
    // Must come after the selector write; read earlier, the limits would be those of the
    // previously selected channel.
    ReadPacketSizeLimits(genICam, &stLimits);
    const int32_t nSize = ZT_GEV_GetOptimalPacketSizeEx(hHandle, nChannel, stLimits.nMaxValue,
                                                        stLimits.nIncrement, stLimits.nMinValue);
    *pSize = nSize;
    // The status of the restore is dropped: the result speaks only of the packet size.
    if (bSwitched) {
        genICam.SetIntValue("GevStreamChannelSelector", stSelector.nValue);
    }
    genICam.Unlock();
    return PacketSizeStatus(nSize);
}

// Translates the library's transfer statistics into the caller's network structure. The channel is
// not required to be grabbing, unlike in GetNetTransInfo.
uint32_t CGigEDevice::GetAllMatchInfoEx(ZT_TS_MATCH_INFO_REQUEST* pRequest, uint32_t nChannel) {
    // A count of 2 accepts channels 0 and 1. A count of 0 still accepts channel 0.
    if (nChannel >= m_nChannelCount.load() && !(nChannel == 0 && m_nChannelCount.load() == 0)) {
        return ZT_E_INVALID_PARAM;
    }
    if (pRequest == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), " Input param is null  return[0x%x]",
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    if (pRequest->nType != ZT_MATCH_TYPE_NET_DETECT) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), " nType is not ZT_MATCH_TYPE_NET_DETECT  return[0x%x]",
               ZT_E_NOT_SUPPORTED);
        return ZT_E_NOT_SUPPORTED;
    }
    // A larger buffer is accepted, but only sizeof(ZT_TS_NET_DETECT_INFO) bytes of it are written.
    if (pRequest->pInfo == nullptr || pRequest->nInfoSize < sizeof(ZT_TS_NET_DETECT_INFO)) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), " nInfoSize invalid");
        return ZT_E_INVALID_PARAM;
    }
    void* hHandle = m_hGevHandle.load();
    if (hHandle == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get All Match error, hDevHandle is null.");
        return ZT_E_BAD_STATE;
    }
    ZT_GEV_TRANSFER_STATISTICS stStats;
    std::memset(&stStats, 0, sizeof(stStats));
    const uint32_t nStatus = ZT_GEV_GetNetTransInfoEx(hHandle, nChannel, &stStats);
    if (nStatus == ZT_OK) {
        // Built in a cleared local and copied whole, so fields not set here reach the caller as 0.
        // After a failed library call the caller's buffer is not touched.
        ZT_TS_NET_DETECT_INFO stInfo;
        std::memset(&stInfo, 0, sizeof(stInfo));
        stInfo.nReceiveDataSize = stStats.nReceivedBytes;
        stInfo.nLostPacketCount = stStats.nLostPackets;
        stInfo.nLostFrameCount = stStats.nLostFrames;
        stInfo.nNetRecvFrameCount = stStats.nDeliveredFrames;
        stInfo.nRequestResendPacketCount = stStats.nRequestedResendPackets;
        stInfo.nResendPacketCount = stStats.nResentPackets;
        std::memcpy(pRequest->pInfo, &stInfo, sizeof(stInfo));
    }
    return nStatus;
}

// Answers only during a grab. The fields are written whatever the status, from a structure cleared
// beforehand, so the return value decides whether they mean anything. Lost packets are not part of
// this form; GetAllMatchInfoEx delivers them.
uint32_t CGigEDevice::GetNetTransInfo(ZT_TS_NET_TRANSFER_INFO* pInfo, uint32_t nChannel) {
    void* hHandle = m_hGevHandle.load();
    if (pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    if (hHandle == nullptr || !IsChannelGrabbing(nChannel)) {
        return ZT_E_BAD_STATE;
    }
    ZT_GEV_TRANSFER_STATISTICS stStats;
    std::memset(&stStats, 0, sizeof(stStats));
    const uint32_t nStatus = ZT_GEV_GetNetTransInfoEx(hHandle, nChannel, &stStats);
    pInfo->nReceiveDataSize = stStats.nReceivedBytes;
    pInfo->nLostFrameCount = stStats.nLostFrames;
    pInfo->nNetRecvFrameCount = stStats.nDeliveredFrames;
    pInfo->nRequestResendPacketCount = stStats.nRequestedResendPackets;
    pInfo->nResendPacketCount = stStats.nResentPackets;
    return nStatus;
}

// The flag is set last: code that tests m_bOpened without the lock sees an open camera only after
// the port has its handle. A failed open changes neither port nor flag.
uint32_t CGigEDevice::OpenDeviceForUpgrade(uint32_t nAccessMode, uint16_t nSwitchoverKey) {
    ScopedLock guard(&m_state.m_deviceLock);
    const uint32_t nStatus = OpenGevHandle(nAccessMode, nSwitchoverKey);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "open gige device fail. nRet[0x%x]", nStatus);
        return nStatus;
    }
    m_port.SetHandle(m_hGevHandle.load());
    m_state.m_bOpened.store(true);  // no description, no streams, no events: the close ends it
    return ZT_OK;
}

// Passes the file path to the library once IsBusy lets it through. The device lock is not held
// here around the library call, so a long upgrade does not keep it.
uint32_t CGigEDevice::LocalUpgrade(const char* pFilePath) {
    if (pFilePath == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "FilePathName[null], Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    if (IsBusy()) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "FilePathName[%s], Ret[0x%x]", pFilePath,
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    return ZT_GEV_LocalUpgrade(m_hGevHandle.load(), pFilePath);
}

// Passes the same IsBusy test as LocalUpgrade. The progress is written by the library, so
// *pProgress stays unchanged when a test fails here.
uint32_t CGigEDevice::GetUpgradeProcess(uint32_t* pProgress) {
    if (pProgress == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Parmeter null Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    if (IsBusy()) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "function call order error Ret[0x%x]", ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    return ZT_GEV_GetUpgradeProcess(m_hGevHandle.load(), pProgress);
}

}  // namespace nsTessaro
