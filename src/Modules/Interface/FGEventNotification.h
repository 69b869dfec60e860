// Switches a frame grabber's notification of one event by writing the event-control register
// named in the interface's description straight through the interface's register port
// (big-endian). Two register layouts: one bit per event in shared registers, or one whole
// register per event at base + 4 x selector value. The register map is parsed from the
// description on first use and kept across close and reopen.
//
// Ownership: the owner (the interface) is given at construction and outlives the switch.
// Locks: the parse lock serialises every switch call, the one-time parse included; the
// owner's lock is taken inside it (the description copy), never the reverse.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tinyxml2 {
class XMLElement;
}

namespace nsTessaro {

class CDeviceBase;

struct FGEventRegister {
    uint32_t nVersion;  // 1 whole register, 2 one bit
    uint32_t nAddress;
    uint32_t nBit;  // from the most significant bit; version 2 only
};

class CFGEventNotification {
  public:
    explicit CFGEventNotification(CDeviceBase* pOwner) : m_pOwner(pOwner) {}

    void Init(const std::string& strId);
    void Deinit();
    uint32_t EventNotificationOn(const char* pEventName) { return Switch(pEventName, true); }
    uint32_t EventNotificationOff(const char* pEventName) { return Switch(pEventName, false); }

  private:
    uint32_t Switch(const char* pEventName, bool bOn);
    uint32_t SetEventNotification(const char* pEventName, bool bOn);
    uint32_t ParseEventRegisiters();
    void GetEventControlSupport();
    uint32_t ParseXmlV2(const tinyxml2::XMLElement* pRoot);
    uint32_t ParseXmlV1(const tinyxml2::XMLElement* pRoot);

    // Init runs under the owner's lock, so the id has a lock of its own, taken last.
    std::mutex m_idLock;
    std::string m_strId;
    std::atomic<bool> m_bOpen{false};
    CDeviceBase* const m_pOwner;
    std::mutex m_parseLock;
    std::string m_strLogId;  // the id's copy the switch and parse log with
    bool m_bParsed = false;
    std::map<std::string, FGEventRegister> m_registers;
    bool m_bEventControlSupported = true;
};

}  // namespace nsTessaro
