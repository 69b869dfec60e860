// Per-channel delivery of stream exception records: a bounded queue and a send thread of its
// own, so that transport threads and callers never wait for the caller's callback code.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "Tessaro/ZtFrameInfo.h"
#include "Tessaro/ZtStreamCallbacks.h"
#include "platform/ZtMutex.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

class CExceptionDispatch {
  public:
    static constexpr size_t kMaxQueued = 1000;

    // The last reference may be dropped from inside the callback (a close of the stream or the
    // device there): the send thread then frees the object once its loop has ended.
    static std::shared_ptr<CExceptionDispatch> Create(const std::string& strId,
                                                      const std::string& strSerialNumber);
    CExceptionDispatch(const std::string& strId, const std::string& strSerialNumber);
    ~CExceptionDispatch();
    CExceptionDispatch(const CExceptionDispatch&) = delete;
    CExceptionDispatch& operator=(const CExceptionDispatch&) = delete;

    // Null cancels: the send thread has ended and nothing is delivered once this returns.
    // A callback whose event or thread cannot be made is not stored (ZT_E_NO_RESOURCE).
    // Called from inside the callback while another thread cancels (and so waits for this
    // callback), the other cancel is taken as the later one: this call returns ZT_OK at once.
    uint32_t SetExceptionCallback(StreamExceptionCallBack pCallback, void* pUser);
    void Push(const ZT_TS_STREAM_EXCEPTION_INFO& stInfo);
    void Stop();
    bool HasCallback() const { return m_pCallback.load() != nullptr; }
    const std::string& GetSerialNumber() const { return m_strSerialNumber; }

    uint64_t GetReceivedCount() const { return m_nReceived.load(); }
    uint64_t GetDeliveredCount() const { return m_nDelivered.load(); }
    uint64_t GetDroppedCount() const { return m_nDropped.load(); }

  private:
    static void Release(CExceptionDispatch* pThis);
    static uint32_t ExceptionSendThread(void* pArg);
    void ExceptionSendThreadProc();
    bool EnterState();
    uint32_t SetExceptionCallbackLocked(StreamExceptionCallBack pCallback, void* pUser);
    void StopLocked();
    void JoinSendThreadLocked();

    std::atomic<bool> m_bStop{false};
    // Records are taken only while a send thread serves a callback; read under m_queueLock, so
    // that pushes never wait for m_stateLock, which a cancel holds while it joins the thread.
    std::atomic<bool> m_bAccepting{false};
    // Set by the send thread itself when the last reference went inside its callback.
    bool m_bFreeOnThreadEnd = false;
    CZTMutex m_stateLock;
    // True while a holder of m_stateLock waits for the send thread to end.
    std::atomic<bool> m_bJoining{false};
    CZTMutex m_queueLock;
    std::deque<ZT_TS_STREAM_EXCEPTION_INFO> m_records;
    std::atomic<StreamExceptionCallBack> m_pCallback{nullptr};
    std::atomic<void*> m_pUser{nullptr};
    ZT_HANDLE m_hSendThread = nullptr;
    std::atomic<uint32_t> m_nSendThreadId{0};
    ZT_HANDLE m_hTriggerExceptEvent = nullptr;  // made once, closed with the object
    std::atomic<uint64_t> m_nReceived{0};
    std::atomic<uint64_t> m_nDelivered{0};
    std::atomic<uint64_t> m_nDropped{0};
    std::string m_strId;
    std::string m_strSerialNumber;
};

}  // namespace nsTessaro
