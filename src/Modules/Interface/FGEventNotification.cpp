/*
 * Switches event notifications by changing registers whose addresses come from the interface's XML
 * description. The first switch after opening fetches and parses that description under the parse
 * lock, trying the layout with one bit per event before the one with a register per event, and
 * fills a map from event name to register. Later switches go straight to the map and the owner's
 * port. A failed parse is not remembered, so the next switch tries again. Init has to come first,
 * as switches are refused until the open flag is set.
 */
#include "Modules/Interface/FGEventNotification.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Modules/Device/DeviceBase.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/GenICam/TransportLayer.h"
#include "Tessaro/ZtErrorCode.h"
#include "Tessaro/ZtNodeRecords.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// Decimal, or hexadecimal after "0x"/"0X"; a missing or unreadable text is 0.
uint64_t ReadUnsigned(const tinyxml2::XMLElement* pElement) {
    const char* pText = pElement != nullptr ? pElement->GetText() : nullptr;
    if (pText == nullptr)
        return 0;
    // The document is parsed with whitespace preserved, so the text may begin with blanks or line
    // breaks. strtoull would skip them itself, but the "0x" and '-' tests look at the first
    // character.
    while (*pText == ' ' || *pText == '\t' || *pText == '\n' || *pText == '\r')
        ++pText;
    const bool bHex = pText[0] == '0' && (pText[1] == 'x' || pText[1] == 'X');
    char* pEnd = nullptr;
    errno = 0;
    // The base is chosen here and not left to strtoull, so a leading zero does not mean octal:
    // "010" is 10 and "0x10" is 16.
    const unsigned long long nValue =
        std::strtoull(bHex ? pText + 2 : pText, &pEnd, bHex ? 16 : 10);
    // Rejects overflow, a text without digits and a minus sign; strtoull accepts the last and
    // would wrap "-1" to the largest value. Callers treat the resulting 0 as no address.
    if (errno != 0 || pEnd == (bHex ? pText + 2 : pText) || pText[0] == '-')
        return 0;
    return nValue;
}

// An integer text; false when there is none.
bool ReadInteger(const tinyxml2::XMLElement* pElement, int64_t* pValue) {
    const char* pText = pElement != nullptr ? pElement->GetText() : nullptr;
    if (pText == nullptr)
        return false;
    char* pEnd = nullptr;
    errno = 0;
    // Base 0 lets the prefix decide, so "0x1F" is 31 and, unlike in ReadUnsigned, "010" is 8. On
    // failure *pValue keeps what the caller put there.
    const long long nValue = std::strtoll(pText, &pEnd, 0);
    if (errno != 0 || pEnd == pText)
        return false;
    *pValue = nValue;
    return true;
}

// Looks at direct children only and returns the first exact, case-sensitive match in document
// order. The result belongs to the document and is valid only as long as that lives.
const tinyxml2::XMLElement* FindChildByAttribute(const tinyxml2::XMLElement* pParent,
                                                 const char* pChild, const char* pAttribute,
                                                 const char* pValue) {
    if (pParent == nullptr || pChild == nullptr || pAttribute == nullptr || pValue == nullptr)
        return nullptr;
    for (const tinyxml2::XMLElement* p = pParent->FirstChildElement(pChild); p != nullptr;
         p = p->NextSiblingElement(pChild)) {
        const char* pText = p->Attribute(pAttribute);
        if (pText != nullptr && std::strcmp(pText, pValue) == 0)
            return p;
    }
    return nullptr;
}

uint32_t FromBigEndian(const uint8_t (&bytes)[4]) {
    // Each byte is widened to uint32_t before the shift; as a promoted int, a first byte of 0x80
    // or more would be shifted into the sign bit. The bytes 12 34 56 78 give 0x12345678 on any
    // host.
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

// The inverse of FromBigEndian: 1 becomes 00 00 00 01, whatever the byte order of the host.
void ToBigEndian(uint32_t nValue, uint8_t (&bytes)[4]) {
    bytes[0] = static_cast<uint8_t>(nValue >> 24);
    bytes[1] = static_cast<uint8_t>(nValue >> 16);
    bytes[2] = static_cast<uint8_t>(nValue >> 8);
    bytes[3] = static_cast<uint8_t>(nValue);
}

}  // namespace

void CFGEventNotification::Init(const std::string& strId) {
    {
        std::lock_guard<std::mutex> guard(m_idLock);
        m_strId = strId;
    }
    // Set last, so that a switch which sees the flag also finds the new id.
    m_bOpen.store(true);
}

void CFGEventNotification::Deinit() {
    // Takes no lock and so does not wait for a switch that has already passed the flag check. The
    // parsed map stays as it is.
    m_bOpen.store(false);
}

uint32_t CFGEventNotification::Switch(const char* pEventName, bool bOn) {
    if (!m_bOpen.load()) {
        // Logged without an id, because m_strLogId may be read only under the parse lock, which is
        // not held yet.
        ZT_LOG(ZT_LOG_ERROR, "", "Device is not open!");
        return ZT_E_BAD_STATE;
    }
    return SetEventNotification(pEventName, bOn);
}

uint32_t CFGEventNotification::SetEventNotification(const char* pEventName, bool bOn) {
    if (pEventName == nullptr)
        return ZT_E_INVALID_PARAM;
    // Held to the end. It guards the map, m_bParsed and m_strLogId, and keeps the read and the
    // write of the bit layout together, so that two switches on one shared register cannot lose
    // each other's change.
    std::lock_guard<std::mutex> guard(m_parseLock);
    {
        // Released right after the copy. Parsing calls into the owner, which may take its own
        // lock, and Init takes m_idLock under that lock; holding m_idLock for longer would reverse
        // the order and could deadlock.
        std::lock_guard<std::mutex> idGuard(m_idLock);
        m_strLogId = m_strId;
    }
    if (!m_bParsed) {
        const uint32_t nRet = ParseEventRegisiters();
        if (nRet != ZT_OK)
            return nRet;
    }
    const char* pId = m_strLogId.c_str();
    // Can be tested only after the parse, which sets the flag. Once a parse has succeeded the
    // answer is not asked for again.
    if (!m_bEventControlSupported) {
        ZT_LOG(ZT_LOG_ERROR, pId, "EventControl not supported!");
        return ZT_E_NOT_SUPPORTED;
    }
    const auto it = m_registers.find(pEventName);
    if (it == m_registers.end()) {
        ZT_LOG(ZT_LOG_ERROR, pId, "Event name[%s] not found!", pEventName);
        return ZT_E_INVALID_PARAM;
    }
    const FGEventRegister& reg = it->second;
    // Fetched anew for each switch and not stored, since the map may outlive the port of one
    // opening.
    CTransportLayer* pPort = m_pOwner->GetPort();
    if (pPort == nullptr)
        return ZT_E_NOT_READY;
    uint8_t bytes[4] = {};
    if (reg.nVersion == 1) {
        // The whole register belongs to one event, so it is written without being read first: 00
        // 00 00 01 for on, zeros for off.
        ToBigEndian(bOn ? 1u : 0u, bytes);
        const uint32_t nRet = pPort->WriteMem(bytes, reg.nAddress, sizeof(bytes));
        if (nRet != ZT_OK)
            ZT_LOG(ZT_LOG_ERROR, pId,
                   "V1: WriteMemory failed! Address[0x%x], value[0x%x], Ret[0x%x]", reg.nAddress,
                   bOn ? 1u : 0u, nRet);
        return nRet;
    }
    if (reg.nVersion != 2)
        return ZT_E_NOT_SUPPORTED;
    // The other bits of this register can belong to other events, so the current value is read
    // first and only one bit of it is changed.
    uint32_t nRet = pPort->ReadMem(bytes, reg.nAddress, sizeof(bytes));
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pId, "V2: ReadMemory failed! Address[0x%x], Ret[0x%x]", reg.nAddress,
               nRet);
        return nRet;
    }
    // Bit 0 is the most significant: bit 0 gives 0x80000000, bit 5 gives 0x04000000, bit 31 gives
    // 1. ParseXmlV2 admits only 0 to 31, as a shift by 32 or more would be undefined. Switching
    // bit 5 on in 0x80000000 writes 0x84000000.
    const uint32_t nMask = 0x80000000u >> reg.nBit;
    uint32_t nValue = FromBigEndian(bytes);
    nValue = bOn ? (nValue | nMask) : (nValue & ~nMask);
    ToBigEndian(nValue, bytes);
    nRet = pPort->WriteMem(bytes, reg.nAddress, sizeof(bytes));
    if (nRet != ZT_OK)
        ZT_LOG(ZT_LOG_ERROR, pId, "V2: WriteMemory failed! Address[0x%x], value[0x%x], Ret[0x%x]",
               reg.nAddress, nValue, nRet);
    return nRet;
}

uint32_t CFGEventNotification::ParseEventRegisiters() {
    if (m_pOwner == nullptr)
        return ZT_E_NOT_READY;
    const char* pId = m_strLogId.c_str();
    uint32_t nLength = 0;
    // A size query: with no buffer, ZT_E_BUFFER_TOO_SMALL is the expected answer and nLength the
    // size to allocate.
    uint32_t nRet = m_pOwner->GetGenICamXML(nullptr, 0, &nLength, false);
    if (nRet != ZT_E_BUFFER_TOO_SMALL) {
        ZT_LOG(ZT_LOG_ERROR, pId, "GetGenICamXML failed! Ret[0x%x]", nRet);
        // ZT_OK without any data is turned into an error, because the caller takes ZT_OK to mean
        // that the map has been filled.
        return nRet == ZT_OK ? ZT_E_GC_GENERIC : nRet;
    }
    std::vector<char> buffer;
    try {
        buffer.resize(nLength);
    } catch (const std::bad_alloc&) {
        ZT_LOG(ZT_LOG_ERROR, pId, "Alloc memory failed! Size[%u]", nLength);
        return ZT_E_NO_RESOURCE;
    }
    uint32_t nDataLength = 0;
    nRet = m_pOwner->GetGenICamXML(reinterpret_cast<uint8_t*>(buffer.data()), nLength, &nDataLength,
                                   false);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pId, "GetGenICamXML failed! Ret[0x%x]", nRet);
        return nRet;
    }
    // Local to this call, so no element pointer may be kept beyond it. The map copies the event
    // names into its own strings.
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    // The smaller length is used, so parsing stays inside the buffer even if the second call
    // reports more than the first one did.
    const tinyxml2::XMLError nError =
        doc.Parse(buffer.data(), nDataLength < nLength ? nDataLength : nLength);
    if (nError != tinyxml2::XML_SUCCESS) {
        ZT_LOG(ZT_LOG_ERROR, pId, "Xml parse failed! XmlError[%d]", static_cast<int>(nError));
        return ZT_E_GC_GENERIC;
    }
    const tinyxml2::XMLElement* pRoot = doc.RootElement();
    if (pRoot == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pId, "Xml parse failed, no root elemmemt!");
        return ZT_E_GC_GENERIC;
    }
    // Its answer does not stop the parse; SetEventNotification acts on it afterwards.
    GetEventControlSupport();
    // Both parsers report an error only before their first insertion, so a failed V2 attempt
    // leaves no entries behind for V1 to mix with.
    if (ParseXmlV2(pRoot) != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, pId, "Xml V2 parse failed, try parse xml V1!");
        nRet = ParseXmlV1(pRoot);
        if (nRet != ZT_OK)
            return nRet;
    }
    m_bParsed = true;
    return ZT_OK;
}

void CFGEventNotification::GetEventControlSupport() {
    // Support is assumed unless the node map says otherwise: a missing node map or a failed query
    // leaves this true, and only the access mode ZT_XML_ACCESS_NI clears it.
    m_bEventControlSupported = true;
    CGenICam* pGenICam = m_pOwner->GetGenICam();
    uint32_t nMode = 0;
    const uint32_t nRet = pGenICam != nullptr
                              ? pGenICam->XML_GetNodeAccessMode("EventNotification", &nMode)
                              : ZT_E_BAD_STATE;
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, m_strLogId.c_str(),
               "XML_GetNodeAccessMode failed! NodeName[EventNotification], Ret[0x%x]", nRet);
        return;
    }
    ZT_LOG(ZT_LOG_INFO, m_strLogId.c_str(), "EventNotification Node AccessMode[%d]",
           static_cast<int>(nMode));
    if (nMode == ZT_XML_ACCESS_NI)
        m_bEventControlSupported = false;
}

uint32_t CFGEventNotification::ParseXmlV2(const tinyxml2::XMLElement* pRoot) {
    const char* pId = m_strLogId.c_str();
    const tinyxml2::XMLElement* pControl =
        FindChildByAttribute(pRoot, "Group", "Comment", "EventControl");
    if (pControl == nullptr) {
        // Only a warning, since a missing group here leads to the V1 attempt and not yet to a
        // failed switch.
        ZT_LOG(ZT_LOG_WARNING, pId, "Xml parse failed, \"EventControl\" Group not found!");
        return ZT_E_GC_GENERIC;
    }
    const tinyxml2::XMLElement* pGroup =
        FindChildByAttribute(pControl, "Group", "Comment", "EventNotification RegAddr");
    if (pGroup == nullptr) {
        ZT_LOG(ZT_LOG_WARNING, pId,
               "Xml parse failed, \"EventNotification RegAddr\" Group not found!");
        return ZT_E_GC_GENERIC;
    }
    for (const tinyxml2::XMLElement* pReg = pGroup->FirstChildElement("StructReg"); pReg != nullptr;
         pReg = pReg->NextSiblingElement("StructReg")) {
        const uint64_t nAddress = ReadUnsigned(pReg->FirstChildElement("Address"));
        // 0 stands for a missing or unreadable address as well, and larger values do not fit the
        // 32-bit field. The register is then skipped with all its entries, and the others are
        // still read.
        if (nAddress == 0 || nAddress > UINT32_MAX)
            continue;
        for (const tinyxml2::XMLElement* pEntry = pReg->FirstChildElement("StructEntry");
             pEntry != nullptr; pEntry = pEntry->NextSiblingElement("StructEntry")) {
            const char* pName = pEntry->Attribute("Name");
            int64_t nBit = -1;
            if (pName == nullptr || !ReadInteger(pEntry->FirstChildElement("Bit"), &nBit) ||
                nBit < 0 || nBit > 31)
                continue;
            // The entries of one StructReg share its address and differ in their bit. If a name
            // occurs twice, the later entry replaces the earlier one.
            m_registers[pName] = {2, static_cast<uint32_t>(nAddress), static_cast<uint32_t>(nBit)};
        }
    }
    ZT_LOG(ZT_LOG_INFO, pId, "Parse Xml V2 success!");
    return ZT_OK;
}

// Needs two separate parts of the description: the base address, found under "RegAddr" and "Inq
// RegAddr", and the event names with their numbers, found in the EventSelector enumeration. If
// either is missing the parse fails.
uint32_t CFGEventNotification::ParseXmlV1(const tinyxml2::XMLElement* pRoot) {
    const char* pId = m_strLogId.c_str();
    const tinyxml2::XMLElement* pRegAddr =
        FindChildByAttribute(pRoot, "Group", "Comment", "RegAddr");
    if (pRegAddr == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pId, "Xml parse failed, \"RegAddr\" Group not found!");
        return ZT_E_GC_GENERIC;
    }
    const tinyxml2::XMLElement* pInq =
        FindChildByAttribute(pRegAddr, "Group", "Comment", "Inq RegAddr");
    if (pInq == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pId, "Xml parse failed, \"Inq RegAddr\" Group not found!");
        return ZT_E_GC_GENERIC;
    }
    const tinyxml2::XMLElement* pBase =
        FindChildByAttribute(pInq, "Integer", "Name", "EventNotification_RegAddr");
    if (pBase == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pId,
               "Xml parse failed, \"EventNotification_RegAddr\" Group not found!");
        return ZT_E_GC_GENERIC;
    }
    const tinyxml2::XMLElement* pValue = pBase->FirstChildElement("Value");
    if (pValue == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pId,
               "Xml parse failed, \"EventNotification_RegAddr\" Value node not exist!");
        return ZT_E_GC_GENERIC;
    }
    const uint64_t nBase = ReadUnsigned(pValue);
    if (nBase == 0 || nBase > UINT32_MAX) {
        ZT_LOG(ZT_LOG_ERROR, pId, "Xml parse failed, \"EventNotification_RegAddr\" Value error!");
        return ZT_E_GC_GENERIC;
    }
    // Searched from the root again, because this group is a sibling of "RegAddr" and not a part of
    // it.
    const tinyxml2::XMLElement* pControl =
        FindChildByAttribute(pRoot, "Group", "Comment", "EventControl");
    if (pControl == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pId, "Xml parse failed, \"EventControl\" Group not found!");
        return ZT_E_GC_GENERIC;
    }
    const tinyxml2::XMLElement* pSelector =
        FindChildByAttribute(pControl, "Enumeration", "Name", "EventSelector");
    if (pSelector == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pId, "Xml parse failed, \"EventSelector\" Enumeration not found!");
        return ZT_E_GC_GENERIC;
    }
    for (const tinyxml2::XMLElement* pEntry = pSelector->FirstChildElement("EnumEntry");
         pEntry != nullptr; pEntry = pEntry->NextSiblingElement("EnumEntry")) {
        const char* pName = pEntry->Attribute("Name");
        int64_t nValue = -1;
        // An entry without a name, or with a missing, unreadable or negative value, is passed over
        // without failing the parse.
        if (pName == nullptr || !ReadInteger(pEntry->FirstChildElement("Value"), &nValue) ||
            nValue == -1 || nValue < 0)
            continue;
        // Base 0x1000 and value 3 give 0x100C. The sum is formed in 64 bits, so base 0xFFFFFFF0
        // with value 4 gives 0x100000000 and is skipped below, where 32 bits would wrap it to 0.
        const uint64_t nAddress = nBase + 4 * static_cast<uint64_t>(nValue);
        if (nAddress > UINT32_MAX)
            continue;  // beyond the 32-bit register space
        // Version 1 makes the switch write the whole register; the bit number is not used then.
        m_registers[pName] = {1, static_cast<uint32_t>(nAddress), 0};
    }
    ZT_LOG(ZT_LOG_INFO, pId, "Parse Xml V1 success!");
    return ZT_OK;
}

}  // namespace nsTessaro
