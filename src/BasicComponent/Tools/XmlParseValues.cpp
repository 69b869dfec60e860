// Typed values: integers, floats, booleans, commands and strings. Each resolves the node by
// name, views it through its interface, calls the layer, and writes the caller's record only
// after the last call returned.
#include "BasicComponent/Tools/XmlParse.h"
#include "BasicComponent/Tools/XmlParseLog.h"
#include "Modules/Base/TextField.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {
// Prefixes that tell a failed read from a failed write in the lines of LogCaughtValue.
constexpr const char* kGet = "Get Node Value";
constexpr const char* kSet = "Set Node Value";

// Keeps the low half, modulo 2^32: -1 becomes 0xFFFFFFFF and 0x100000005 becomes 5. Going through
// uint64_t keeps the conversion well defined for negative numbers.
inline uint32_t Low32(int64_t n) {
    return static_cast<uint32_t>(static_cast<uint64_t>(n));
}
// A value the 32-bit record can carry: an unsigned 32-bit number or a negative 32-bit one.
inline bool FitsRecord32(int64_t n) {
    // Accepts -2147483648 to 4294967295. The two halves overlap once stored: -1 and 4294967295
    // both become 0xFFFFFFFF, so the reader of the record must know which sign the node uses.
    return n >= INT32_MIN && n <= static_cast<int64_t>(UINT32_MAX);
}
}  // namespace

// Logs and returns from the method that uses it, so it must not be used where cleanup is pending.
// The method argument has to be a string literal because XP_LOG joins it to the class name, and
// the do/while makes the whole a single statement after an if.
#define XP_MISSING(method, name)                                                          \
    do {                                                                                  \
        XP_LOG(ZT_LOG_ERROR, method, "Get Node Value, Node does not exist, NodeName[%s]", \
               (name) ? (name) : "");                                                     \
        return ZT_E_GC_GENERIC;                                                           \
    } while (0)

uint32_t CZtXmlParse::GetIntValue(const char* strName, ZT_TS_INT_VALUE* pValue, bool bIgnoreCache) {
    if (pValue == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        GenApi::IInteger* pNode = FindAs<GenApi::IInteger>(strName);
        if (pNode == nullptr)
            XP_MISSING("GetIntValue", strName);
        // The first argument switches GenApi's verification off, the second makes it bypass the
        // cached value. All four numbers go to locals first, so a raise from a later call leaves
        // the caller's record untouched.
        const int64_t nValue = pNode->GetValue(false, bIgnoreCache);
        const int64_t nMax = pNode->GetMax();
        const int64_t nMin = pNode->GetMin();
        const int64_t nInc = pNode->GetInc();
        // Only a value the record cannot carry, or one outside the node's own limits, is an
        // error; limits such as a minimum of -1 are legal and pass as their low 32 bits.
        if (!FitsRecord32(nValue) || nValue < nMin || nValue > nMax) {
            XP_LOG(ZT_LOG_ERROR, "GetIntValue",
                   "Node[%s] value error, NodeValue[%#x], MinValue[%#x], MaxValue[%#x]", strName,
                   Low32(nValue), Low32(nMin), Low32(nMax));
            // Thrown into the handler below, which adds a line with the status after the one with
            // the numbers.
            throw static_cast<uint32_t>(ZT_E_GC_GENERIC);
        }
        // Only the value was checked for fit. A limit loses its upper half: a maximum of
        // 0x1FFFFFFFF is stored as 0xFFFFFFFF. GetIntValueEx returns it whole.
        pValue->nValue = Low32(nValue);
        pValue->nMaxValue = Low32(nMax);
        pValue->nMinValue = Low32(nMin);
        pValue->nIncrement = Low32(nInc);
        return ZT_OK;
    } catch (...) {
        return XP_CATCH_VALUE(kGet, strName, "GetIntValue");
    }
}

// The 64-bit counterpart of GetIntValue. Its record holds the node's numbers unchanged, so there
// is no fit test, and the value is not compared with the limits either.
uint32_t CZtXmlParse::GetIntValueEx(const char* strName, ZT_TS_INT_VALUE_EX* pValue,
                                    bool bIgnoreCache) {
    if (pValue == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        GenApi::IInteger* pNode = FindAs<GenApi::IInteger>(strName);
        if (pNode == nullptr)
            XP_MISSING("GetIntValueEx", strName);
        const int64_t nValue = pNode->GetValue(false, bIgnoreCache);
        const int64_t nMax = pNode->GetMax();
        const int64_t nMin = pNode->GetMin();
        const int64_t nInc = pNode->GetInc();
        pValue->nValue = nValue;
        pValue->nMaxValue = nMax;
        pValue->nMinValue = nMin;
        pValue->nIncrement = nInc;
        return ZT_OK;
    } catch (...) {
        return XP_CATCH_VALUE(kGet, strName, "GetIntValueEx");
    }
}

uint32_t CZtXmlParse::SetIntValue(const char* strName, int64_t nValue) {
    try {
        GenApi::IInteger* pNode = FindAs<GenApi::IInteger>(strName);
        if (pNode == nullptr)
            XP_MISSING("SetIntValue", strName);
        // No range test is made here: verification is on, so GenApi raises for a value outside the
        // limits and the handler turns that into a status.
        pNode->SetValue(nValue, true);
        return ZT_OK;
    } catch (...) {
        return XP_CATCH_VALUE(kSet, strName, "SetIntValue");
    }
}

uint32_t CZtXmlParse::GetFloatValue(const char* strName, ZT_TS_FLOAT_VALUE* pValue,
                                    bool bIgnoreCache) {
    if (pValue == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        GenApi::IFloat* pNode = FindAs<GenApi::IFloat>(strName);
        if (pNode == nullptr)
            XP_MISSING("GetFloatValue", strName);
        // GenApi works in double, so value and limits are rounded to float, about seven
        // significant digits. For example 16777217 is read as 16777216, and a limit of 0.1 comes
        // back as roughly 0.1000000015.
        const float fValue = static_cast<float>(pNode->GetValue(false, bIgnoreCache));
        const float fMax = static_cast<float>(pNode->GetMax());
        const float fMin = static_cast<float>(pNode->GetMin());
        pValue->fValue = fValue;
        pValue->fMaxValue = fMax;
        pValue->fMinValue = fMin;
        return ZT_OK;
    } catch (...) {
        return XP_CATCH_VALUE(kGet, strName, "GetFloatValue");
    }
}

uint32_t CZtXmlParse::SetFloatValue(const char* strName, float fValue) {
    try {
        GenApi::IFloat* pNode = FindAs<GenApi::IFloat>(strName);
        if (pNode == nullptr)
            XP_MISSING("SetFloatValue", strName);
        // Widening to double is exact, but it does not restore digits the float never had: 0.1f
        // reaches the node as about 0.1000000015.
        pNode->SetValue(static_cast<double>(fValue), true);
        return ZT_OK;
    } catch (...) {
        return XP_CATCH_VALUE(kSet, strName, "SetFloatValue");
    }
}

// The output is assigned from the finished read, so after an error it still holds what the caller
// had there.
uint32_t CZtXmlParse::GetBooleanValue(const char* strName, bool* pbValue, bool bIgnoreCache) {
    if (strName == nullptr || pbValue == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        GenApi::IBoolean* pNode = FindAs<GenApi::IBoolean>(strName);
        if (pNode == nullptr)
            XP_MISSING("GetBooleanValue", strName);
        *pbValue = pNode->GetValue(false, bIgnoreCache);
        return ZT_OK;
    } catch (...) {
        return XP_CATCH_VALUE(kGet, strName, "GetBooleanValue");
    }
}

// A null name is refused as a bad parameter before the lookup, whereas the integer, float and
// enumeration setters hand the name straight to FindAs.
uint32_t CZtXmlParse::SetBooleanValue(const char* strName, bool bValue) {
    if (strName == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        GenApi::IBoolean* pNode = FindAs<GenApi::IBoolean>(strName);
        if (pNode == nullptr)
            XP_MISSING("SetBooleanValue", strName);
        pNode->SetValue(bValue, true);
        return ZT_OK;
    } catch (...) {
        return XP_CATCH_VALUE(kSet, strName, "SetBooleanValue");
    }
}

uint32_t CZtXmlParse::SetCommandValue(const char* strName) {
    if (strName == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        GenApi::ICommand* pNode = FindAs<GenApi::ICommand>(strName);
        if (pNode == nullptr)
            XP_MISSING("SetCommandValue", strName);
        // Execute only issues the command. ZT_OK does not mean that the device has finished it, as
        // its completion is not polled here.
        pNode->Execute(true);
        return ZT_OK;
    } catch (...) {
        return XP_CATCH_VALUE(kSet, strName, "SetCommandValue");
    }
}

uint32_t CZtXmlParse::GetStringValue(const char* strName, ZT_TS_STRING_VALUE* pValue,
                                     bool bIgnoreCache) {
    if (strName == nullptr || pValue == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        GenApi::IString* pNode = FindAs<GenApi::IString>(strName);
        if (pNode == nullptr)
            XP_MISSING("GetStringValue", strName);
        const std::string strValue = pNode->GetValue(false, bIgnoreCache);
        // A longer text is cut to the field's 255 characters.
        CopyToField(pValue->strValue, sizeof(pValue->strValue), strValue);
        // This is the node's own limit, not the size of strValue, so it can be larger than the
        // text the record is able to carry.
        pValue->nLengthLimit = pNode->GetMaxLength();
        return ZT_OK;
    } catch (...) {
        return XP_CATCH_VALUE(kGet, strName, "GetStringValue");
    }
}

// Only null is refused; an empty text is passed on and can be used to clear the node.
uint32_t CZtXmlParse::SetStringValue(const char* strName, const char* strValue) {
    if (strName == nullptr || strValue == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        GenApi::IString* pNode = FindAs<GenApi::IString>(strName);
        if (pNode == nullptr)
            XP_MISSING("SetStringValue", strName);
        // With verification on, a text the node does not accept raises and is reported through the
        // handler.
        pNode->SetValue(GenApi::gcstring(strValue), true);
        return ZT_OK;
    } catch (...) {
        return XP_CATCH_VALUE(kSet, strName, "SetStringValue");
    }
}

// ---- enumerations ----

template <class Record>
uint32_t CZtXmlParse::GetEnumValueImpl(const char* strName, Record* pValue, bool bIgnoreCache,
                                       uint32_t nLimit, const char* pMethod) {
    // Shared body of GetEnumValue and GetEnumValueEx, whose records differ in how many entries
    // they hold. nLimit must match the array in Record and must not exceed
    // ZT_MAX_ENUM_ENTRY_NUM_EX, the size of the local buffer.
    if (pValue == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        GenApi::IEnumeration* pNode = FindAs<GenApi::IEnumeration>(strName);
        if (pNode == nullptr) {
            // LogPrint is called directly because the method name arrives as a pointer, which
            // XP_LOG and XP_MISSING cannot join to a literal.
            LogPrint(ZT_LOG_ERROR, XP_SOURCE, __LINE__, pMethod, m_chDevID,
                     "Get Node Value, Node does not exist, NodeName[%s]", strName ? strName : "");
            return ZT_E_GC_GENERIC;
        }
        const uint32_t nValue = Low32(pNode->GetIntValue(false, bIgnoreCache));
        GenApi::StringList_t symbolics;
        pNode->GetSymbolics(symbolics);
        uint32_t values[ZT_MAX_ENUM_ENTRY_NUM_EX];
        uint32_t nCount = 0;
        for (const std::string& strSymbolic : symbolics) {
            // The limit counts stored values, not symbolics looked at. Further entries are dropped
            // without a log line, so the current value may be missing from a full list.
            if (nCount >= nLimit)
                break;
            GenApi::IEnumEntry* pEntry = pNode->GetEntryByName(strSymbolic);
            // A symbolic without an entry is skipped and leaves no gap: if B of A, B, C has none,
            // the values are those of A and C and the count is 2.
            if (pEntry == nullptr)
                continue;
            values[nCount++] = Low32(pEntry->GetValue());
        }
        pValue->nValue = nValue;
        pValue->nEntryNum = nCount;
        // Slots from nEntryNum on are not cleared, so readers must stop at the count.
        for (uint32_t i = 0; i < nCount; ++i)
            pValue->nEntryValues[i] = values[i];
        return ZT_OK;
    } catch (...) {
        // CatchCurrentException examines the exception in flight, so it has to be called inside
        // the handler.
        return LogCaughtValue(CatchCurrentException(), kGet, strName, m_chDevID, pMethod, __LINE__);
    }
}

// Passes the capacity of the smaller record; raising it without enlarging that record's array
// would write past its end.
uint32_t CZtXmlParse::GetEnumValue(const char* strName, ZT_TS_ENUM_VALUE* pValue,
                                   bool bIgnoreCache) {
    return GetEnumValueImpl(strName, pValue, bIgnoreCache, ZT_MAX_ENUM_ENTRY_NUM,
                            "CZtXmlParse::GetEnumValue");
}

// Same reading with the larger capacity, for nodes with more entries than GetEnumValue can return.
uint32_t CZtXmlParse::GetEnumValueEx(const char* strName, ZT_TS_ENUM_VALUE_EX* pValue,
                                     bool bIgnoreCache) {
    return GetEnumValueImpl(strName, pValue, bIgnoreCache, ZT_MAX_ENUM_ENTRY_NUM_EX,
                            "CZtXmlParse::GetEnumValueEx");
}

uint32_t CZtXmlParse::SetEnumValue(const char* strName, uint32_t nValue) {
    try {
        GenApi::IEnumeration* pNode = FindAs<GenApi::IEnumeration>(strName);
        if (pNode == nullptr)
            XP_MISSING("SetEnumValue", strName);
        // Extended with zeros, not with the sign: 0xFFFFFFFF is sent as 4294967295 and does not
        // match an entry whose value is -1.
        pNode->SetIntValue(static_cast<int64_t>(static_cast<uint64_t>(nValue)), true);
        return ZT_OK;
    } catch (...) {
        return XP_CATCH_VALUE(kSet, strName, "SetEnumValue");
    }
}

uint32_t CZtXmlParse::SetEnumValueByString(const char* strName, const char* strSymbolic) {
    if (strSymbolic == nullptr || strSymbolic[0] == '\0')
        return ZT_E_INVALID_PARAM;
    try {
        GenApi::IEnumeration* pNode = FindAs<GenApi::IEnumeration>(strName);
        if (pNode == nullptr)
            XP_MISSING("SetEnumValueByString", strName);
        GenApi::StringList_t symbolics;
        pNode->GetSymbolics(symbolics);
        // Only a name listed by the node is accepted, compared exactly and with case. The entry's
        // 64-bit value is then written whole, so this path also reaches entries that SetEnumValue
        // cannot express.
        for (const std::string& strListed : symbolics) {
            if (strListed != strSymbolic)
                continue;
            GenApi::IEnumEntry* pEntry = pNode->GetEntryByName(strListed);
            if (pEntry == nullptr)
                continue;
            pNode->SetIntValue(pEntry->GetValue(), true);
            return ZT_OK;
        }
        // Reached when no listed name matched or the match had no entry; the node has not been
        // written.
        XP_LOG(ZT_LOG_ERROR, "SetEnumValueByString", "Cannot find Value[%s] in Symbolics",
               strSymbolic);
        return ZT_E_INVALID_PARAM;
    } catch (...) {
        return XP_CATCH_VALUE(kSet, strName, "SetEnumValueByString");
    }
}

// The record is both input and output: nValue selects the entry and strSymbolic receives its name.
// On an error the name field is left as it was.
uint32_t CZtXmlParse::GetEnumEntrySymbolic(const char* strName, ZT_TS_ENUM_ENTRY* pEntry) {
    if (pEntry == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        GenApi::IEnumeration* pNode = FindAs<GenApi::IEnumeration>(strName);
        if (pNode == nullptr)
            XP_MISSING("GetEnumEntrySymbolic", strName);
        // The number is extended with zeros as in SetEnumValue, so an entry with a negative value
        // is not found through its low 32 bits.
        GenApi::IEnumEntry* pFound =
            pNode->GetEntry(static_cast<int64_t>(static_cast<uint64_t>(pEntry->nValue)));
        if (pFound == nullptr) {
            XP_LOG(ZT_LOG_ERROR, "GetEnumEntrySymbolic",
                   "Get Entry, Entry does not exist, NodeName[%s]", strName);
            return ZT_E_INVALID_PARAM;
        }
        const std::string strSymbolic = pFound->GetSymbolic();
        // A cut name would name another entry or none: refuse rather than cut.
        if (strSymbolic.size() >= sizeof(pEntry->strSymbolic)) {
            // The comparison includes equality because the terminator needs a byte too: a field of
            // 64 bytes, for example, takes at most 63 characters.
            XP_LOG(ZT_LOG_ERROR, "GetEnumEntrySymbolic",
                   "Get Entry, Symbolic too long, NodeName[%s], Length[%zu]", strName,
                   strSymbolic.size());
            return ZT_E_BUFFER_TOO_SMALL;
        }
        CopyToField(pEntry->strSymbolic, sizeof(pEntry->strSymbolic), strSymbolic);
        return ZT_OK;
    } catch (...) {
        return XP_CATCH_VALUE(kGet, strName, "GetEnumEntrySymbolic");
    }
}

}  // namespace nsTessaro
