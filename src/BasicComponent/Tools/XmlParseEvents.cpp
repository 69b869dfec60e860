// Event lists: the EventSelector entries of a device's node map with their values, and those
// of a GenTL interface's description read as plain XML, with the EventID of each entry's port.
#include <tinyxml2.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "BasicComponent/Tools/XmlParse.h"
#include "BasicComponent/Tools/XmlParseLog.h"
#include "Modules/Base/TextField.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {

// Names both the node in a device's node map and the element in an interface's XML.
constexpr const char* kEventSelector = "EventSelector";

// The element named by its Name attribute among the root's children and, child by child, their
// own children (two levels; the first in document order wins).
const tinyxml2::XMLElement* FindNamedElement(const tinyxml2::XMLElement* pRoot, const char* pName) {
    // A child is tested before its own children, and those before the next child. An element
    // inside a group directly under the root is found; one nested a level deeper is not.
    for (const tinyxml2::XMLElement* pChild = pRoot->FirstChildElement(); pChild != nullptr;
         pChild = pChild->NextSiblingElement()) {
        const char* pAttr = pChild->Attribute("Name");
        if (pAttr != nullptr && std::strcmp(pAttr, pName) == 0)
            return pChild;
        for (const tinyxml2::XMLElement* pGrand = pChild->FirstChildElement(); pGrand != nullptr;
             pGrand = pGrand->NextSiblingElement()) {
            const char* pGrandAttr = pGrand->Attribute("Name");
            if (pGrandAttr != nullptr && std::strcmp(pGrandAttr, pName) == 0)
                return pGrand;
        }
    }
    return nullptr;
}

// An EnumEntry's Value text (decimal, or hexadecimal with 0x) as an integer.
bool ParseEntryValue(const char* pText, int64_t* pnValue) {
    while (*pText == ' ' || *pText == '\t' || *pText == '\r' || *pText == '\n')
        ++pText;
    const bool bNegative = *pText == '-';
    const char* p = bNegative || *pText == '+' ? pText + 1 : pText;
    int nBase = 10;
    // The prefix is consumed here and the base passed explicitly. A leading zero therefore stays
    // decimal: "010" is 10, where base 0 would read it as octal 8.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        nBase = 16;
        p += 2;
    }
    char* pEnd = nullptr;
    // strtoull reports overflow through errno but does not reset it on success, so an old value
    // would look like a failure. An unmoved end pointer means no digits, as with an empty text or
    // a lone "0x".
    errno = 0;
    const unsigned long long nMagnitude = std::strtoull(p, &pEnd, nBase);
    if (pEnd == p || errno != 0)
        return false;
    // Trailing white space is accepted, other text is not: "12 " gives 12, "12a" is refused.
    while (*pEnd == ' ' || *pEnd == '\t' || *pEnd == '\r' || *pEnd == '\n')
        ++pEnd;
    if (*pEnd != '\0')
        return false;
    *pnValue = bNegative ? -static_cast<int64_t>(nMagnitude) : static_cast<int64_t>(nMagnitude);
    return true;
}

}  // namespace

uint32_t CZtXmlParse::GetEventSelectorList(EventSelectorList* pList) {
    if (!HasNodeMap())
        return ZT_E_BAD_STATE;
    if (pList == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        auto* pSelector = FindAs<GenApi::IEnumeration>(kEventSelector);
        if (pSelector == nullptr)
            return ZT_E_NOT_SUPPORTED;
        GenApi::StringList_t symbolics;
        pSelector->GetSymbolics(symbolics);
        uint32_t i = 0;
        for (const auto& strName : symbolics) {
            // Names beyond 256 are dropped without an error, and nCount is then 256.
            if (i >= kEventSelectorMaxEntries)
                break;
            EventSelectorEntry& entry = pList->entries[i];
            CopyToField(entry.chName, sizeof(entry.chName), strName);
            GenApi::IEnumEntry* pEntry = pSelector->GetEntryByName(strName);
            // Handled below like other GenICam exceptions: it is logged and the call returns
            // ZT_E_GC_GENERIC.
            if (pEntry == nullptr)
                throw GenApi::LogicalErrorException("No entry " + std::string(strName));
            // The low 16 bits are kept, so a value of 0x19001 is stored as 0x9001.
            entry.nEventID = static_cast<uint16_t>(pEntry->GetValue() & 0xFFFF);
            ++i;
        }
        // Written last: after a failure nCount keeps its former value, although some entries may
        // already have been overwritten.
        pList->nCount = i;
        return ZT_OK;
    } catch (const GenApi::GenericException& e) {
        XP_LOG(ZT_LOG_ERROR, "GetEventSelectorList",
               "Get Event Selector List failed, GenericException[%s]", e.what());
        return ZT_E_GC_GENERIC;
    } catch (...) {
        // Statuses raised by the port also end here and are not passed on.
        XP_LOG(ZT_LOG_ERROR, "GetEventSelectorList",
               "Get Event Selector List failed, Other error.");
        return ZT_E_GC_GENERIC;
    }
}

// Parses the text into a document that stays with the object, finds the EventSelector element and
// adds its entries to *pMap under their 16-bit identifiers. The map is not emptied first, so
// earlier entries remain unless an identifier repeats.
uint32_t CZtXmlParse::GetIFEventSelectorList(const char* pXml, uint32_t nLength,
                                             EventSelectorMap* pMap) {
    if (pXml == nullptr || nLength == 0 || pMap == nullptr)
        return ZT_E_INVALID_PARAM;
    uint32_t nRet = ZT_OK;
    if (m_pXmlDocument == nullptr) {
        m_pXmlDocument =
            new (std::nothrow) tinyxml2::XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE);
        if (m_pXmlDocument == nullptr)
            nRet = ZT_E_NO_RESOURCE;
    }
    if (nRet == ZT_OK) {
        // Parse discards the nodes of the previous text, so the old root pointer must not outlive
        // this point.
        m_pXmlRootElement = nullptr;
        if (m_pXmlDocument->Parse(pXml, nLength) != tinyxml2::XML_SUCCESS) {
            nRet = ZT_E_INVALID_PARAM;
            XP_LOG(ZT_LOG_ERROR, "GetIFEventSelectorList", "Xml Parse error, 0x%x ", nRet);
        } else {
            m_pXmlRootElement = m_pXmlDocument->FirstChildElement();
            if (m_pXmlRootElement == nullptr) {
                nRet = ZT_E_INVALID_PARAM;
                XP_LOG(ZT_LOG_ERROR, "GetIFEventSelectorList", "Xml Not find element 0x%x ", nRet);
            }
        }
    }
    if (nRet != ZT_OK) {
        XP_LOG(ZT_LOG_ERROR, "GetIFEventSelectorList", "Xml Parse err 0x%x ", nRet);
        // With the document gone and the root null, a later GetEventID answers ZT_E_BAD_STATE
        // instead of searching a broken tree. Deleting null is harmless when the allocation was
        // what failed.
        delete m_pXmlDocument;
        m_pXmlDocument = nullptr;
        m_pXmlRootElement = nullptr;
        return nRet;
    }

    const tinyxml2::XMLElement* pSelector = FindNamedElement(m_pXmlRootElement, kEventSelector);
    // The parsed document is kept in this case, so GetEventID can still search it.
    if (pSelector == nullptr) {
        XP_LOG(ZT_LOG_ERROR, "GetIFEventSelectorList", "GetEventSelectorList Not find Node %s",
               kEventSelector);
        return ZT_E_INVALID_PARAM;
    }
    // Every entry is tried; the first failure is the answer, so an early failure is not hidden
    // by a later success.
    uint32_t nFirstFailure = ZT_OK;
    for (const tinyxml2::XMLElement* pEntry = pSelector->FirstChildElement(); pEntry != nullptr;
         pEntry = pEntry->NextSiblingElement()) {
        if (std::strcmp(pEntry->Name(), "EnumEntry") != 0)
            continue;
        // An EnumEntry without a Name or without text in its Value is passed over and does not
        // count as a failure.
        const char* pName = pEntry->Attribute("Name");
        const tinyxml2::XMLElement* pValue = pEntry->FirstChildElement("Value");
        const char* pValueText = pValue != nullptr ? pValue->GetText() : nullptr;
        if (pName == nullptr || pValueText == nullptr)
            continue;

        EventSelectorEntry entry{};
        CopyToField(entry.chName, sizeof(entry.chName), pName);
        uint32_t nEventID = 0;
        bool bFound = false;
        // Two outcomes differ here: a missing port is a failure, while a port without an EventID
        // gives ZT_OK with bFound false and leads to the fallback below.
        uint32_t nStatus = FindEventID(entry.chName, &nEventID, &bFound);
        if (nStatus == ZT_OK && !bFound) {
            // A port without an EventID: the entry's own value identifies the event, as it does
            // on a device, so such entries do not all land on identifier 0.
            int64_t nValue = 0;
            // For example, a Value of "36865" or "0x9001" gives the identifier 0x9001.
            if (ParseEntryValue(pValueText, &nValue))
                nEventID = static_cast<uint32_t>(nValue);
            else
                nStatus = ZT_E_INVALID_PARAM;
        }
        if (nStatus != ZT_OK) {
            XP_LOG(ZT_LOG_ERROR, "GetIFEventSelectorList", "Event %s, GetEventID error :%d",
                   entry.chName, static_cast<int32_t>(nStatus));
            // The loop goes on after a failure, so the map can hold usable entries even when the
            // returned status is an error.
            if (nFirstFailure == ZT_OK)
                nFirstFailure = nStatus;
            continue;
        }
        // Cut to 16 bits before it becomes the key; of two entries with the same low 16 bits, the
        // later one replaces the earlier.
        entry.nEventID = static_cast<uint16_t>(nEventID & 0xFFFF);
        (*pMap)[entry.nEventID] = entry;
    }
    return nFirstFailure;
}

uint32_t CZtXmlParse::GetEventID(const char* pEventName, uint32_t* pnEventID) {
    bool bFound = false;
    // bFound is dropped, so ZT_OK alone does not tell whether an identifier was written. A caller
    // that needs to know can preset *pnEventID.
    return FindEventID(pEventName, pnEventID, &bFound);
}

uint32_t CZtXmlParse::FindEventID(const char* pEventName, uint32_t* pnEventID, bool* pbFound) {
    *pbFound = false;
    if (pEventName == nullptr || pnEventID == nullptr)
        return ZT_E_INVALID_PARAM;
    // The root exists after GetIFEventSelectorList has parsed a text successfully, so that call
    // has to come first.
    if (m_pXmlRootElement == nullptr)
        return ZT_E_BAD_STATE;
    // An event named "LinkUp" is looked up as "EventLinkUpPort".
    const std::string strPort = std::string("Event") + pEventName + "Port";
    const tinyxml2::XMLElement* pPort = FindNamedElement(m_pXmlRootElement, strPort.c_str());
    if (pPort == nullptr) {
        XP_LOG(ZT_LOG_ERROR, "GetEventID", "event %s not found", pEventName);
        return ZT_E_INVALID_PARAM;
    }
    const tinyxml2::XMLElement* pId = pPort->FirstChildElement("EventID");
    // Success with *pbFound still false, which lets GetIFEventSelectorList fall back to the
    // entry's own value.
    if (pId == nullptr)
        return ZT_OK;
    // The text is read as hexadecimal with or without a prefix: "9001" gives 0x9001, which is
    // 36865. An EnumEntry's Value, by contrast, needs the 0x to be taken as hexadecimal.
    const char* pText = pId->GetText();
    if (pText == nullptr) {
        XP_LOG(ZT_LOG_ERROR, "GetEventID", "Get Event %s ID Err ", pEventName);
        return ZT_E_INVALID_PARAM;
    }
    *pnEventID = static_cast<uint32_t>(std::strtoul(pText, nullptr, 16));
    *pbFound = true;
    return ZT_OK;
}

}  // namespace nsTessaro
