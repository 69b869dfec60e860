// The per-event-id callback records of one event object. One record per id: the last
// registration touching an id wins, a C-style one removes the Java-style callback of that id
// and the reverse, and a null callback erases. Locks: one table lock, held only to copy,
// insert or erase; no callback is ever called under it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "BasicComponent/Tools/EventSelectorList.h"
#include "Modules/Event/DeviceEventGrab.h"
#include "platform/ZtMutex.h"

namespace nsTessaro {

struct EventCallbackRecord {
    char name[128];
    uint16_t nEventID;
    EventCallBack cb;
    EventCallBackJava javaCb;
    void* pUser;
};

class CEventCallbackTable {
  public:
    // pName null: every entry of the list; else the first entry of exactly that name
    // (ZT_E_INVALID_PARAM when none). Both callbacks null: erase.
    uint32_t Update(const EventSelectorList& list, const char* pName, EventCallBack cb,
                    EventCallBackJava javaCb, void* pUser, const std::string& strTag);
    // A copy of the record of the id; false when there is none.
    bool Find(uint16_t nEventID, EventCallbackRecord* pRecord);
    bool HasCStyle();
    bool HasJavaStyle();
    bool IsEmpty();
    void Clear();

  private:
    void SetLocked(const EventSelectorEntry& entry, EventCallBack cb, EventCallBackJava javaCb,
                   void* pUser, const char* pWho, const std::string& strTag);

    CZTMutex m_lock;
    std::unordered_map<int, EventCallbackRecord> m_records;
    // Records of each kind, kept with the table so the owner's inner registrations follow them.
    uint32_t m_nCStyle = 0;
    uint32_t m_nJavaStyle = 0;
};

}  // namespace nsTessaro
