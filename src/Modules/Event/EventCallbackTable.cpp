/*
 * Keeps one callback record per event id and answers which callback an incoming event goes to.
 * Update picks entries of the device's event list, one by name or the whole list, and hands each
 * to SetLocked, which replaces or erases the record and adjusts the two counts. Find copies a
 * record out, so its callback can run without the table lock.
 */
#include "Modules/Event/EventCallbackTable.h"

#include <cstring>

#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

// The caller holds m_lock. The old record leaves the counts first and the new one joins them at
// the end, so replacing a C-style callback with a Java-style one takes m_nCStyle from 1 to 0 and
// m_nJavaStyle from 0 to 1.
void CEventCallbackTable::SetLocked(const EventSelectorEntry& entry, EventCallBack cb,
                                    EventCallBackJava javaCb, void* pUser, const char* pWho,
                                    const std::string& strTag) {
    auto it = m_records.find(entry.nEventID);
    if (it != m_records.end()) {
        m_nCStyle -= it->second.cb != nullptr ? 1 : 0;
        m_nJavaStyle -= it->second.cb == nullptr && it->second.javaCb != nullptr ? 1 : 0;
    }
    if (cb == nullptr && javaCb == nullptr) {
        if (it == m_records.end()) {
            ZT_LOG(ZT_LOG_INFO, strTag.c_str(), "[%s] key[%d], not exist.", pWho, entry.nEventID);
            return;
        }
        m_records.erase(it);
        return;
    }
    EventCallbackRecord record;
    std::memset(&record, 0, sizeof(record));
    std::memcpy(record.name, entry.chName, sizeof(record.name));
    // The copied name may fill the whole array, so the last byte is forced to zero to keep it a
    // valid string.
    record.name[sizeof(record.name) - 1] = '\0';
    record.nEventID = entry.nEventID;
    record.cb = cb;
    // If both callbacks are given the C-style one wins, which keeps a record in one count only.
    record.javaCb = cb != nullptr ? nullptr : javaCb;
    record.pUser = pUser;
    m_records[entry.nEventID] = record;
    m_nCStyle += cb != nullptr ? 1 : 0;
    m_nJavaStyle += cb == nullptr ? 1 : 0;
}

uint32_t CEventCallbackTable::Update(const EventSelectorList& list, const char* pName,
                                     EventCallBack cb, EventCallBackJava javaCb, void* pUser,
                                     const std::string& strTag) {
    const uint32_t nCount =
        list.nCount < kEventSelectorMaxEntries ? list.nCount : kEventSelectorMaxEntries;
    if (pName == nullptr) {
        // One lock spans the whole loop, so a concurrent Find sees the table before or after the
        // full update, not half of it.
        ScopedLock guard(&m_lock);
        for (uint32_t i = 0; i < nCount; ++i) {
            SetLocked(list.entries[i], cb, javaCb, pUser, "RegisterAllEventCallBack", strTag);
        }
        return ZT_OK;
    }
    for (uint32_t i = 0; i < nCount; ++i) {
        if (std::strncmp(list.entries[i].chName, pName, sizeof(list.entries[i].chName)) == 0) {
            ScopedLock guard(&m_lock);
            SetLocked(list.entries[i], cb, javaCb, pUser, "RegisterEventCallBackEx", strTag);
            return ZT_OK;
        }
    }
    ZT_LOG(ZT_LOG_ERROR, strTag.c_str(),
           "Event [%s] not found in the event selector list, Ret[0x%x]", pName, ZT_E_INVALID_PARAM);
    return ZT_E_INVALID_PARAM;
}

bool CEventCallbackTable::Find(uint16_t nEventID, EventCallbackRecord* pRecord) {
    ScopedLock guard(&m_lock);
    auto it = m_records.find(nEventID);
    if (it == m_records.end()) {
        return false;
    }
    *pRecord = it->second;
    return true;
}

bool CEventCallbackTable::HasCStyle() {
    ScopedLock guard(&m_lock);
    return m_nCStyle != 0;
}

bool CEventCallbackTable::HasJavaStyle() {
    ScopedLock guard(&m_lock);
    return m_nJavaStyle != 0;
}

bool CEventCallbackTable::IsEmpty() {
    ScopedLock guard(&m_lock);
    return m_records.empty();
}

void CEventCallbackTable::Clear() {
    ScopedLock guard(&m_lock);
    m_records.clear();
    m_nCStyle = 0;
    m_nJavaStyle = 0;
}

}  // namespace nsTessaro
