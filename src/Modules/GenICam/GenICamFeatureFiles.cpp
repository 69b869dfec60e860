// CGenICam feature files: checks, the object lock for the whole load or save, one log line
// per refusal or failure.
#include "BasicComponent/Tools/XmlParse.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

// Loads and saves feature files by passing the file name to the parser, and loads feature text
// given as a string. The two file methods share one opening macro that takes the object lock and
// tests the name, then the state. The string method makes its own state test and writes no log
// line.
#define GC_CTX m_strId.c_str()

// Has to be the first statement of a method. It is deliberately no closed block: the lock it
// declares must live until the method returns, and a do-while wrapper would release it before the
// parser call. Null and empty names share one log text and one code.
#define GC_FILE_FRAME(pFileName)                                                              \
    ScopedLock lock(&m_objectLock);                                                           \
    if ((pFileName) == nullptr || (pFileName)[0] == '\0') {                                   \
        ZT_LOG(ZT_LOG_ERROR, GC_CTX, "FileName[null], Ret[0x%x]", ZT_E_INVALID_PARAM);        \
        return ZT_E_INVALID_PARAM;                                                            \
    }                                                                                         \
    if (!Usable()) {                                                                          \
        ZT_LOG(ZT_LOG_ERROR, GC_CTX, "FileName[%s], Ret[0x%x]", (pFileName), ZT_E_BAD_STATE); \
        return ZT_E_BAD_STATE;                                                                \
    }

uint32_t CGenICam::FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* pErrorList) {
    GC_FILE_FRAME(pFileName);
    const uint32_t nRet = m_pXmlParse->FeatureLoad(pFileName, pErrorList);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, GC_CTX, "FileName[%s], Ret[0x%x]", pFileName, nRet);
        return nRet;
    }
    ZT_LOG(ZT_LOG_INFO, GC_CTX, "Load success! FileName[%s]", pFileName);
    return ZT_OK;
}

uint32_t CGenICam::FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* pNodeList) {
    GC_FILE_FRAME(pFileName);
    const uint32_t nRet = m_pXmlParse->FeatureSave(pFileName, pNodeList);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, GC_CTX, "FileName[%s], Ret[0x%x]", pFileName, nRet);
        return nRet;
    }
    ZT_LOG(ZT_LOG_INFO, GC_CTX, "Save success! FileName[%s]", pFileName);
    return ZT_OK;
}

// Empty text is not refused here; it goes to the parser, whose result is returned unchanged.
uint32_t CGenICam::FeatureLoadByString(const std::string& strText) {
    ScopedLock lock(&m_objectLock);
    if (!Usable())
        return ZT_E_BAD_STATE;
    return m_pXmlParse->FeatureLoadByString(strText);
}

}  // namespace nsTessaro
