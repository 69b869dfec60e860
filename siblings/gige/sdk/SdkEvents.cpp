/*
 * Receives device events over a message channel and hands each one to the callbacks registered for
 * it. A registration with a callback opens the channel if needed and then fills a slot; OnEvent
 * builds one record per event and offers it to the slots for all events, for its id and for its
 * stream channel. Bind must supply the control connection before the channel can open.
 * m_channelMutex covers channel and connection, m_mutex covers tables, names and the counter, and
 * neither is held while callbacks run.
 */
#include "SdkEvents.h"

#include "SdkGlobals.h"

#include <cstring>

namespace gevsdk {

using namespace gevproto;

void SdkEvents::Bind(GvcpClient* control) {
    std::lock_guard<std::mutex> lock(m_channelMutex);
    m_pControl = control;
}

void SdkEvents::Reopen() {
    bool any = m_all.c.IsSet() || m_all.java.IsSet();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The scan ends and releases m_mutex before the channel opens, so an early event can take
        // that mutex in OnEvent.
        for (auto* table : {&m_byId, &m_byChannel})
            for (auto& [key, slots] : *table)
                any = any || slots->c.IsSet() || slots->java.IsSet();
    }
    if (any)
        EnsureChannel();  // best effort: the next registration reports a failure
}

void SdkEvents::Detach() {
    std::unique_ptr<MessageChannel> ch;
    {
        std::lock_guard<std::mutex> lock(m_channelMutex);
        ch = std::move(m_channel);
        m_pControl = nullptr;
    }
    // Closed outside the lock: a callback that registers meanwhile gets ZT_E_BAD_STATE rather than
    // waiting for m_channelMutex.
    if (ch)
        ch->Close();
}

// The lock is held across Open so that two registrations cannot open two channels. m_channel is
// set only on success, which lets a later call try again.
uint32_t SdkEvents::EnsureChannel() {
    std::lock_guard<std::mutex> lock(m_channelMutex);
    if (m_channel)
        return ZT_OK;
    if (m_pControl == nullptr || !m_pControl->IsOpen())
        return ZT_E_BAD_STATE;
    auto ch = std::make_unique<MessageChannel>();
    Status st =
        ch->Open(*m_pControl, m_pControl->Local().ip, [this](const GevEvent& e) { OnEvent(e); });
    if (st != kOk)
        return st;
    m_channel = std::move(ch);
    return ZT_OK;
}

// A null list keeps the names already known; any other list replaces them all, even when its count
// is 0.
void SdkEvents::TakeSelectorList(const void* pSelectorList) {
    if (pSelectorList == nullptr)
        return;
    const auto* list = static_cast<const EventSelectorList*>(pSelectorList);
    // A count of 300 is read as 256, the size of the array.
    uint32_t n = list->nCount < kMaxSelectorEntries ? list->nCount : kMaxSelectorEntries;
    std::vector<EventSelectorEntry> names(list->entries, list->entries + n);
    // Forces an end within the 128 bytes, which later compares and copies rely on.
    for (EventSelectorEntry& e : names)
        e.chName[sizeof e.chName - 1] = '\0';
    std::lock_guard<std::mutex> lock(m_mutex);
    m_names = std::move(names);
}

// The first entry wins when a name occurs twice. Before a selector list has been taken, no name is
// found and registration by name fails.
bool SdkEvents::FindId(const char* name, uint16_t* id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const EventSelectorEntry& e : m_names) {
        if (std::strncmp(e.chName, name, sizeof e.chName) == 0) {
            *id = e.nEventID;
            return true;
        }
    }
    return false;
}

// Creates the slot on first use. The reference stays valid after the lock is released because
// slots live on the heap and are not erased.
SdkEvents::Slots& SdkEvents::SlotFor(std::map<uint32_t, std::unique_ptr<Slots>>& table,
                                     uint32_t key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::unique_ptr<Slots>& s = table[key];
    if (!s)
        s = std::make_unique<Slots>();
    return *s;
}

// Looks up without inserting, so events nobody registered for do not grow the table.
SdkEvents::Slots* SdkEvents::FindSlot(std::map<uint32_t, std::unique_ptr<Slots>>& table,
                                      uint32_t key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = table.find(key);
    return it == table.end() ? nullptr : it->second.get();
}

uint32_t SdkEvents::RegisterAll(ZT_SIB_EVENT_CB cb, void* pUser, const void* pSelectorList) {
    TakeSelectorList(pSelectorList);
    // Cancelling with a null callback needs no channel and works while disconnected. If opening
    // fails, the previous callback stays in place.
    if (cb) {
        uint32_t st = EnsureChannel();
        if (st != ZT_OK)
            return st;
    }
    m_all.c.Set(cb, pUser);
    return ZT_OK;
}

uint32_t SdkEvents::RegisterAllJava(ZT_SIB_EVENT_JAVA_CB cb, void* pUser,
                                    const void* pSelectorList) {
    TakeSelectorList(pSelectorList);
    if (cb) {
        uint32_t st = EnsureChannel();
        if (st != ZT_OK)
            return st;
    }
    m_all.java.Set(cb, pUser);
    return ZT_OK;
}

uint32_t SdkEvents::RegisterByName(const char* name, ZT_SIB_EVENT_CB cb, void* pUser) {
    uint16_t id = 0;
    if (name == nullptr || !FindId(name, &id))
        return ZT_E_INVALID_PARAM;
    if (cb) {
        uint32_t st = EnsureChannel();
        if (st != ZT_OK)
            return st;
    }
    // The slot is keyed by the id found now; a later selector list does not move the registration.
    SlotFor(m_byId, id).c.Set(cb, pUser);
    return ZT_OK;
}

uint32_t SdkEvents::RegisterByNameJava(const char* name, ZT_SIB_EVENT_JAVA_CB cb, void* pUser) {
    uint16_t id = 0;
    if (name == nullptr || !FindId(name, &id))
        return ZT_E_INVALID_PARAM;
    if (cb) {
        uint32_t st = EnsureChannel();
        if (st != ZT_OK)
            return st;
    }
    SlotFor(m_byId, id).java.Set(cb, pUser);
    return ZT_OK;
}

uint32_t SdkEvents::RegisterStream(uint32_t channel, ZT_SIB_EVENT_CB cb, void* pUser) {
    if (cb) {
        uint32_t st = EnsureChannel();
        if (st != ZT_OK)
            return st;
    }
    SlotFor(m_byChannel, channel).c.Set(cb, pUser);
    return ZT_OK;
}

// Counts events received, including those without a matching callback.
uint64_t SdkEvents::Delivered() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nDelivered;
}

void SdkEvents::OnEvent(const GevEvent& e) {
    EventInfo info;
    std::memset(&info, 0, sizeof info);
    info.nEventID = e.eventId;
    info.nStreamChannel = e.streamChannel;
    info.nBlockIdHigh = uint32_t(e.blockId >> 32);
    info.nBlockIdLow = uint32_t(e.blockId);
    info.nTimestampHigh = uint32_t(e.timestamp >> 32);
    info.nTimestampLow = uint32_t(e.timestamp);
    // 100 bytes of event data are cut to 80; a null data pointer gives length 0 whatever its size
    // says.
    size_t n = e.data ? (e.size < sizeof info.nData ? e.size : sizeof info.nData) : 0;
    if (n)
        std::memcpy(info.nData, e.data, n);
    info.nDataLen = uint32_t(n);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const EventSelectorEntry& s : m_names) {
            if (s.nEventID == e.eventId) {
                // Copies 127 bytes at most, so the zeroed last byte ends the text; an unknown id
                // leaves the name empty.
                std::memcpy(info.chEventName, s.chName, sizeof info.chEventName - 1);
                break;
            }
        }
        ++m_nDelivered;
    }
    // The record lives on this stack and is shared by the callbacks in turn, so a callback must
    // copy what it wants to keep.
    m_all.c.Invoke(m_pOwner, static_cast<void*>(&info));
    if (Slots* s = FindSlot(m_byId, e.eventId))
        s->c.Invoke(m_pOwner, static_cast<void*>(&info));
    if (Slots* s = FindSlot(m_byChannel, e.streamChannel))
        s->c.Invoke(m_pOwner, static_cast<void*>(&info));
    Slots* byId = FindSlot(m_byId, e.eventId);
    if (m_all.java.IsSet() || (byId && byId->java.IsSet())) {
        // Java-style callbacks run with the thread attached, as the caller's hooks do it.
        JavaHooks hooks = GetJavaHooks();
        // Without an attach hook the callbacks get a null env. The hooks are a copy, so attach and
        // detach match even if they are replaced meanwhile.
        void* env = hooks.attach ? hooks.attach(hooks.context) : nullptr;
        m_all.java.Invoke(m_pOwner, static_cast<void*>(&info), env);
        if (byId)
            byId->java.Invoke(m_pOwner, static_cast<void*>(&info), env);
        if (hooks.detach)
            hooks.detach(hooks.context);
    }
}

}  // namespace gevsdk
