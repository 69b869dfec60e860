// Event names with their 16-bit identifiers: what the event objects of devices and GenTL
// interfaces register callbacks by and route received events with. The list's layout is
// handed to the transport libraries as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace nsTessaro {

constexpr uint32_t kEventSelectorMaxEntries = 256;

struct EventSelectorEntry {
    char chName[128];  // NUL-terminated, at most 127 characters
    uint16_t nEventID;
};
static_assert(sizeof(EventSelectorEntry) == 130, "event selector entry size");
static_assert(offsetof(EventSelectorEntry, nEventID) == 128, "event selector entry id");

// Entries beyond nCount are not written.
struct EventSelectorList {
    EventSelectorEntry entries[kEventSelectorMaxEntries];
    uint32_t nCount;
};
static_assert(sizeof(EventSelectorList) == 33284, "event selector list size");
static_assert(offsetof(EventSelectorList, nCount) == 33280, "event selector list count");

// Event identifier to its entry (name and the same identifier).
using EventSelectorMap = std::map<uint16_t, EventSelectorEntry>;

}  // namespace nsTessaro
