#include "Modules/Interface/GenTLInterface.h"

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

uint32_t CGenTLInterface::Init(const ZT_INTERFACE_INFO* pInfo) {
    return pInfo == nullptr ? ZT_E_INVALID_PARAM : ZT_E_NOT_SUPPORTED;  // needs the producers
}

uint32_t CGenTLInterface::GetGenTLInterfaceInfo(ZT_GENTL_IF_INFO* pInfo) const {
    if (pInfo == nullptr || !m_bOpenedByGenTL)
        return ZT_E_INVALID_PARAM;
    *pInfo = m_stGenTLInfo;
    return ZT_OK;
}

int32_t CGenTLInterface::OnDestroy() {
    m_state.m_bOpened.store(false);  // the interface closes itself once it can open
    m_state.m_bXmlLoaded.store(false);
    return 0;
}

}  // namespace nsTessaro
