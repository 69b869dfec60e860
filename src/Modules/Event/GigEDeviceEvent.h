// Event object of a GigE Vision device. The GigE transport library receives the camera's
// event packets and calls one inner callback per kind (C-style, Java-style) of this object,
// which picks the caller's callback by event id, wakes the serial tunnel on its event, and
// hands every event to the forward sink: by default its own forwarder to a debug tool, which
// the device's request pipe switches through UpdatePipeEventInfo.
//
// Ownership: a member of the device, bound by Init at open and unbound by Deinit at close;
// the observer and the sink are the device's and outlive the binding.
// Locks: the registration state (m_stateMutex) is held only to decide; the library's
// registration calls, which wait for a delivery in progress, run without it, one thread at a
// time (the applier); a registration from inside a delivery never waits. Then the callback
// table's own lock. Callbacks are called with no lock of this object held, so they may
// register, cancel, or destroy the device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "Modules/Event/DeviceEventNotification.h"
#include "Modules/Event/EventCallbackTable.h"
#include "Modules/Event/EventForwardSink.h"
#include "Modules/Event/ExceptionPoster.h"
#include "Modules/Event/PipeEventForward.h"
#include "Modules/Event/SerialObserver.h"

namespace nsTessaro {

class CGenICam;

class CGigEDeviceEvent : public CDeviceEventGrab {
  public:
    CGigEDeviceEvent() : m_pSink(&m_forward) {}
    ~CGigEDeviceEvent() override;

    uint32_t Init(const std::string& strId, void* hHandle, CGenICam* pGenICam);
    // Before the transport handle goes: the library no longer calls this object once back
    // (from inside a delivery, after that delivery).
    void DetachFromLibrary();
    void Deinit();
    void SetSerialObserver(ISerialObserver* pObserver) { m_pObserver.store(pObserver); }
    void SetForwardSink(IEventForwardSink* pSink) { m_pSink.store(pSink); }
    // A device exception (the device's loss mark) for the caller's exception callback.
    void PostException(uint32_t nCode) { m_exceptions.Post(nCode); }
    uint64_t GetReceivedCount() const { return m_nRecvAllEvent.load(); }

    // A debug tool's forwarding request from the device's request pipe: sub type 3 / 4 one
    // event on / off (pEventName), 5 / 6 all events; other sub types ZT_E_NOT_SUPPORTED.
    // nToolPid: the process at the other end of the request pipe; events go only to its event
    // pipe (0: any server of the same user). The status travels back in the pipe's answer.
    uint32_t UpdatePipeEventInfo(uint32_t nSubType, const char* pEventName, uint32_t nToolPid);
    // The debug transfer stopped: nothing more is forwarded.
    void StopPipeEventForward();
    CPipeEventForward& GetPipeEventForward() { return m_forward; }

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
    uint32_t RegisterSerialPortEvent() override;
    uint32_t CancelRegisterSerialPortEvent() override;

    static void InnerEventCallback(void* pInfo, void* pUser);
    static void InnerEventCallbackJava(void* pInfo, void* pEnv, void* pUser);

  private:
    uint32_t RegisterRecords(const char* pClosedLog, const char* pName, EventCallBack cb,
                             EventCallBackJava javaCb, void* pUser);
    uint32_t BuildSelectorList(EventSelectorList* pList);
    // Brings the library's inner registrations to what the records and the serial port need.
    // bWait: wait for another thread's application instead of leaving it the change.
    uint32_t Reconcile(EventSelectorList* pList, bool bWait);
    void InnerEventCallbackProc(ZT_TS_EVENT_INFO* pInfo);
    void InnerEventCallbackProcJava(ZT_TS_EVENT_INFO* pInfo, void* pEnv);
    uint32_t DebugToolRegister(const char* pEventName, bool bOn, uint32_t nToolPid);

    std::atomic<void*> m_hHandle{nullptr};
    std::atomic<CGenICam*> m_pGenICam{nullptr};
    std::string m_strId;  // the device's log tag; written by Init before any delivery
    CDeviceEventNotification m_notification;
    CEventCallbackTable m_table;
    std::atomic<uint64_t> m_nRecvAllEvent{0};
    std::atomic<ISerialObserver*> m_pObserver{nullptr};
    CPipeEventForward m_forward;
    std::atomic<IEventForwardSink*> m_pSink;

    std::mutex m_stateMutex;
    std::condition_variable m_applied;
    bool m_bApplying = false;      // a thread is in the library's registration calls
    void* m_hLibHandle = nullptr;  // the handle the inner registrations are made on
    bool m_bSerialWanted = false;
    bool m_bInnerC = false;  // registered with the library, per kind
    bool m_bInnerJava = false;

    CExceptionPoster m_exceptions;  // last: its threads are drained first
};

}  // namespace nsTessaro
