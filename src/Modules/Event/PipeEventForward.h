// The owner's end of the event pipe: the camera events a debug tool asked for, queued as the
// transport delivers them and sent to the tool's event pipe in batches from a thread of its own.
//
// Ownership: owns its pipe end (connected by Start, closed by Stop or the next Start after a
// break), its send thread and its batch buffer (allocated once per thread start). A member of
// the GigE event object, which calls Start/Stop/records from the request pipe's thread and
// PushbackToDataList from the transport's event thread.
// Locks: m_controlLock serialises Start and Stop (it joins the thread, which takes no lock of
// this object but the two below). m_recordLock guards the forward records, m_queueLock the
// queue; both are leaves and neither is held during a pipe write. Counters are atomic.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "BasicComponent/Tools/EventSelectorList.h"
#include "Modules/Event/EventForwardSink.h"
#include "Modules/Pipe/PipeTransport.h"
#include "Tessaro/ZtFrameInfo.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

class CPipeEventForward final : public IEventForwardSink {
  public:
    static constexpr uint32_t kMaxQueued = 40000;
    static constexpr uint32_t kBatchWaitMs = 100;

    CPipeEventForward() = default;
    ~CPipeEventForward();
    CPipeEventForward(const CPipeEventForward&) = delete;
    CPipeEventForward& operator=(const CPipeEventForward&) = delete;

    // Connects to the event pipe of the tool named by the owner id ("Model(Serial)") and starts
    // sending; 0 when started already. nToolPid non-zero: the pipe's server must be that
    // process (the tool that holds the request pipe), else ZT_E_ACCESS_DENIED.
    uint32_t Start(const std::string& strOwnerId, uint32_t nToolPid);
    // Stops sending, disconnects, forgets records and queue. Always 0.
    uint32_t Stop();
    bool IsStarted() const { return m_bStarted.load(); }

    uint32_t AddRegisterEventRecord(const EventSelectorEntry& entry);
    // ZT_E_INVALID_PARAM when no record of that id exists.
    uint32_t RemoveRegisterEventRecord(uint16_t nEventId);
    uint32_t GetRegisterEventRecordNum();

    // Every event the transport delivers; kept only while sending.
    void PushbackToDataList(const ZT_TS_EVENT_INFO& stInfo);

    // IEventForwardSink
    void Push(const ZT_TS_EVENT_INFO& stInfo) override { PushbackToDataList(stInfo); }
    bool HasRecords() override { return GetRegisterEventRecordNum() != 0; }

    uint64_t ReceivedCount() const { return m_nRecv.load(); }
    uint64_t ForwardedCount() const { return m_nForward.load(); }
    uint64_t DroppedCount() const { return m_nDrop.load(); }

  private:
    static uint32_t ThreadEntry(void* pArg);
    void SendLoop();
    // One batch of nCount entries already in the buffer: 0, 1 time-out, -1 broken.
    int32_t PipeSendEventInfo(uint8_t* pBuffer, uint32_t nCount);
    void StopThreadLocked();
    void DestroyPipeLocked();
    uint32_t NextSequence();

    std::mutex m_controlLock;
    std::string m_strOwnerId;  // written under m_controlLock before the thread starts
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bRunning{false};
    ZT_HANDLE m_hThread = nullptr;
    ZT_PIPE_HANDLE m_hPipe = nullptr;  // used by the thread while it runs
    uint32_t m_nProcessId = 0;
    std::atomic<uint32_t> m_nSeq{0};

    std::mutex m_recordLock;
    std::map<uint16_t, EventSelectorEntry> m_records;

    std::mutex m_queueLock;
    std::condition_variable m_wake;
    std::deque<ZT_TS_EVENT_INFO> m_queue;

    std::atomic<uint64_t> m_nRecv{0};
    std::atomic<uint64_t> m_nDrop{0};
    std::atomic<uint64_t> m_nForward{0};
};

}  // namespace nsTessaro
