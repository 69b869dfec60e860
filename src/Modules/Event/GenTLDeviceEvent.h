// Event object of a device reached through a GenTL producer. While anything needs events the
// producer's remote-device event of the device module stays registered and two threads of this
// object run: a receive thread reads the producer's 96-byte records into a bounded list, and a
// delivery thread takes them off, wakes the serial tunnel on its event and calls the caller's
// callback of the event id.
//
// Ownership: a member of the device, bound by Init at open and unbound by Deinit at close. The
// list, the callback table and the thread state live in a shared core that each thread holds
// too, so a callback that closes or destroys the device leaves its own thread nothing freed to
// return into. The observer is the device's serial tunnel and outlives the binding.
// Locks: m_control serialises start and stop (from the delivery thread it is only tried, so a
// stop that joins that thread never waits for a registration made inside its callback); then
// the core's table lock or list lock, each held only to copy, insert or take. No lock is held
// while a callback runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Modules/Event/DeviceEventNotification.h"
#include "Modules/Event/ExceptionPoster.h"
#include "Modules/Event/SerialObserver.h"

namespace nsTessaro {

class CGenICam;
struct CGenTLEventCore;

using GenTLJavaAttach = void* (*)(void* pContext);
using GenTLJavaDetach = void (*)(void* pContext);

class CGenTLDeviceEvent : public CDeviceEventGrab {
  public:
    // Records kept while the delivery thread lags; the oldest go first, counted and logged.
    static constexpr size_t kMaxQueuedEvents = 4096;
    static constexpr uint32_t kEventDataSize = 96;

    CGenTLDeviceEvent();
    ~CGenTLDeviceEvent() override;
    CGenTLDeviceEvent(const CGenTLDeviceEvent&) = delete;
    CGenTLDeviceEvent& operator=(const CGenTLDeviceEvent&) = delete;

    uint32_t Init(const std::string& strId, void* hDevice, CGenICam* pGenICam, uint32_t nCtiIndex);
    // Stops the threads and unbinds; the callback table and the exception callback stay.
    uint32_t Deinit();
    void SetSerialObserver(ISerialObserver* pObserver);
    // The Java environment hooks the delivery thread attaches itself with.
    void SetJavaHooks(GenTLJavaAttach pAttach, GenTLJavaDetach pDetach, void* pContext);
    // A device exception (the heartbeat's lost connection) for the caller's exception callback,
    // on a thread of its own.
    void PostExceptionCallback(uint32_t nCode) { m_exceptions.Post(nCode); }
    bool IsEventThreadRunning() const;
    uint64_t GetDroppedCount() const;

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

  private:
    uint32_t RegisterRecords(const char* pName, EventCallBack cb, EventCallBackJava javaCb,
                             void* pUser);
    uint32_t StartEventThread();
    uint32_t StopEventThread();
    // Takes m_control; false from inside a delivery while a stop joins that delivery thread.
    bool EnterControl();
    // Threads joined (all but the calling one), the producer's event of hDevice unregistered.
    void StopLocked(void* hDevice);

    std::shared_ptr<CGenTLEventCore> m_pCore;
    std::atomic<CGenICam*> m_pGenICam{nullptr};
    std::atomic<bool> m_bSerialWanted{false};  // the serial tunnel is open
    CDeviceEventNotification m_notification;
    CExceptionPoster m_exceptions;  // its threads are drained before the core goes
};

}  // namespace nsTessaro
