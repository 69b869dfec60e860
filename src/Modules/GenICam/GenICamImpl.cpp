// CGenICam: loading, state flags, locks and node properties.
#include "Modules/GenICam/GenICamImpl.h"

#include <new>

#include "BasicComponent/Tools/XmlParse.h"
#include "Modules/GenICam/PayloadTimeoutListener.h"
#include "Modules/GenICam/TransportLayer.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

CGenICam::CGenICam() = default;

// The stop flag is raised before the join so that a running pass ends at its next step instead of
// running to its end. The thread works on this object through a plain pointer, so it must be gone
// before any member is torn down.
CGenICam::~CGenICam() {
    m_nRecordStop.store(1);
    JoinRecordThread();
    // Reset by hand because the parser holds the address of m_fileAccess. That member is declared
    // after m_pXmlParse, so ordinary member destruction would end it first, while the parser still
    // pointed at it.
    m_pXmlParse.reset();
}

uint32_t CGenICam::LoadXml(CTransportLayer* pPort, const char* pId, const uint8_t* pData,
                           uint32_t nLength, uint32_t nZipFlag, bool bIgnoreCache) {
    if (pId == nullptr || pData == nullptr || nLength == 0)
        return ZT_E_INVALID_PARAM;
    uint32_t nLoadLength = nLength;
    // Trailing NULs are cut from text only, since a zero byte at the end of a zip can belong to
    // the archive. Text of 4 characters followed by two NULs arrives with length 6 and loads with
    // length 4.
    if (nZipFlag == 0) {
        while (nLoadLength > 0 && pData[nLoadLength - 1] == 0)
            --nLoadLength;
        // Text made only of NUL bytes is no description: refused before anything changes.
        if (nLoadLength == 0)
            return ZT_E_INVALID_PARAM;
    }

    ScopedLock lock(&m_objectLock);
    // Lowered before the old owner goes and raised once the new one exists, for callers that read
    // it without the object lock. It reports that an owner exists, not that its description
    // loaded.
    m_bHasXmlParse.store(false);
    m_pXmlParse.reset();
    m_pXmlParse.reset(new (std::nothrow) CZtXmlParse(pId));
    if (!m_pXmlParse)
        return ZT_E_NO_RESOURCE;
    m_pXmlParse->SetFileAccessCounters(&m_fileAccess);
    m_bHasXmlParse.store(true);

    // Our own copy: later readers of the description never depend on the caller's buffer.
    try {
        m_vecXmlData.assign(pData, pData + nLoadLength);
    } catch (const std::bad_alloc&) {
        m_vecXmlData.clear();
        return ZT_E_NO_RESOURCE;
    }
    m_nZipFlag = nZipFlag;

    const uint32_t nRet =
        nZipFlag != 0 ? m_pXmlParse->XML_LoadFromZip(pPort, m_vecXmlData.data(), nLoadLength)
                      : m_pXmlParse->XML_LoadFromData(
                            pPort, reinterpret_cast<const char*>(m_vecXmlData.data()), nLoadLength);
    // A failed load leaves the new owner and the copied bytes in place, while the port, the id and
    // m_bIgnoreCache keep the values of the last successful load.
    if (nRet != ZT_OK)
        return nRet;
    m_pPort.store(pPort);
    {
        ScopedLock idLock(&m_idLock);
        m_strId = pId;
    }
    m_bIgnoreCache = bIgnoreCache;
    return ZT_OK;
}

uint32_t CGenICam::SetDeviceOpen() {
    m_bOpen.store(true);
    return ZT_OK;
}

uint32_t CGenICam::SetDeviceClosed() {
    // Cleared before the wait: the remaining steps of a record pass then find their nodes refused
    // and finish quickly.
    m_bOpen.store(false);
    StopRecordThread();
    return ZT_OK;
}

void CGenICam::SetGrabbingState(const bool& bGrabbing) {
    m_bGrabbing.store(bGrabbing);
}

void CGenICam::SetDeviceStream(IPayloadTimeoutListener* pStream) {
    ScopedLock lock(&m_objectLock);
    m_pStream = pStream;
}

void CGenICam::NotifyStream(uint32_t nWidth, float fExposureTime) {
    // Takes no lock itself, so the caller must hold the object lock that guards m_pStream.
    if (m_pStream != nullptr)
        m_pStream->UpdateStreamPayloadTimeout(nWidth, fExposureTime);
}

void CGenICam::Lock() {
    m_selectorLock.Lock();
}

void CGenICam::Unlock() {
    m_selectorLock.Unlock();
}

std::vector<uint8_t> CGenICam::GetXmlData(uint32_t* pZipFlag) {
    ScopedLock lock(&m_objectLock);
    if (pZipFlag != nullptr)
        *pZipFlag = m_nZipFlag;
    return m_vecXmlData;
}

// Takes the id lock alone, so a log line does not wait for a long node operation; GetId does wait
// for one.
std::string CGenICam::LogId() {
    ScopedLock lock(&m_idLock);
    return m_strId;
}

std::string CGenICam::GetId() {
    ScopedLock lock(&m_objectLock);
    return m_strId;
}

uint32_t CGenICam::XML_GetNodeAccessMode(const char* strName, uint32_t* penAccessMode) {
    ScopedLock lock(&m_objectLock);
    // Points into m_strId, which LoadXml rewrites under the object lock, so it is valid only while
    // this lock is held.
    const char* pCtx = m_strId.c_str();
    if (strName == nullptr || penAccessMode == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pCtx, "strName[null] or AccessMode[null], Ret[0x%x]",
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // A closed device is an ordinary answer here and leaves no log line, unlike the missing owner
    // below. The record pass relies on this to skip its steps.
    if (!m_bOpen.load())
        return ZT_E_BAD_STATE;
    if (!m_pXmlParse) {
        ZT_LOG(ZT_LOG_ERROR, pCtx, "strName[%s], Ret[0x%x]", strName, ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    const uint32_t nRet = m_pXmlParse->XML_GetNodeAccessMode(strName, penAccessMode);
    if (nRet != ZT_OK)
        ZT_LOG(ZT_LOG_ERROR, pCtx, "PropertyName[%s], Ret[0x%x]", strName, nRet);
    return nRet;
}

// Has no open test, unlike XML_GetNodeAccessMode: the interface type can be asked for as soon as
// an owner exists.
uint32_t CGenICam::XML_GetNodeInterfaceType(const char* strName, uint32_t* penInterfaceType) {
    ScopedLock lock(&m_objectLock);
    const char* pCtx = m_strId.c_str();
    if (strName == nullptr || penInterfaceType == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pCtx, "strName[null] or penInterfaceType[null], Ret[0x%x]",
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    if (!m_pXmlParse) {
        ZT_LOG(ZT_LOG_ERROR, pCtx, "strName[%s], Ret[0x%x]", strName, ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    const uint32_t nRet = m_pXmlParse->XML_GetNodeInterfaceType(strName, penInterfaceType);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pCtx, "PropertyName[%s], Ret[0x%x]", strName, nRet);
        return nRet;
    }
    ZT_LOG(ZT_LOG_DEBUG, pCtx,
           "Get Node Interface Type success! PropertyName[%s], InterfaceType[%d]", strName,
           *penInterfaceType);
    return ZT_OK;
}

}  // namespace nsTessaro
