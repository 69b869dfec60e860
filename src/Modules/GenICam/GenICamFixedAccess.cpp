// CGenICam side of the fixed-feature family: the checks of each member's table row under the
// object lock, then the node-map side. Only the image basics write log lines.
#include "BasicComponent/Tools/XmlParse.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

// Stands in front of the fixed-feature table: the member's row is looked up under the object lock,
// its get or set check picks the tests to run, and the table side then does the access on the
// parser. The parser is passed as a dereferenced pointer, so each accepted check must first have
// proved that it exists. The image basics use no row check; they make the plain tests themselves
// and log the outcome.
uint32_t CGenICam::GetFixedFeature(EFixedFeature eFeature, void* pRecord) {
    ScopedLock lock(&m_objectLock);
    const FixedFeatureInfo* pInfo = FixedFeatureOf(eFeature);
    if (pInfo == nullptr)
        return ZT_E_NOT_SUPPORTED;
    switch (pInfo->eGetCheck) {
        case EFixedCheck::Plain:
            if (pRecord == nullptr)
                return ZT_E_INVALID_PARAM;
            [[fallthrough]];
        // Width enters here, so its null record goes on to the parser, while a null record for
        // Height has already stopped above with ZT_E_INVALID_PARAM.
        case EFixedCheck::NoNullTest:
            if (!Usable())
                return ZT_E_BAD_STATE;
            break;
        case EFixedCheck::GigE:
            if (pRecord == nullptr)
                return ZT_E_INVALID_PARAM;
            if (!m_pXmlParse)
                return ZT_E_BAD_STATE;
            break;
        // Reached by members without a getter, such as TriggerSoftwareExecute.
        default:
            return ZT_E_NOT_SUPPORTED;
    }
    return FixedFeatureGet(*m_pXmlParse, eFeature, pRecord);
}

uint32_t CGenICam::SetFixedFeature(EFixedFeature eFeature, const FixedValue& value) {
    ScopedLock lock(&m_objectLock);
    const FixedFeatureInfo* pInfo = FixedFeatureOf(eFeature);
    if (pInfo == nullptr)
        return ZT_E_NOT_SUPPORTED;
    switch (pInfo->eSetCheck) {
        // Used by DeviceUserID: null text on a closed object gives ZT_E_INVALID_PARAM, because the
        // pointer is tested before the state.
        case EFixedCheck::NullText:
            if (value.pText == nullptr)
                return ZT_E_INVALID_PARAM;
            [[fallthrough]];
        case EFixedCheck::Plain:
            if (!Usable())
                return ZT_E_BAD_STATE;
            break;
        // Used by GevSCPSPacketSize: a write during grabbing is refused with the same code as one
        // on a closed object.
        case EFixedCheck::NotGrabbing:
            if (!Usable() || m_bGrabbing.load())
                return ZT_E_BAD_STATE;
            break;
        case EFixedCheck::OwnerOnly:
            if (!m_pXmlParse)
                return ZT_E_BAD_STATE;
            break;
        default:
            return ZT_E_NOT_SUPPORTED;
    }
    return FixedFeatureSet(*m_pXmlParse, eFeature, value);
}

uint32_t CGenICam::GetImageInfo(ZT_TS_IMAGE_BASIC_INFO* pInfo) {
    ScopedLock lock(&m_objectLock);
    uint32_t nRet = ZT_OK;
    if (pInfo == nullptr)
        nRet = ZT_E_INVALID_PARAM;
    else if (!Usable())
        nRet = ZT_E_BAD_STATE;
    else
        nRet = FixedImageInfo(*m_pXmlParse, pInfo);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "Get Image Info failed, Ret[0x%x]", nRet);
        return nRet;
    }
    ZT_LOG(ZT_LOG_INFO, m_strId.c_str(), "Get Image Info success!");
    return ZT_OK;
}

}  // namespace nsTessaro
