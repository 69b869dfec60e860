/*
 * Watches a GenTL device from a background thread and reports when it stops answering. Start picks
 * a readable node and launches the thread, whose loop reads that node at a fixed period. A good
 * read marks the device connected and refills the retry count; once consecutive failures use it
 * up, the shared flag turns false, a connection-lost exception is posted and the loop ends. The
 * pointers given to Start are used by the thread, so their targets must live until Stop has
 * returned.
 */
#include "Modules/Device/GenTLHeartbeat.h"

#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/Event/GenTLDeviceEvent.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Tessaro/ZtDeviceInfo.h"
#include "Tessaro/ZtErrorCode.h"
#include "Tessaro/ZtFrameInfo.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// Tried in this order; the first readable one is the probe.
constexpr const char* kProbeNodes[] = {"DeviceUptime", "ResultingFrameRate", "ExposureTime",
                                       "RegBatchReadAddr", "RegBaseAddr"};
constexpr uint32_t kAccessReadOnly = 3;
constexpr uint32_t kAccessReadWrite = 4;
// GenApi interface types of the readable probes.
constexpr uint32_t kTypeInteger = 2;
constexpr uint32_t kTypeBoolean = 3;
constexpr uint32_t kTypeFloat = 5;
constexpr uint32_t kTypeString = 6;
constexpr uint32_t kTypeEnumeration = 9;
}  // namespace

// A third of the device's timeout leaves room for about three probes within it: 10000 ms gives
// 3333 ms, unless the minimum is higher. The comparison is made on the signed value, so a zero or
// negative timeout yields the minimum instead of a huge unsigned period.
uint32_t CGenTLHeartbeat::PeriodFromTimeout(int64_t nTimeoutMs) {
    const int64_t nPeriod = nTimeoutMs / 3;
    return nPeriod <= kMinPeriodMs ? kMinPeriodMs : static_cast<uint32_t>(nPeriod);
}

// Needs m_pGenICam to be set. A node that is missing or not readable is passed over, and m_strNode
// changes only on success.
uint32_t CGenTLHeartbeat::GetHeartBeatNodeAccessMode() {
    for (const char* pNode : kProbeNodes) {
        uint32_t nMode = 0;
        if (m_pGenICam->XML_GetNodeAccessMode(pNode, &nMode) == ZT_OK &&
            (nMode == kAccessReadOnly || nMode == kAccessReadWrite)) {
            m_strNode = pNode;
            return ZT_OK;
        }
    }
    return ZT_E_NOT_SUPPORTED;
}

// Does nothing when a thread handle is still held or a pointer is null. Every failure leaves
// m_hThread null, so Start can be tried again and Stop has nothing to do.
void CGenTLHeartbeat::Start(const std::string& strTag, CGenICam* pGenICam, uint32_t nTLayerType,
                            std::atomic<bool>* pConnected, CGenTLDeviceEvent* pEvent) {
    if (m_hThread != nullptr || pGenICam == nullptr || pConnected == nullptr || pEvent == nullptr) {
        return;
    }
    m_strTag = strTag;
    m_pGenICam = pGenICam;
    m_nTLayerType = nTLayerType;
    m_pConnected = pConnected;
    m_pEvent = pEvent;
    if (GetHeartBeatNodeAccessMode() != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, m_strTag.c_str(),
               "GetHeartBeatNodeAccessMode failed, GenTLHeartBeatThread not start!");
        return;
    }
    // Cleared before the thread exists, because the loop tests it before its first probe.
    m_bStop.store(false);
    // Created before the thread, which waits on it between probes.
    m_hWakeEvent = ZT_CreateEvent(0, 0);
    if (m_hWakeEvent == nullptr) {
        ZT_LOG(ZT_LOG_WARNING, m_strTag.c_str(),
               "ZT_CreateEvent failed, GenTLHeartBeatThread not start!");
        return;
    }
    const int32_t nLevel = ZT_THREAD_TIME_CRITICAL;
    m_hThread = ZT_CreateThread(&nLevel, &CGenTLHeartbeat::GenTLHeartBeatThread, this);
    if (m_hThread == nullptr) {
        // No thread will ever wait on it: the event goes now.
        ZT_CloseHandle(m_hWakeEvent);
        m_hWakeEvent = nullptr;
        ZT_LOG(ZT_LOG_ERROR, m_strTag.c_str(),
               "ZT_CreateThread failed, GenTLHeartBeatThread not start!");
        return;
    }
    ZT_LOG(ZT_LOG_INFO, m_strTag.c_str(), "GenTLHeartBeatThread start success!");
}

// Also needed after the loop has ended by itself: the handle stays set until here, and Start
// refuses to run while it is. It must not be called on the heartbeat thread, which would then wait
// for itself.
void CGenTLHeartbeat::Stop() {
    if (m_hThread == nullptr) {
        return;
    }
    // The flag is raised before the event, so the woken thread finds it set and leaves instead of
    // probing again.
    m_bStop.store(true);
    ZT_SetEvent(m_hWakeEvent);
    // The thread must have ended before the handles go, as it may still be waiting on the event.
    ZT_WaitForInfinite(m_hThread);
    ZT_CloseHandle(m_hThread);
    ZT_CloseHandle(m_hWakeEvent);
    m_hThread = nullptr;
    m_hWakeEvent = nullptr;
    m_bStop.store(false);
}

uint32_t CGenTLHeartbeat::GenTLHeartBeatThread(void* pArg) {
    auto* pThis = static_cast<CGenTLHeartbeat*>(pArg);
    const unsigned long nThreadId = ZT_GetCurrentThreadId();
    ZT_LOG(ZT_LOG_INFO, pThis->m_strTag.c_str(), "GenTLHeartBeatThread Start, ThreadId[%lu]",
           nThreadId);
    pThis->GenTLHeartBeatProcess();
    ZT_LOG(ZT_LOG_INFO, pThis->m_strTag.c_str(), "GenTLHeartBeatThread End, ThreadId[%lu]",
           nThreadId);
    return 0;
}

// Only the status counts; the value read is dropped. pSupported tells a node type that cannot be
// probed from a read that failed, as only the latter uses up a retry.
uint32_t CGenTLHeartbeat::ReadProbe(uint32_t nInterfaceType, bool* pSupported) {
    const char* pNode = m_strNode.c_str();
    *pSupported = true;
    switch (nInterfaceType) {
        case kTypeInteger: {
            // Past the cache: a cached value would hide a camera that stopped answering.
            ZT_TS_INT_VALUE_EX stValue;
            std::memset(&stValue, 0, sizeof(stValue));
            return m_pGenICam->GetIntValueEx2(pNode, &stValue, true);
        }
        case kTypeBoolean: {
            bool bValue = false;
            return m_pGenICam->GetBoolValue(pNode, &bValue);
        }
        case kTypeFloat: {
            ZT_TS_FLOAT_VALUE stValue;
            std::memset(&stValue, 0, sizeof(stValue));
            return m_pGenICam->GetFloatValue(pNode, &stValue, true);
        }
        case kTypeString: {
            ZT_TS_STRING_VALUE stValue;
            std::memset(&stValue, 0, sizeof(stValue));
            return m_pGenICam->GetStringValue(pNode, &stValue);
        }
        case kTypeEnumeration: {
            ZT_TS_ENUM_VALUE stValue;
            std::memset(&stValue, 0, sizeof(stValue));
            return m_pGenICam->GetEnumValue(pNode, &stValue, false);
        }
        default:
            *pSupported = false;
            return ZT_E_NOT_SUPPORTED;
    }
}

void CGenTLHeartbeat::GenTLHeartBeatProcess() {
    const char* pTag = m_strTag.c_str();
    ZT_LOG(ZT_LOG_INFO, pTag, "HeartBeat thread start");
    uint32_t nPeriod = kDefaultPeriodMs;
    uint32_t nRetries = kRetryTimes;
    // Only these two layers are asked for a timeout; the others, and a failed read, keep the
    // default period.
    if (m_nTLayerType == ZT_TLAYER_FG_GIGE || m_nTLayerType == ZT_TLAYER_GIGE) {
        ZT_TS_INT_VALUE_EX stTimeout;
        std::memset(&stTimeout, 0, sizeof(stTimeout));
        if (m_pGenICam->GetIntValueEx("GevHeartbeatTimeout", &stTimeout) == ZT_OK) {
            nPeriod = PeriodFromTimeout(stTimeout.nValue);
        }
    }
    ZT_LOG(ZT_LOG_INFO, pTag, "nHeartBeatTimeout[%d], HeartBeatNode[%s]", static_cast<int>(nPeriod),
           m_strNode.c_str());
    uint32_t nType = 0;
    // The type is looked up once, before the loop. If that fails, the thread ends without changing
    // the connected flag.
    const uint32_t nTypeStatus = m_pGenICam->XML_GetNodeInterfaceType(m_strNode.c_str(), &nType);
    if (nTypeStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag,
               "XML_GetNodeInterfaceType failed, GenTLHeartBeatProcess exit! Node[%s], Ret[0x%x]",
               m_strNode.c_str(), nTypeStatus);
        return;
    }
    for (;;) {
        if (m_bStop.load()) {
            ZT_LOG(ZT_LOG_INFO, pTag, "HeartBeat thread exit");
            return;
        }
        const double dStart = GetHighResTimeMs();
        bool bSupported = true;
        const uint32_t nStatus = ReadProbe(nType, &bSupported);
        // Ends the monitoring but does not report a loss: the connected flag and the event stay
        // untouched.
        if (!bSupported) {
            ZT_LOG(ZT_LOG_ERROR, pTag, "Heartbeat Node Type not support! Node[%s], NodeType[%d]",
                   m_strNode.c_str(), static_cast<int>(nType));
            return;
        }
        const double dEnd = GetHighResTimeMs();
        if (nStatus == ZT_OK) {
            m_pConnected->store(true);
            // Only failures in a row count: with three retries, two failures, a success and
            // another failure leave two.
            nRetries = kRetryTimes;
        } else if (!m_bStop.load()) {  // a read cut short by the close is no loss
            --nRetries;
            ZT_LOG(ZT_LOG_WARNING, pTag, "HeartBeat Exception, RetryTimes[%d]",
                   static_cast<int>(nRetries));
            if (nRetries == 0) {
                // Lowered before the exception is posted, so a handler that checks the flag
                // already sees the loss.
                m_pConnected->store(false);
                m_pEvent->PostExceptionCallback(ZT_DEVICE_EXCEPTION_CONNECTION_LOST);
                ZT_LOG(ZT_LOG_WARNING, pTag,
                       "HeartBeat Exception, RetryTimes[%d], HeartBeat thread exit",
                       static_cast<int>(nRetries));
                ZT_LOG(ZT_LOG_INFO, pTag, "HeartBeat thread exit");
                return;
            }
        }
        const double dElapsed = dEnd - dStart;
        const uint32_t nElapsed = dElapsed > 0 ? static_cast<uint32_t>(dElapsed) : 0;
        // The probe's own time is taken off the wait to keep the period steady: with 1000 ms, a
        // 200 ms probe leaves 800, and a 1500 ms probe waits 1 ms, as the unsigned subtraction
        // would wrap. Stop's event cuts the wait short.
        ZT_WaitForSingleObject(m_hWakeEvent, nElapsed > nPeriod ? 1 : nPeriod - nElapsed);
    }
}

}  // namespace nsTessaro
