// Transport settings and maintenance of the GenTL device through its producer: IP
// configuration, baud rate, firmware upgrade, the optimal packet size, stream statistics and
// feature files.
#include <cstring>

#include "Modules/Base/HostMtu.h"
#include "Modules/Device/GenTLDevice.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Tessaro/ZtDeviceApi.h"
#include "Tessaro/ZtErrorCode.h"
#include "Tessaro/ZtGigEApi.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
constexpr uint32_t kConfigBaudRate = 1;
constexpr int64_t kMaxPacketSize = 8164;
// Reported when the camera's packet size feature cannot be read.
constexpr int32_t kDefaultPacketSize = 1500;

// A producer without the entry: the operation is not supported.
uint32_t ProducerStatus(uint32_t nStatus) {
    // Other codes pass through unchanged, so the producer's own errors stay visible to the caller.
    return nStatus == ZT_E_NOT_LOADED ? ZT_E_NOT_SUPPORTED : nStatus;
}

// Expands to four int arguments, highest byte first, to fill one "%d.%d.%d.%d": 0xC0A80001 prints
// as 192.168.0.1. The argument is evaluated four times, so it must have no side effects.
#define ZT_IP_BYTES(v)                                                          \
    static_cast<int>(((v) >> 24) & 0xFF), static_cast<int>(((v) >> 16) & 0xFF), \
        static_cast<int>(((v) >> 8) & 0xFF), static_cast<int>((v)&0xFF)
}  // namespace

uint32_t CGenTLDevice::ForceIpEx(uint32_t nIp, uint32_t nSubnetMask, uint32_t nDefaultGateway) {
    // Starting from "not supported" lets a refused gateway take the same log and return path as a
    // producer error.
    uint32_t nStatus = ZT_E_NOT_SUPPORTED;
    // The producer's entry takes address and mask only; a gateway it would drop is refused
    // before anything changes, rather than reported as set.
    if (nDefaultGateway == 0) {
        // The camera is named by interface handle and device ID, both bound by Init, and not by
        // the handles an open creates.
        nStatus = ProducerStatus(CGenTLLibrary::GetInstance()->IFSetRemoteDeviceIP(
            m_nCtiIndex, m_hInterface, m_strDeviceID.c_str(), nIp, nSubnetMask));
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(),
               "IFSetRemoteDeviceIP failed! IP[%d.%d.%d.%d], SubNetMask[%d.%d.%d.%d], "
               "DefaultGateWay[%d.%d.%d.%d], Ret[0x%x]",
               ZT_IP_BYTES(nIp), ZT_IP_BYTES(nSubnetMask), ZT_IP_BYTES(nDefaultGateway), nStatus);
    }
    return nStatus;
}

uint32_t CGenTLDevice::SetIpConfig(uint32_t nType) {
    // Addressed like ForceIpEx, by interface and device ID. The type is passed on unchecked, and
    // the producer's status is the answer.
    const uint32_t nStatus = ProducerStatus(CGenTLLibrary::GetInstance()->IFSetRemoteDeviceIPConfig(
        m_nCtiIndex, m_hInterface, m_strDeviceID.c_str(), nType));
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "IFSetRemoteDeviceIPConfig failed! Type[%d], Ret[0x%x]",
               static_cast<int>(nType), nStatus);
    }
    return nStatus;
}

uint32_t CGenTLDevice::SetTransmissionType(ZT_TS_TRANSMISSION_TYPE_INFO* pInfo,
                                           uint32_t /*nChannel*/) {
    if (pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    // Type 0 succeeds without any call to the producer; other types are refused. The channel
    // number plays no part.
    return pInfo->nTransmissionType == 0 ? ZT_OK : ZT_E_NOT_SUPPORTED;
}

uint32_t CGenTLDevice::SetDeviceBaudrate(uint32_t nBaudrate) {
    // Works on the port handle that ConnectProducer stores, so the device has to be open.
    const uint32_t nStatus = ProducerStatus(CGenTLLibrary::GetInstance()->GCSetConfigIntValue(
        m_nCtiIndex, m_hPort.load(), kConfigBaudRate, nBaudrate));
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "SetDeviceBaudrate failed! nBaudrate[%d], Ret[0x%x]",
               static_cast<int>(nBaudrate), nStatus);
    }
    return nStatus;
}

// Needs the port handle of an open device. Neither this method nor GetUpgradeProcess takes the
// device lock, so that lock does not keep one thread from polling the progress while another is
// still in here.
uint32_t CGenTLDevice::LocalUpgrade(const char* pFilePath) {
    if (pFilePath == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const uint32_t nStatus = ProducerStatus(
        CGenTLLibrary::GetInstance()->GCLoadUpgradeFile(m_nCtiIndex, m_hPort.load(), pFilePath));
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "LocalUpgrade failed! Ret[0x%x]", nStatus);
    } else {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "LocalUpgrade success!");
    }
    return nStatus;
}

uint32_t CGenTLDevice::GetUpgradeProcess(uint32_t* pProgress) {
    if (pProgress == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    // A failure is returned without a log line, so repeated polling does not fill the log.
    return ProducerStatus(
        CGenTLLibrary::GetInstance()->GCGetUpgradeProcess(m_nCtiIndex, m_hPort.load(), pProgress));
}

uint32_t CGenTLDevice::GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST* pRequest) {
    if (pRequest == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    if (pRequest->nType != ZT_MATCH_TYPE_NET_DETECT) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Current device not support GetAllMatchInfo Type[%d]",
               static_cast<int>(pRequest->nType));
        return ZT_E_NOT_SUPPORTED;
    }
    // The size is a minimum: a larger buffer is accepted, a smaller one is refused before the
    // cast, since the statistics are written as a whole structure.
    if (pRequest->pInfo == nullptr || pRequest->nInfoSize < sizeof(ZT_TS_NET_DETECT_INFO)) {
        return ZT_E_INVALID_PARAM;
    }
    return m_streamGrab.GetTransferInfo(static_cast<ZT_TS_NET_DETECT_INFO*>(pRequest->pInfo));
}

uint32_t CGenTLDevice::GetAllMatchInfoEx(ZT_TS_MATCH_INFO_REQUEST* pRequest, uint32_t nChannel) {
    return nChannel != 0 ? ZT_E_INVALID_PARAM : GetAllMatchInfo(pRequest);
}

uint32_t CGenTLDevice::GetOptimalPacketSize(int32_t* pSize, uint32_t nChannel) {
    // Another channel gives "not supported" here, while GetAllMatchInfoEx answers "invalid
    // parameter" for the same case.
    if (nChannel != 0) {
        return ZT_E_NOT_SUPPORTED;
    }
    return GetOptimalPacketSize(pSize);
}

// Calculates a size without setting it; SetPacketSize does the writing. If the camera's feature
// cannot be read, the call still succeeds and reports 1500.
uint32_t CGenTLDevice::GetOptimalPacketSize(int32_t* pSize) {
    if (pSize == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const uint32_t nType = GetTLayerType();
    if (nType != ZT_TLAYER_FG_GIGE && nType != ZT_TLAYER_GIGE) {
        return ZT_E_NOT_SUPPORTED;
    }
    int32_t nSize = kDefaultPacketSize;
    ZT_TS_INT_VALUE_EX stValue;
    std::memset(&stValue, 0, sizeof(stValue));
    // A caller-named device has no filled m_stDeviceInfo, hence no host interface to ask, and 0 is
    // passed as its MTU. Otherwise the smallest limit decides: with a feature range of 220 to 9000
    // in steps of 4 and an MTU of 9000, the 8164 cap gives the result.
    if (m_state.m_genICam.GetIntValueEx("GevSCPSPacketSize", &stValue) == ZT_OK) {
        // A packet larger than the host interface carries would never arrive whole.
        const uint32_t nMtu =
            m_bCreatedByGenTL
                ? 0
                : HostInterfaceMtu(m_state.m_stDeviceInfo.SpecialInfo.stGigEInfo.nNetExport);
        nSize = static_cast<int32_t>(FitPacketSize(stValue.nMinValue, stValue.nMaxValue,
                                                   stValue.nIncrement, kMaxPacketSize, nMtu));
    }
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Optimal Packet Size[%d]", nSize);
    *pSize = nSize;
    return ZT_OK;
}

// Runs during the open, ahead of the stream, so that the channel opens with the size already set.
// Nothing is returned: a camera that refuses the value gets a warning in the log and the open goes
// on with the size it had.
void CGenTLDevice::SetPacketSize() {
    const uint32_t nType = GetTLayerType();
    if (nType != ZT_TLAYER_FG_GIGE && nType != ZT_TLAYER_GIGE) {
        return;
    }
    int32_t nSize = 0;
    if (GetOptimalPacketSize(&nSize) != ZT_OK) {
        return;
    }
    const uint32_t nStatus = m_state.m_genICam.SetIntValue("GevSCPSPacketSize", nSize);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, m_state.Tag(),
               "Set GevSCPSPacketSize failed! Ret[0x%x], PackageSize[%d]", nStatus, nSize);
    }
}

// Call with the device lock held; otherwise an open, a close or a multi-channel start could change
// the answer before the caller acts on it. The handle is tested besides the opened flag because
// ConnectProducer stores it earlier than the flag is set.
bool CGenTLDevice::FeatureFilesAllowed() {
    if (m_hDevice.load() != nullptr && !m_streamGrab.IsGrabbing() && m_state.m_bOpened.load()) {
        return true;
    }
    ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "function call order error Ret[0x%x]", ZT_E_BAD_STATE);
    return false;
}

uint32_t CGenTLDevice::FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* pErrorList) {
    if (pFileName == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    // Held until the file is loaded, not just for the check, so the device cannot be closed under
    // the node map.
    ScopedLock guard(&m_state.m_deviceLock);
    return FeatureFilesAllowed() ? m_state.m_genICam.FeatureLoad(pFileName, pErrorList)
                                 : ZT_E_BAD_STATE;
}

uint32_t CGenTLDevice::FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* pNodeList) {
    if (pFileName == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    // Same rule as in FeatureLoad: the check and the whole save run under one lock.
    ScopedLock guard(&m_state.m_deviceLock);
    return FeatureFilesAllowed() ? m_state.m_genICam.FeatureSave(pFileName, pNodeList)
                                 : ZT_E_BAD_STATE;
}

}  // namespace nsTessaro
