// Event object of a debug device: the debug tool's end of the event pipe. A registration asks
// the owner, through the request pipe, to forward one event or all; the owner's batches arrive
// on the event pipe this object serves and are handed to the callbacks on its receive thread.
// Only the owner of the request pipe is served on the event pipe (same user by the transport's
// peer check, same process by its id): no other process can inject events.
//
// Ownership: owns its event pipe server, its receive thread and buffer; the node access and
// the pipe client are the debug device's, bound by Init at open and let go by Deinit at close.
// Locks, in order: m_threadLock (server and thread handle; held by start and stop, which join
// the thread) -> m_slotLock (the slot table; a leaf). m_deliverLock is held by the receive
// thread only while it calls a callback; a cancel takes it once after changing the table, so
// no callback of the old registration runs once the cancel is back (from inside a callback the
// cancel neither joins nor waits).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "BasicComponent/Tools/EventSelectorList.h"
#include "Modules/Event/DeviceEventGrab.h"
#include "Modules/Event/DeviceEventNotification.h"
#include "Modules/Event/ExceptionPoster.h"
#include "Modules/Pipe/PipeTransport.h"
#include "Tessaro/ZtFrameInfo.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

class CGenICam;
class CPipeClient;
struct ZT_PIPE_EVENT_INFO;

class CDebugDeviceEvent : public CDeviceEventGrab {
  public:
    CDebugDeviceEvent();
    ~CDebugDeviceEvent() override;
    CDebugDeviceEvent(const CDebugDeviceEvent&) = delete;
    CDebugDeviceEvent& operator=(const CDebugDeviceEvent&) = delete;

    uint32_t Init(const std::string& strId, CGenICam* pGenICam, CPipeClient* pPipeClient);
    // Stops the receive thread and removes the event pipe; the registrations are forgotten.
    void Deinit();
    // A device exception for the caller's exception callback (the heartbeat's loss mark).
    void PostException(uint32_t nCode) { m_exceptions.Post(nCode); }
    uint64_t ReceivedCount() const { return m_nReceived.load(); }
    bool IsReceiving();

    // CDeviceEventGrab
    uint32_t RegisterExceptionCallBack(ExceptionCallBack pCallback, void* pUser) override;
    uint32_t RegisterAllEventCallBack(EventCallBack pCallback, void* pUser) override;
    uint32_t RegisterEventCallBackEx(const char* pEventName, EventCallBack pCallback,
                                     void* pUser) override;
    uint32_t RegisterAllEventCallBackJava(EventCallBackJava pCallback, void* pUser) override;
    uint32_t RegisterEventCallBackExJava(const char* pEventName, EventCallBackJava pCallback,
                                         void* pUser) override;
    uint32_t RegisterEventCallBack(void* pCallback, void* pUser) override;
    uint32_t EventNotificationOn(const char* pEventName) override;
    uint32_t EventNotificationOff(const char* pEventName) override;

  private:
    struct DebugEventSlot {
        ZT_TS_EVENT_INFO stInfo;
        EventCallBack pCallback;
        void* pUser;
    };

    uint32_t SelectorList(EventSelectorList* pList, const char* pFailLog);
    // Server and receive thread up for a first callback.
    uint32_t StartReceiving();
    // Stops the thread (not from itself) and removes the server.
    void StopReceiving();
    void SetSlot(uint32_t nIndex, const EventSelectorEntry& entry, EventCallBack pCallback,
                 void* pUser);
    bool AnyCallback();
    // After a cancel: a delivery of the old registration in progress has ended.
    void WaitForDelivery();
    static uint32_t ThreadEntry(void* pArg);
    void ReceiveLoop();
    void Deliver(const ZT_PIPE_EVENT_INFO* pEntries, uint32_t nCount);

    std::atomic<CGenICam*> m_pGenICam{nullptr};
    std::atomic<CPipeClient*> m_pPipeClient{nullptr};
    std::string m_strId;  // written by Init before any thread starts
    CDeviceEventNotification m_notification;

    std::mutex m_threadLock;
    ZT_HANDLE m_hThread = nullptr;
    ZT_PIPE_HANDLE m_hServer = nullptr;
    std::atomic<bool> m_bRunning{false};
    std::vector<uint8_t> m_buffer;  // one batch; allocated at the first start

    std::mutex m_slotLock;
    std::vector<DebugEventSlot> m_slots;  // kEventSelectorMaxEntries, slot i = selector entry i
    std::mutex m_deliverLock;

    std::atomic<uint64_t> m_nReceived{0};
    CExceptionPoster m_exceptions;  // last: its threads are drained first
};

}  // namespace nsTessaro
