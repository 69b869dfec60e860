// CGenICam: device file access. A transfer holds the object lock throughout; the progress
// query takes no lock and reads only the facade's own counters, so another thread can follow
// a transfer, even across a reload of the description.
#include "BasicComponent/Tools/XmlParse.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// Moves a file between host and device, either by a host file name or through a caller's buffer,
// and reports how far a transfer has got. Mode 1 picks the parser's read call and mode 2 its write
// call. Both kinds of transfer keep the object lock until they end, so the progress query relies
// on atomic flags and counters, and on a log name fetched through LogId, to run beside them.
constexpr uint32_t kModeRead = 1;
constexpr uint32_t kModeWrite = 2;
}  // namespace

// Later refusals and transfer failures share one exit: nRet is settled first, then logged once
// with both names. The null test has to return earlier, because that log line prints the names
// with %s.
uint32_t CGenICam::FileAccess(const char* pUserFileName, const char* pDevFileName, uint32_t nMode) {
    ScopedLock lock(&m_objectLock);
    const char* pCtx = m_strId.c_str();
    if (pUserFileName == nullptr || pDevFileName == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pCtx, "FileName[null], Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    uint32_t nRet = ZT_OK;
    // Names are tested before the state, so an empty name on a closed object gives
    // ZT_E_INVALID_PARAM, not ZT_E_BAD_STATE.
    if (*pDevFileName == '\0' || *pUserFileName == '\0')
        nRet = ZT_E_INVALID_PARAM;
    else if (!Usable())
        nRet = ZT_E_BAD_STATE;
    else if (nMode == kModeRead)
        nRet = m_pXmlParse->FileAccessRead(pUserFileName, pDevFileName);
    else if (nMode == kModeWrite)
        nRet = m_pXmlParse->FileAccessWrite(pUserFileName, pDevFileName);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pCtx, "UserFileName[%s], DevFileName[%s], Mode[%d], Ret[0x%x]",
               pUserFileName, pDevFileName, nMode, nRet);
        return nRet;
    }
    ZT_LOG(ZT_LOG_INFO, pCtx, "File Access success! UserFileName[%s], DevFileName[%s], Mode[%d]",
           pUserFileName, pDevFileName, nMode);
    return ZT_OK;
}

// The record and both of its pointers must be non-null before anything below reads through them.
// The user side is a memory buffer, not a named file, so only the device name is tested for being
// empty.
uint32_t CGenICam::FileAccessEx(ZT_TS_FILE_ACCESS_EX* pAccess, uint32_t nMode) {
    ScopedLock lock(&m_objectLock);
    const char* pCtx = m_strId.c_str();
    if (pAccess == nullptr || pAccess->pUserFileBuf == nullptr ||
        pAccess->pDevFileName == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pCtx, "FileName[null], Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    const uint32_t nRefusal = *pAccess->pDevFileName == '\0' ? ZT_E_INVALID_PARAM
                              : !Usable()                    ? ZT_E_BAD_STATE
                                                             : ZT_OK;
    if (nRefusal != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pCtx, "pFileBufSize[%d] Mode[%d], Ret[0x%x]", pAccess->nFileBufSize,
               nMode, nRefusal);
        return nRefusal;
    }
    uint32_t nRet = ZT_OK;
    if (nMode == kModeRead)
        nRet = m_pXmlParse->FileAccessReadEx(pAccess);
    else if (nMode == kModeWrite)
        nRet = m_pXmlParse->FileAccessWriteEx(pAccess);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pCtx, "DevFileName[%s], Mode[%d], Ret[0x%x]", pAccess->pDevFileName,
               nMode, nRet);
        return nRet;
    }
    ZT_LOG(ZT_LOG_INFO, pCtx, "File Access success!DevFileName[%s], Mode[%d]",
           pAccess->pDevFileName, nMode);
    return ZT_OK;
}

uint32_t CGenICam::GetFileAccessProgress(ZT_TS_FILE_ACCESS_PROGRESS* pProgress) {
    if (pProgress == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, LogId().c_str(), "FileAccessProgress[null], Ret[0x%x]",
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // These flags stand in for Usable() and the parser pointer, which the other methods read under
    // the lock.
    if (!m_bHasXmlParse.load() || !m_bOpen.load()) {
        ZT_LOG(ZT_LOG_ERROR, LogId().c_str(), "XmlParse[null], Ret[0x%x]", ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    // The counters are loaded one by one, so done and total need not belong to the same moment of
    // a running transfer. They are stored before the result is tested, so the caller gets them
    // along with a failure code too.
    pProgress->nCompleted = static_cast<int64_t>(m_fileAccess.nDone.load());
    pProgress->nTotal = static_cast<int64_t>(m_fileAccess.nTotal.load());
    const uint32_t nRet = m_fileAccess.nResult.load();
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, LogId().c_str(), "Ret[0x%x]", nRet);
        return nRet;
    }
    ZT_LOG(ZT_LOG_INFO, LogId().c_str(), "Get Progress success! Completed[%lld], Total[%lld]",
           static_cast<long long>(pProgress->nCompleted),
           static_cast<long long>(pProgress->nTotal));
    return ZT_OK;
}

}  // namespace nsTessaro
