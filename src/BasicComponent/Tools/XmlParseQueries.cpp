// Node queries: invalidators, access mode, interface type, and dropping cached values.
#include <cstring>

#include "BasicComponent/Tools/XmlParse.h"
#include "BasicComponent/Tools/XmlParseLog.h"
#include "Modules/Base/TextField.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {
// Bound on the nodes visited along one pValue chain. Reaching it ends the walk like a normal end
// of chain, with ZT_OK and an empty list.
constexpr size_t kMaxValueChain = 1024;
}

uint32_t CZtXmlParse::GetInvalidators(const char* strName, InvalidatorList* pList) {
    if (pList == nullptr)
        return ZT_E_INVALID_PARAM;
    // Cleared before the lookup, so the exits below leave a defined list. ZT_OK with nCount 0
    // means that no invalidator was found, which also covers a name that resolves to no node.
    std::memset(pList, 0, sizeof(*pList));
    try {
        GenApi::INode* pNode = FindNode(strName);
        // Follow the pValue chain to the first node that names invalidators. The layer refuses
        // descriptions with value cycles; the bound only keeps a broken one from looping.
        size_t nSteps = 0;
        while (pNode != nullptr && nSteps++ < kMaxValueChain) {
            std::string strValue, strAttribute;
            // A false return ends the query as an error, whereas true with empty text means this
            // node names none and the walk moves on to its pValue.
            if (!pNode->GetProperty("pInvalidator", strValue, strAttribute)) {
                XP_LOG(ZT_LOG_ERROR, "GetInvalidators", "Get Invalidators error!");
                return ZT_E_GC_GENERIC;
            }
            if (!strValue.empty()) {
                size_t nStart = 0;
                // Splits the tab-separated names and stops after ten. "A<tab>B" stores "A",
                // restarts at index 2, stores "B", finds no further tab and leaves nCount at 2. An
                // eleventh name is dropped without a log line.
                for (uint32_t i = 0; i < 10; ++i) {
                    const size_t nTab = strValue.find('\t', nStart);
                    const size_t nEnd = nTab == std::string::npos ? strValue.size() : nTab;
                    ++pList->nCount;
                    CopyToField(pList->strNames[i], sizeof(pList->strNames[i]),
                                strValue.substr(nStart, nEnd - nStart));
                    if (nTab == std::string::npos)
                        break;
                    nStart = nTab + 1;
                }
                return ZT_OK;
            }
            // No pValue means the chain ends here; that is an ordinary result, hence the info
            // level and ZT_OK.
            if (!pNode->GetProperty("pValue", strValue, strAttribute)) {
                XP_LOG(ZT_LOG_INFO, "GetInvalidators",
                       "Get Invalidators failed, cannot find Invalidator! strValue[%s]",
                       strValue.c_str());
                return ZT_OK;
            }
            pNode = FindNode(strValue.c_str());
        }
        return ZT_OK;
    } catch (...) {
        XP_LOG(ZT_LOG_ERROR, "GetInvalidators", "Get Invalidators error, GenICam throw!");
        return ZT_E_GC_GENERIC;
    }
}

uint32_t CZtXmlParse::GetNodeAccessMode(const char* strName, uint32_t* penAccessMode) {
    if (strName == nullptr || penAccessMode == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        GenApi::INode* pNode = FindNode(strName);
        // An unresolved name returns directly, so unlike a raised error it leaves no log line. The
        // caller's value stays as it was on both paths.
        if (pNode == nullptr)
            return ZT_E_GC_GENERIC;
        *penAccessMode = pNode->GetAccessMode();
        return ZT_OK;
    } catch (...) {
        return XP_CATCH_TREE(EGcGroup::NodeAttribute, "GetNodeAccessMode");
    }
}

// Follows the same steps as GetNodeAccessMode, including the silent return for an unresolved name.
uint32_t CZtXmlParse::GetNodeInterfaceType(const char* strName, uint32_t* penInterfaceType) {
    if (strName == nullptr || penInterfaceType == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        GenApi::INode* pNode = FindNode(strName);
        if (pNode == nullptr)
            return ZT_E_GC_GENERIC;
        *penInterfaceType = pNode->GetPrincipalInterfaceType();
        return ZT_OK;
    } catch (...) {
        return XP_CATCH_TREE(EGcGroup::NodeAttribute, "GetNodeInterfaceType");
    }
}

uint32_t CZtXmlParse::InvalidateNodes() {
    try {
        // Map() is called inside the try so that a raise from it is handled too. Whatever is
        // raised becomes ZT_E_GC_GENERIC, without the per-group mapping the other queries use.
        Map().InvalidateNodes();
        return ZT_OK;
    } catch (...) {
        XP_LOG(ZT_LOG_ERROR, "InvalidateNodes", "Invalidate Node failed");
        return ZT_E_GC_GENERIC;
    }
}

}  // namespace nsTessaro
