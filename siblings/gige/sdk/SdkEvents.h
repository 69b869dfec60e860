// Device events of one handle: the message channel toward the device, the callbacks for all
// events, per event name and per stream channel (C and Java style), and the names of the
// events from the selector list the caller hands over.
#pragma once

#include "CallbackSlot.h"
#include "SdkRecords.h"

#include "proto/GvcpClient.h"
#include "proto/MessageChannel.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gevsdk {

class SdkEvents {
  public:
    explicit SdkEvents(const void* owner) : m_pOwner(owner) {}
    ~SdkEvents() { Detach(); }
    SdkEvents(const SdkEvents&) = delete;
    SdkEvents& operator=(const SdkEvents&) = delete;

    // The connection the message channel is opened on (at the first registration).
    void Bind(gevproto::GvcpClient* control);
    // Opens the message channel again when callbacks stayed registered over a reconnection.
    void Reopen();
    // Closes the message channel; the registrations stay for the next connection.
    void Detach();

    uint32_t RegisterAll(ZT_SIB_EVENT_CB cb, void* pUser, const void* pSelectorList);
    uint32_t RegisterAllJava(ZT_SIB_EVENT_JAVA_CB cb, void* pUser, const void* pSelectorList);
    uint32_t RegisterByName(const char* name, ZT_SIB_EVENT_CB cb, void* pUser);
    uint32_t RegisterByNameJava(const char* name, ZT_SIB_EVENT_JAVA_CB cb, void* pUser);
    uint32_t RegisterStream(uint32_t channel, ZT_SIB_EVENT_CB cb, void* pUser);
    uint64_t Delivered() const;

  private:
    struct Slots {
        CallbackSlot<ZT_SIB_EVENT_CB> c;
        CallbackSlot<ZT_SIB_EVENT_JAVA_CB> java;
    };
    uint32_t EnsureChannel();
    void TakeSelectorList(const void* pSelectorList);
    bool FindId(const char* name, uint16_t* id) const;
    Slots& SlotFor(std::map<uint32_t, std::unique_ptr<Slots>>& table, uint32_t key);
    Slots* FindSlot(std::map<uint32_t, std::unique_ptr<Slots>>& table, uint32_t key);
    void OnEvent(const gevproto::GevEvent& e);

    const void* m_pOwner;
    std::mutex m_channelMutex;  // the message channel and the connection it uses
    gevproto::GvcpClient* m_pControl = nullptr;
    std::unique_ptr<gevproto::MessageChannel> m_channel;
    mutable std::mutex m_mutex;  // tables and names
    std::vector<EventSelectorEntry> m_names;
    Slots m_all;
    // Slots are never erased (a cancel clears one), so a delivery may hold a pointer to one.
    std::map<uint32_t, std::unique_ptr<Slots>> m_byId;
    std::map<uint32_t, std::unique_ptr<Slots>> m_byChannel;
    uint64_t m_nDelivered = 0;
};

}  // namespace gevsdk
