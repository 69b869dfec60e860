/*
 * Loads a device description, plain or zipped, into a GenApi node map and connects the map to the
 * caller's port. Both public loaders share Load, which sets m_bConnected as its last step. Map and
 * FindNode are the way from a feature name to its node and rely on that flag. Exceptions raised
 * while loading end as a status in Load, while those of Map and FindNode go on to the calling
 * operation.
 */
#include "BasicComponent/Tools/XmlParse.h"

#include <tinyxml2.h>

#include <cstdio>
#include <new>

#include "BasicComponent/Tools/XmlParseLog.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {
constexpr const char* kDeviceName = "Device";
}

CZtXmlParse::CZtXmlParse(const char* pId) {
    // snprintf cuts an id longer than the field.
    std::snprintf(m_chDevID, sizeof(m_chDevID), "%s", pId ? pId : "");
}

CZtXmlParse::~CZtXmlParse() {
    m_pNodeMap.reset();
    // The document owns its elements, so the root pointer is just cleared, not deleted.
    delete m_pXmlDocument;
    m_pXmlDocument = nullptr;
    m_pXmlRootElement = nullptr;
}

uint32_t CZtXmlParse::XML_LoadFromData(GenApi::IPort* pPort, const char* pText, uint32_t nLength) {
    return Load(pPort, pText, nLength, false, "CZtXmlParse::XML_LoadFromData");
}

uint32_t CZtXmlParse::XML_LoadFromZip(GenApi::IPort* pPort, const void* pData, uint32_t nLength) {
    return Load(pPort, pData, nLength, true, "CZtXmlParse::XML_LoadFromZip");
}

uint32_t CZtXmlParse::Load(GenApi::IPort* pPort, const void* pData, uint32_t nLength, bool bZip,
                           const char* pMethod) {
    if (pPort == nullptr || pData == nullptr || nLength == 0)
        return ZT_E_INVALID_PARAM;
    try {
        if (!m_pNodeMap) {
            try {
                m_pNodeMap = std::make_unique<GenApi::CNodeMap>(kDeviceName);
            } catch (const std::bad_alloc&) {
                // Raised as a status because the LoadTree group passes statuses on; a bare
                // bad_alloc would be classed as Other and fall back to ZT_E_INVALID_PARAM.
                throw static_cast<uint32_t>(ZT_E_NO_RESOURCE);
            }
        }
        if (bZip)
            m_pNodeMap->LoadXMLFromZIPData(pData, nLength);
        else
            m_pNodeMap->LoadXMLFromString(static_cast<const char*>(pData), nLength);
        // A map that cannot reach the device is no loaded map: the load fails and every node
        // operation answers as for a map that is not present.
        if (!m_pNodeMap->Connect(pPort, kDeviceName)) {
            LogPrint(ZT_LOG_ERROR, XP_SOURCE, __LINE__, pMethod, m_chDevID,
                     "Connect port failed, PortName[%s]", kDeviceName);
            return ZT_E_GC_GENERIC;
        }
        m_bConnected = true;
        return ZT_OK;
    } catch (...) {
        return LogCaughtTree(EGcGroup::LoadTree, CatchCurrentException(), m_chDevID, pMethod,
                             __LINE__);
    }
}

uint32_t CZtXmlParse::RegisterUpdateCallBack(ZT_XML_UpdateCallBack pfnCallBack, void* pUser) {
    m_pfnUpdateCallBack = pfnCallBack;
    m_pUpdateUser = pUser;
    return ZT_OK;
}

// Throws instead of returning null, so callers need a handler; groups that tell classes apart turn
// this exception into ZT_E_GC_ACCESS.
GenApi::CNodeMap& CZtXmlParse::Map() const {
    if (!m_pNodeMap || !m_bConnected)
        throw GenApi::AccessException("Feature not present (reference not valid)");
    return *m_pNodeMap;
}

GenApi::INode* CZtXmlParse::FindNode(const char* strName) const {
    // Fetched before the name is tested, so an absent map throws even for a null name. With a map
    // present, a null name gives a null node, which FindAs hands on as null.
    GenApi::CNodeMap& map = Map();
    if (strName == nullptr)
        return nullptr;
    return map.GetNode(GenApi::gcstring(strName));
}

}  // namespace nsTessaro
