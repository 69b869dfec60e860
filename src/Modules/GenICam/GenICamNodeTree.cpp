// CGenICam: the node tree of the ZT_XML_ exports, node feature records, the update callback
// and cache invalidation. The tree calls work on a loaded description whether or not the
// owner has marked the object open; invalidation needs it open.
#include "BasicComponent/Tools/XmlParse.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

uint32_t CGenICam::InvalidateNodes() {
    ScopedLock lock(&m_objectLock);
    const char* pCtx = m_strId.c_str();
    if (!Usable()) {
        ZT_LOG(ZT_LOG_ERROR, pCtx, "nRet[0x%x]", ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    const uint32_t nRet = m_pXmlParse->InvalidateNodes();
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pCtx, "nRet[0x%x]", nRet);
        return nRet;
    }
    ZT_LOG(ZT_LOG_INFO, pCtx, "Invalidate Nodes success");
    return ZT_OK;
}

uint32_t CGenICam::XML_GetRootNode(ZT_XML_NODE_ENTRY* pEntry) {
    ScopedLock lock(&m_objectLock);
    if (pEntry == nullptr)
        return ZT_E_INVALID_PARAM;
    if (!m_pXmlParse)
        return ZT_E_BAD_STATE;
    return m_pXmlParse->XML_GetRootNode(pEntry);
}

uint32_t CGenICam::XML_GetChildren(const ZT_XML_NODE_ENTRY* pParent, ZT_XML_NODE_LIST* pList) {
    ScopedLock lock(&m_objectLock);
    if (pParent == nullptr || pList == nullptr)
        return ZT_E_INVALID_PARAM;
    if (!m_pXmlParse)
        return ZT_E_BAD_STATE;
    return m_pXmlParse->XML_GetChildren(pParent, pList);
}

uint32_t CGenICam::XML_GetNodeFeature(const ZT_XML_NODE_ENTRY* pNode, void* pRecord) {
    ScopedLock lock(&m_objectLock);
    if (pNode == nullptr || pRecord == nullptr)
        return ZT_E_INVALID_PARAM;
    if (!m_pXmlParse)
        return ZT_E_BAD_STATE;
    return m_pXmlParse->XML_GetNodeFeature(pNode, pRecord);
}

uint32_t CGenICam::XML_UpdateNodeFeature(uint32_t enType, void* pRecord) {
    ScopedLock lock(&m_objectLock);
    if (pRecord == nullptr)
        return ZT_E_INVALID_PARAM;
    if (!m_pXmlParse)
        return ZT_E_BAD_STATE;
    return m_pXmlParse->XML_UpdateNodeFeature(enType, pRecord);
}

// A null callback is stored like any other: it switches the notification off.
uint32_t CGenICam::XML_RegisterUpdateCallBack(ZT_XML_UpdateCallBack pfnCallBack, void* pUser) {
    ScopedLock lock(&m_objectLock);
    if (!m_pXmlParse)
        return ZT_E_BAD_STATE;
    return m_pXmlParse->RegisterUpdateCallBack(pfnCallBack, pUser);
}

}  // namespace nsTessaro
