// CGenICam typed values: the common frame (lock, name, pointer and state checks, one log
// line per refusal or failure), the stream notifications and the command special cases.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "BasicComponent/Tools/XmlParse.h"
#include "Modules/Base/Common.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/GenICam/TransportLayer.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
constexpr const char* kQuickTrigger = "QuickSoftwareTrigger";
constexpr size_t kQuickTriggerLen = 20;  // strlen(kQuickTrigger)
constexpr int64_t kQuickTriggerBase = 0x50130;
constexpr long kQuickTriggerMax = 15;
// The number after the word is read from at most this many characters.
constexpr size_t kQuickNumberMax = 20;

// Trigger line of a quick software trigger name: the decimal number right after the word
// (none: line 0). False when the tail is longer than the number field.
bool QuickTriggerLine(const char* pAfterWord, long* pLine) {
    const size_t nTail = std::strlen(pAfterWord);
    // A tail of exactly 20 characters still fits, because the buffer below has one more byte for
    // the terminator.
    if (nTail > kQuickNumberMax)
        return false;
    // The zero fill supplies the terminator: the copy takes nTail bytes without the one of the
    // source, and strtol would otherwise run past the digits.
    char chNumber[kQuickNumberMax + 1] = {};
    std::memcpy(chNumber, pAfterWord, nTail);
    errno = 0;
    const long n = std::strtol(chNumber, nullptr, 10);
    if (errno == ERANGE)
        return false;
    *pLine = n;
    return true;
}
}  // namespace

// Expands to a member access, so the macros below work only inside CGenICam methods. The methods
// here take m_objectLock before they use it.
#define GC_CTX m_strId.c_str()
// Has to come before the other checks of a method, since their log lines print strName with %s and
// need a real string. On refusal it returns from the enclosing method, not just from the macro.
#define GC_CHECK_NAME(strName)                                                             \
    do {                                                                                   \
        if ((strName) == nullptr) {                                                        \
            ZT_LOG(ZT_LOG_ERROR, GC_CTX, "Property[null], Ret[0x%x]", ZT_E_INVALID_PARAM); \
            return ZT_E_INVALID_PARAM;                                                     \
        }                                                                                  \
    } while (0)
// The format passed as line must take a string and then a hexadecimal number, in that order,
// because strName and the status are what follow it.
#define GC_CHECK_PTR(p, line, strName)                                       \
    do {                                                                     \
        if ((p) == nullptr) {                                                \
            ZT_LOG(ZT_LOG_ERROR, GC_CTX, line, strName, ZT_E_INVALID_PARAM); \
            return ZT_E_INVALID_PARAM;                                       \
        }                                                                    \
    } while (0)

// The read-side frame shared by the getters with a record.
#define GC_GET_FRAME(strName, pValue, nullLine)                                           \
    ScopedLock lock(&m_objectLock);                                                       \
    GC_CHECK_NAME(strName);                                                               \
    GC_CHECK_PTR(pValue, nullLine, strName);                                              \
    if (!Usable()) {                                                                      \
        ZT_LOG(ZT_LOG_ERROR, GC_CTX, "Property[%s], Ret[0x%x]", strName, ZT_E_BAD_STATE); \
        return ZT_E_BAD_STATE;                                                            \
    }

// On failure nRet is evaluated more than once, so pass a variable and not the call itself, or the
// device access would be repeated for the log and for the return.
#define GC_FAIL_IF(nRet, strName)                                                     \
    do {                                                                              \
        if ((nRet) != ZT_OK) {                                                        \
            ZT_LOG(ZT_LOG_ERROR, GC_CTX, "Property[%s], Ret[0x%x]", strName, (nRet)); \
            return (nRet);                                                            \
        }                                                                             \
    } while (0)

uint32_t CGenICam::GetIntValue(const char* strName, ZT_TS_INT_VALUE* pValue) {
    // The frame is not wrapped in do/while like the other macros: it declares the lock in the
    // method's own scope, so that the lock is held until the method returns and covers the
    // node-map call below as well as the checks.
    GC_GET_FRAME(strName, pValue, "Property[%s], Value[null], Ret[0x%x]");
    // This getter has no cache argument, so the object-wide m_bIgnoreCache alone decides. The
    // pointer is used only after Usable() has passed, a rule that holds for each node-map call in
    // these methods.
    const uint32_t nRet = m_pXmlParse->GetIntValue(strName, pValue, m_bIgnoreCache);
    GC_FAIL_IF(nRet, strName);
    return ZT_OK;
}

uint32_t CGenICam::GetIntValueEx(const char* strName, ZT_TS_INT_VALUE_EX* pValue) {
    // Taken here so that m_bIgnoreCache is read under the lock. GetIntValueEx2 takes the same lock
    // again on this thread, so m_objectLock has to be recursive; a plain mutex would deadlock.
    ScopedLock lock(&m_objectLock);
    return GetIntValueEx2(strName, pValue, m_bIgnoreCache);
}

uint32_t CGenICam::GetIntValueEx2(const char* strName, ZT_TS_INT_VALUE_EX* pValue,
                                  bool bIgnoreCache) {
    GC_GET_FRAME(strName, pValue, "Property[%s], Value[null], Ret[0x%x]");
    // The caller's flag is used as it is and m_bIgnoreCache is not mixed in, unlike in the enum
    // and float getters. GetIntValueEx relies on this by passing the member itself.
    const uint32_t nRet = m_pXmlParse->GetIntValueEx(strName, pValue, bIgnoreCache);
    GC_FAIL_IF(nRet, strName);
    // The record is read for the trace only after the failure check, so a failed call never logs
    // its contents.
    ZT_LOG(ZT_LOG_TRACE, GC_CTX, "Get Int Value success! Property[%s] , Value[%lld]", strName,
           static_cast<long long>(pValue->nValue));
    return ZT_OK;
}

uint32_t CGenICam::SetIntValue(const char* strName, int64_t nValue) {
    ScopedLock lock(&m_objectLock);
    GC_CHECK_NAME(strName);
    // An unusable object and a failed write end in one status, so that both share the single log
    // line below, which also shows the value that was refused.
    uint32_t nRet = Usable() ? m_pXmlParse->SetIntValue(strName, nValue) : ZT_E_BAD_STATE;
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, GC_CTX, "Property[%s], Value[%lld], Ret[0x%x]", strName,
               static_cast<long long>(nValue), nRet);
        return nRet;
    }
    // Runs only after the write succeeded, so the stream is not told of a width the device
    // refused. The 0.0f says that the exposure did not change. The call is made with m_objectLock
    // held, so a listener that waits for another thread needing this lock would deadlock.
    if (std::strcmp(strName, "Width") == 0)
        NotifyStream(static_cast<uint32_t>(nValue), 0.0f);
    ZT_LOG(ZT_LOG_TRACE, GC_CTX, "Set Int Value success! Property[%s], Value[%lld]", strName,
           static_cast<long long>(nValue));
    return ZT_OK;
}

uint32_t CGenICam::GetEnumValue(const char* strName, ZT_TS_ENUM_VALUE* pValue, bool bIgnoreCache) {
    GC_GET_FRAME(strName, pValue, "Property[%s], Value[null], Ret[0x%x]");
    // Either flag is enough to bypass the cache: a caller can ask for a fresh value while the
    // object-wide setting allows caching, but passing false cannot switch caching on when
    // m_bIgnoreCache is set.
    const uint32_t nRet =
        m_pXmlParse->GetEnumValue(strName, pValue, bIgnoreCache || m_bIgnoreCache);
    GC_FAIL_IF(nRet, strName);
    ZT_LOG(ZT_LOG_TRACE, GC_CTX, "Get Enum Value success! Property[%s] Value[%d]", strName,
           pValue->nValue);
    return ZT_OK;
}

uint32_t CGenICam::GetEnumValueEx(const char* strName, ZT_TS_ENUM_VALUE_EX* pValue,
                                  bool bIgnoreCache) {
    GC_GET_FRAME(strName, pValue, "Property[%s], Value[null], Ret[0x%x]");
    // The cache rule is that of GetEnumValue; only the record type and the node-map call differ.
    const uint32_t nRet =
        m_pXmlParse->GetEnumValueEx(strName, pValue, bIgnoreCache || m_bIgnoreCache);
    GC_FAIL_IF(nRet, strName);
    ZT_LOG(ZT_LOG_TRACE, GC_CTX, "Get EnumEx Value success! Property[%s] Value[%d]", strName,
           pValue->nValue);
    return ZT_OK;
}

uint32_t CGenICam::SetEnumValue(const char* strName, uint32_t nValue) {
    ScopedLock lock(&m_objectLock);
    GC_CHECK_NAME(strName);
    // No stream notification follows an enum write. In these setters only Width, written as an
    // integer, and ExposureTime, written as a float, lead to one.
    const uint32_t nRet = Usable() ? m_pXmlParse->SetEnumValue(strName, nValue) : ZT_E_BAD_STATE;
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, GC_CTX, "Property[%s], Value[%d], Ret[0x%x]", strName, nValue, nRet);
        return nRet;
    }
    ZT_LOG(ZT_LOG_TRACE, GC_CTX, "Set Enum Value success!Property[%s], Value[%d]", strName, nValue);
    return ZT_OK;
}

uint32_t CGenICam::SetEnumValueByString(const char* strName, const char* strSymbolic) {
    ScopedLock lock(&m_objectLock);
    GC_CHECK_NAME(strName);
    // Checked before the state, because the failure line below prints strSymbolic with %s
    // whichever way the call fails, an unusable object included.
    GC_CHECK_PTR(strSymbolic, "Property[%s], Value[null], Ret[0x%x]", strName);
    const uint32_t nRet =
        Usable() ? m_pXmlParse->SetEnumValueByString(strName, strSymbolic) : ZT_E_BAD_STATE;
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, GC_CTX, "Property[%s], Value[%s], Ret[0x%x]", strName, strSymbolic,
               nRet);
        return nRet;
    }
    ZT_LOG(ZT_LOG_TRACE, GC_CTX, "Set Enum Value success!Property[%s], Value[%s]", strName,
           strSymbolic);
    return ZT_OK;
}

uint32_t CGenICam::GetEnumEntrySymbolic(const char* strName, ZT_TS_ENUM_ENTRY* pEntry) {
    GC_GET_FRAME(strName, pEntry, "Property[%s], Entry[null], Ret[0x%x]");
    // No cache flag is passed on here, so neither a caller nor m_bIgnoreCache influences this
    // lookup through the call.
    const uint32_t nRet = m_pXmlParse->GetEnumEntrySymbolic(strName, pEntry);
    GC_FAIL_IF(nRet, strName);
    ZT_LOG(ZT_LOG_TRACE, GC_CTX, "Get Enum Value success!Property[%s]", strName);
    return ZT_OK;
}

uint32_t CGenICam::GetFloatValue(const char* strName, ZT_TS_FLOAT_VALUE* pValue,
                                 bool bIgnoreCache) {
    GC_GET_FRAME(strName, pValue, "Property[%s], value[null], Ret[0x%x]");
    // A true argument or a true m_bIgnoreCache forces a fresh read, as with the enum getters.
    const uint32_t nRet =
        m_pXmlParse->GetFloatValue(strName, pValue, bIgnoreCache || m_bIgnoreCache);
    GC_FAIL_IF(nRet, strName);
    // A float reaches a variadic function as double in any case; the cast makes that visible and
    // matches %f.
    ZT_LOG(ZT_LOG_TRACE, GC_CTX, "Get Float Value success!Property[%s] Value[%f]", strName,
           static_cast<double>(pValue->fValue));
    return ZT_OK;
}

uint32_t CGenICam::SetFloatValue(const char* strName, float fValue) {
    ScopedLock lock(&m_objectLock);
    GC_CHECK_NAME(strName);
    // The state is tested apart from the write, so an unusable object returns before the node map
    // is touched and has its own log line.
    if (!Usable()) {
        ZT_LOG(ZT_LOG_ERROR, GC_CTX, "Property[%s], Value[%f], Ret[0x%x]", strName,
               static_cast<double>(fValue), ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    const uint32_t nRet = m_pXmlParse->SetFloatValue(strName, fValue);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, GC_CTX, "Property[%s],  Value[%f], Ret[0x%x]", strName,
               static_cast<double>(fValue), nRet);
        return nRet;
    }
    // The counterpart of the Width case in SetIntValue: the name must match exactly, the write
    // must have succeeded, and the 0 says that the width did not change. It also runs under
    // m_objectLock.
    if (std::strcmp(strName, "ExposureTime") == 0)
        NotifyStream(0, fValue);
    ZT_LOG(ZT_LOG_TRACE, GC_CTX, "Set Float Value success!Property[%s], Value[%f]", strName,
           static_cast<double>(fValue));
    return ZT_OK;
}

uint32_t CGenICam::GetBoolValue(const char* strName, bool* pbValue) {
    GC_GET_FRAME(strName, pbValue, "Property[%s], value[null], Ret[0x%x]");
    // Follows m_bIgnoreCache alone, like the integer and string getters without a cache argument.
    const uint32_t nRet = m_pXmlParse->GetBooleanValue(strName, pbValue, m_bIgnoreCache);
    GC_FAIL_IF(nRet, strName);
    // *pbValue is read only here, after the failure check, since a failed call need not have set
    // it.
    ZT_LOG(ZT_LOG_TRACE, GC_CTX, "Get Bool Value success!Property[%s], Value[%d]", strName,
           *pbValue ? 1 : 0);
    return ZT_OK;
}

uint32_t CGenICam::SetBoolValue(const char* strName, bool bValue) {
    ScopedLock lock(&m_objectLock);
    GC_CHECK_NAME(strName);
    // The conditional keeps m_pXmlParse untouched when the object is unusable and still yields a
    // status for the common failure line.
    const uint32_t nRet = Usable() ? m_pXmlParse->SetBooleanValue(strName, bValue) : ZT_E_BAD_STATE;
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, GC_CTX, "Property[%s], Value[%d], Ret[0x%x]", strName, bValue ? 1 : 0,
               nRet);
        return nRet;
    }
    ZT_LOG(ZT_LOG_TRACE, GC_CTX, "Set Bool Value success!Property[%s], Value[%d]", strName,
           bValue ? 1 : 0);
    return ZT_OK;
}

uint32_t CGenICam::GetStringValue(const char* strName, ZT_TS_STRING_VALUE* pValue) {
    GC_GET_FRAME(strName, pValue, "Property[%s], value[null], Ret[0x%x]");
    // The text stays out of the success trace below, which gives only the name, whereas
    // SetStringValue logs the value it wrote.
    const uint32_t nRet = m_pXmlParse->GetStringValue(strName, pValue, m_bIgnoreCache);
    GC_FAIL_IF(nRet, strName);
    ZT_LOG(ZT_LOG_TRACE, GC_CTX, "Get String Value success!Property[%s]", strName);
    return ZT_OK;
}

uint32_t CGenICam::SetStringValue(const char* strName, const char* strValue) {
    ScopedLock lock(&m_objectLock);
    GC_CHECK_NAME(strName);
    // Has to follow the name check, whose result it needs for its own message, and precede the
    // write and the two later log lines that print strValue.
    GC_CHECK_PTR(strValue, "Property[%s], value[null], Ret[0x%x]", strName);
    const uint32_t nRet =
        Usable() ? m_pXmlParse->SetStringValue(strName, strValue) : ZT_E_BAD_STATE;
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, GC_CTX, "Property[%s], Value[%s], Ret[0x%x]", strName, strValue, nRet);
        return nRet;
    }
    ZT_LOG(ZT_LOG_TRACE, GC_CTX, "Set String Value success! Property[%s], Value[%s]", strName,
           strValue);
    return ZT_OK;
}

uint32_t CGenICam::SetCommandValue(const char* strName) {
    ScopedLock lock(&m_objectLock);
    GC_CHECK_NAME(strName);
    if (!Usable()) {
        ZT_LOG(ZT_LOG_ERROR, GC_CTX, "Property[%s], Ret[0x%x]", strName, ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    // Only these two exact names are timed. A quick trigger name is not equal to either of them,
    // so it is logged at trace level without a time.
    const bool bTimed = std::strcmp(strName, "TriggerSoftware") == 0 ||
                        std::strcmp(strName, "AcquisitionStart") == 0;
    // The clock is read before the command is chosen and issued, so the logged time covers the
    // whole of that work. For other commands it is not read at all and the 0.0 is never used.
    const double fStart = bTimed ? GetHighResTimeMs() : 0.0;

    uint32_t nRet = ZT_OK;
    // The trigger line is the number right after the word, wherever the word sits in the name.
    if (const char* pWord = std::strstr(strName, kQuickTrigger)) {
        long nLine = 0;
        // Parsing starts behind the word and not at the start of the name, so a prefix has no
        // influence on the number. A tail too long or out of range for long becomes
        // ZT_E_INVALID_PARAM and nothing is written.
        if (!QuickTriggerLine(pWord + kQuickTriggerLen, &nLine)) {
            nRet = ZT_E_INVALID_PARAM;
        } else if (nLine >= 0 && nLine <= kQuickTriggerMax) {
            ZT_LOG(ZT_LOG_TRACE, GC_CTX, "QuickSoftwareTrigger[%d] once", static_cast<int>(nLine));
            // The four bytes are all zero, so the register gets the same content in either byte
            // order and no conversion is needed.
            const uint32_t nZero = 0;
            // The quick path writes the register through the port and bypasses the node map. The
            // pointer is loaded once into a local, so the null test and the call see the same port
            // even if m_pPort changes in between.
            CTransportLayer* pPort = m_pPort.load();
            nRet = pPort != nullptr ? pPort->WriteMem(&nZero, kQuickTriggerBase + 4 * nLine, 4)
                                    : ZT_E_BAD_STATE;
        }
    } else {
        // Names without the word go to the node map, which resolves and executes the command.
        nRet = m_pXmlParse->SetCommandValue(strName);
    }
    // Both paths meet here: a bad number, a missing port, a failed register write and a failed
    // node-map command all leave through this one log line.
    GC_FAIL_IF(nRet, strName);
    if (bTimed) {
        ZT_LOG(ZT_LOG_INFO, GC_CTX, "Set Command Value success! CommandTime[%f], Property[%s]",
               GetHighResTimeMs() - fStart, strName);
    } else {
        ZT_LOG(ZT_LOG_TRACE, GC_CTX, "Set Command Value success! Property[%s]", strName);
    }
    return ZT_OK;
}

}  // namespace nsTessaro
