#include "Modules/Interface/GenTLInterface.h"

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

uint32_t CGenTLInterface::Init(const ZT_INTERFACE_INFO* pInfo) {
    return pInfo == nullptr ? ZT_E_INVALID_PARAM : ZT_E_NOT_SUPPORTED;  // needs the producers
}

int32_t CGenTLInterface::OnDestroy() {
    m_state.m_bOpened.store(false);  // the interface closes itself once it can open
    m_state.m_bXmlLoaded.store(false);
    return 0;
}

uint32_t CGenTLInterface::GetGenICamXML(uint8_t* /*pBuffer*/, uint32_t /*nSize*/, uint32_t* pLength,
                            bool /*bLengthOnly*/) {
    if (pLength == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return ZT_E_BAD_STATE;  // no description has been fetched
}

uint32_t CGenTLInterface::LocalUpgrade(const char* pFilePath) {
    return pFilePath == nullptr ? ZT_E_INVALID_PARAM : ZT_E_NOT_SUPPORTED;
}

uint32_t CGenTLInterface::GetUpgradeProcess(uint32_t* pProgress) {
    return pProgress == nullptr ? ZT_E_INVALID_PARAM : ZT_E_NOT_SUPPORTED;
}

uint32_t CGenTLInterface::FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* /*pErrorList*/) {
    if (pFileName == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return m_state.m_bOpened.load() ? ZT_E_NOT_SUPPORTED : ZT_E_BAD_STATE;
}

uint32_t CGenTLInterface::FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* /*pNodeList*/) {
    if (pFileName == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return m_state.m_bOpened.load() ? ZT_E_NOT_SUPPORTED : ZT_E_BAD_STATE;
}

}  // namespace nsTessaro
