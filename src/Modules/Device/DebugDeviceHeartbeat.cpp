// The debug device's heartbeat: once a second the shared table must still show the owner
// holding the camera this device claimed. The fourth failure in a row is the owner's loss.
#include <chrono>

#include "Modules/Base/Common.h"
#include "Modules/Device/DebugDevice.h"
#include "Tessaro/ZtEventApi.h"
#include "log/ZtLog.h"

namespace nsTessaro {

void CDebugDevice::StartHeartbeat() {
    {
        std::lock_guard<std::mutex> lock(m_beatLock);
        // Cleared before the thread exists; a value left by an earlier stop would end the new
        // thread at its first wait.
        m_bBeatStop = false;
    }
    const int32_t nLevel = ZT_THREAD_NORMAL;
    m_hHeartbeat = ZT_CreateThread(&nLevel, &CDebugDevice::HeartbeatEntry, this);
    if (m_hHeartbeat == nullptr)
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(),
               "ZT_CreateThread failed, GenTLHeartBeatThread not start!");
    else
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "GenTLHeartBeatThread start success!");
}

// Can be called repeatedly or without a running thread: the handle is null then and nothing is
// joined. The lock is released before the join, because the thread needs it to leave its wait.
void CDebugDevice::StopHeartbeat() {
    {
        std::lock_guard<std::mutex> lock(m_beatLock);
        m_bBeatStop = true;
    }
    m_beatWake.notify_all();
    if (m_hHeartbeat != nullptr) {
        ZT_WaitForInfinite(m_hHeartbeat);
        ZT_CloseHandle(m_hHeartbeat);
        m_hHeartbeat = nullptr;
    }
}

uint32_t CDebugDevice::HeartbeatEntry(void* pArg) {
    auto* pSelf = static_cast<CDebugDevice*>(pArg);
    ZT_LOG(ZT_LOG_INFO, pSelf->m_state.Tag(), "HeartBeatThread Start, ThreadId[%lu]",
           static_cast<unsigned long>(ZT_GetCurrentThreadId()));
    pSelf->HeartBeatProcess();
    ZT_LOG(ZT_LOG_INFO, pSelf->m_state.Tag(), "HeartBeatThread End, ThreadId[%lu]",
           static_cast<unsigned long>(ZT_GetCurrentThreadId()));
    return 0;
}

void CDebugDevice::HeartBeatProcess() {
    const char* pTag = m_state.Tag();
    ZT_LOG(ZT_LOG_INFO, pTag, "HeartBeat thread start");
    int nRetries = kHeartbeatRetries;
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        // With 3 retries, failures one to three lower the count to 2, 1 and 0, and the fourth
        // finds 0 and ends the loop. One success in between restores all 3.
        if (m_registry.ExistOwner(m_state.m_strSerialNumber.c_str())) {
            nRetries = kHeartbeatRetries;
        } else {
            ZT_LOG(ZT_LOG_WARNING, pTag, "HeartBeat Exception, RetryTimes[%d]", nRetries);
            if (nRetries == 0)
                break;
            --nRetries;
        }
        // The time spent on the check counts towards the period: a 30 ms check leaves 970 ms, and
        // one of 1200 ms would give -200, raised to 1 below.
        auto wait =
            std::chrono::milliseconds(kHeartbeatMs) - (std::chrono::steady_clock::now() - start);
        if (wait < std::chrono::milliseconds(1))
            wait = std::chrono::milliseconds(1);
        std::unique_lock<std::mutex> lock(m_beatLock);
        // The predicate also catches a stop set before the wait began, so that notification cannot
        // be lost.
        if (m_beatWake.wait_for(lock, wait, [&] { return m_bBeatStop; })) {
            ZT_LOG(ZT_LOG_INFO, pTag, "HeartBeat thread exit");
            return;
        }
    }
    // Set before the exception is posted, so a callback asking IsOwnerLost already gets true.
    // m_beatLock is not held here.
    m_bOwnerLost.store(true);
    m_event.PostException(ZT_DEVICE_EXCEPTION_CONNECTION_LOST);
    ZT_LOG(ZT_LOG_WARNING, pTag, "HeartBeat Exception, RetryTimes[%d], HeartBeat thread exit", -1);
}

}  // namespace nsTessaro
