// Switches a device's notification of one event through the standard EventSelector and
// EventNotification features. Locks: the node-access object's selector lock is held across
// both writes, so another thread's selector write cannot fall between them. The node-access
// pointer is bound at open and cleared at close by the owning event object.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace nsTessaro {

class CGenICam;

class CDeviceEventNotification {
  public:
    void Init(const std::string& strId, CGenICam* pGenICam);
    void Deinit();
    uint32_t EventNotificationOn(const char* pEventName) {
        return SetEventNotification(pEventName, 1);
    }
    uint32_t EventNotificationOff(const char* pEventName) {
        return SetEventNotification(pEventName, 0);
    }

  private:
    uint32_t SetEventNotification(const char* pEventName, uint32_t nValue);

    std::atomic<CGenICam*> m_pGenICam{nullptr};
    std::string m_strId;  // written by Init before any switching
};

}  // namespace nsTessaro
