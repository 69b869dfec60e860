// Node tree browsing: the root category and the reading children of any node.
#include <cstring>

#include "BasicComponent/Tools/XmlParse.h"
#include "BasicComponent/Tools/XmlParseLog.h"
#include "Modules/Base/TextField.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

// Fills the entry that a caller can hand to XML_GetChildren to start browsing. The fields are
// written one after another, so the entry is meaningful only when ZT_OK is returned.
uint32_t CZtXmlParse::XML_GetRootNode(ZT_XML_NODE_ENTRY* pEntry) {
    if (pEntry == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        GenApi::INode* pNode = FindNode("Root");
        // Raised instead of returned, so a description without a root takes the same path as a
        // layer error: one log line and the LoadTree mapping.
        if (pNode == nullptr)
            throw GenApi::LogicalErrorException("NULL pointer dereferenced");
        CopyToField(pEntry->strName, sizeof(pEntry->strName), pNode->GetName());
        CopyToField(pEntry->strDisplayName, sizeof(pEntry->strDisplayName),
                    pNode->GetDisplayName());
        CopyToField(pEntry->strToolTip, sizeof(pEntry->strToolTip), pNode->GetToolTip());
        pEntry->enVisibility = pNode->GetVisibility();
        pEntry->enInterfaceType = pNode->GetPrincipalInterfaceType();
        return ZT_OK;
    } catch (...) {
        return XP_CATCH_TREE(EGcGroup::LoadTree, "XML_GetRootNode");
    }
}

// Lists one level below a node; deeper levels need a further call with one of the returned
// entries. Of the input entry only strName is read. A node without children gives ZT_OK and
// nNodeNum 0.
uint32_t CZtXmlParse::XML_GetChildren(const ZT_XML_NODE_ENTRY* pNode, ZT_XML_NODE_LIST* pList) {
    if (pNode == nullptr || pList == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        // The view is limited to the field's size, and the copy gives the terminated text that
        // FindNode and the log line need.
        const std::string strName(FieldView(pNode->strName, sizeof(pNode->strName)));
        GenApi::INode* pParent = FindNode(strName.c_str());
        if (pParent == nullptr) {
            XP_LOG(ZT_LOG_ERROR, "XML_GetChildren", "NodeName is wrong, NodeName[%s]",
                   strName.c_str());
            // The throw lands in the handler below, which logs the status a second time and maps
            // it for LoadTree.
            throw static_cast<uint32_t>(ZT_E_INVALID_PARAM);
        }
        GenApi::NodeList_t children;
        pParent->GetChildren(children, GenApi::ctReadingChildren);
        size_t nCount = children.size();
        if (nCount > ZT_XML_MAX_NODE_NUM) {
            // The list has room for 128; the rest are left out rather than written past it.
            XP_LOG(ZT_LOG_WARNING, "XML_GetChildren",
                   "Too many children, NodeName[%s], Count[%zu], Kept[%d]", strName.c_str(), nCount,
                   ZT_XML_MAX_NODE_NUM);
            // With 130 children, for example, the first 128 are kept in the layer's order and the
            // call still succeeds.
            nCount = ZT_XML_MAX_NODE_NUM;
        }
        for (size_t i = 0; i < nCount; ++i) {
            GenApi::INode* pChild = children[i];
            ZT_XML_NODE_ENTRY& entry = pList->stNodes[i];
            entry.enInterfaceType = pChild->GetPrincipalInterfaceType();
            entry.enVisibility = pChild->GetVisibility();
            // The description is left empty here and is not fetched from the child.
            std::memset(entry.strDescription, 0, sizeof(entry.strDescription));
            CopyToField(entry.strDisplayName, sizeof(entry.strDisplayName),
                        pChild->GetDisplayName());
            CopyToField(entry.strName, sizeof(entry.strName), pChild->GetName());
            CopyToField(entry.strToolTip, sizeof(entry.strToolTip), pChild->GetToolTip());
        }
        // The count is set last, so a raise in the loop leaves the old nNodeNum beside partly
        // overwritten entries. Entries past the count keep their former content.
        pList->nNodeNum = static_cast<uint32_t>(nCount);
        return ZT_OK;
    } catch (...) {
        return XP_CATCH_TREE(EGcGroup::LoadTree, "XML_GetChildren");
    }
}

// Plain forwarding, so errors are logged under the name GetNodeAccessMode.
uint32_t CZtXmlParse::XML_GetNodeAccessMode(const char* strName, uint32_t* penAccessMode) {
    return GetNodeAccessMode(strName, penAccessMode);
}

// Forwards likewise, with errors logged as GetNodeInterfaceType.
uint32_t CZtXmlParse::XML_GetNodeInterfaceType(const char* strName, uint32_t* penInterfaceType) {
    return GetNodeInterfaceType(strName, penInterfaceType);
}

}  // namespace nsTessaro
