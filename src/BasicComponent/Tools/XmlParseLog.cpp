/*
 * Turns an exception that a CZtXmlParse method has just caught into one error log line and the
 * status that method returns. The status comes from GenICamExceptionToCode, while the switch on
 * the caught kind picks the text alone, so rewording a line cannot change what callers receive.
 * Method name, context and line number are passed in by the caller, so a log entry points at the
 * catch site and not at this code.
 */
#include "BasicComponent/Tools/XmlParseLog.h"

namespace nsTessaro {

uint32_t LogCaughtTree(EGcGroup eGroup, const SGcCaught& caught, const char* pContext,
                       const char* pFunction, int32_t nLine) {
    const uint32_t nRet = GenICamExceptionToCode(eGroup, caught);
    switch (caught.eKind) {
        case SGcCaught::GenICam:
            if (eGroup == EGcGroup::LoadTree)
                LogPrint(ZT_LOG_ERROR, XP_SOURCE, nLine, pFunction, pContext, "Exception[%s]",
                         caught.strWhat.c_str());
            else
                LogPrint(ZT_LOG_ERROR, XP_SOURCE, nLine, pFunction, pContext, "%s[%s]",
                         caught.pClassName, caught.strWhat.c_str());
            break;
        case SGcCaught::Status:
            // A status caught for NodeAttribute falls through to the generic text, so its number
            // is not logged; nRet was already derived from it above.
            if (eGroup != EGcGroup::NodeAttribute) {
                LogPrint(ZT_LOG_ERROR, XP_SOURCE, nLine, pFunction, pContext, "ErrCode[%d]",
                         static_cast<int32_t>(caught.nStatus));
                break;
            }
            [[fallthrough]];
        case SGcCaught::Other:
            LogPrint(ZT_LOG_ERROR, XP_SOURCE, nLine, pFunction, pContext, "Unknow Exception");
            break;
    }
    return nRet;
}

uint32_t LogCaughtValue(const SGcCaught& caught, const char* pPrefix, const char* pName,
                        const char* pContext, const char* pFunction, int32_t nLine) {
    // Passing a null pointer to %s is undefined, so a missing name is logged as empty text.
    const char* pNodeName = pName ? pName : "";
    switch (caught.eKind) {
        case SGcCaught::GenICam:
            LogPrint(ZT_LOG_ERROR, XP_SOURCE, nLine, pFunction, pContext,
                     "%s, NodeName[%s], %s[%s]", pPrefix, pNodeName, caught.pClassName,
                     caught.strWhat.c_str());
            break;
        // Hexadecimal here, signed decimal in LogCaughtTree: 0x80000001 shows there as
        // -2147483647.
        case SGcCaught::Status:
            LogPrint(ZT_LOG_ERROR, XP_SOURCE, nLine, pFunction, pContext,
                     "%s, NodeName[%s], ErrCode[0x%x]", pPrefix, pNodeName, caught.nStatus);
            break;
        case SGcCaught::Other:
            LogPrint(ZT_LOG_ERROR, XP_SOURCE, nLine, pFunction, pContext,
                     "%s, NodeName[%s], Unknow Exception", pPrefix, pNodeName);
            break;
    }
    return GenICamExceptionToCode(EGcGroup::Values, caught);
}

}  // namespace nsTessaro
