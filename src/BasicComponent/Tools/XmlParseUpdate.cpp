// Node feature update: writes an edited feature record back to its node and tells the
// node-update callback which nodes the write made stale.
#include <cstring>
#include <memory>
#include <new>

#include "BasicComponent/Tools/XmlParse.h"
#include "BasicComponent/Tools/XmlParseLog.h"
#include "Modules/Base/TextField.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {

// Gives null both for a null node and for a node without the requested interface, so one test
// covers an unknown name and a wrong type.
template <class T>
T* NodeAs(GenApi::INode* pNode) {
    return dynamic_cast<T*>(pNode);
}

}  // namespace

// Works in three passes over enType: read the name from the record, check that the node has the
// matching interface, then write. Nothing is written to the node until the first two have passed.
// The record is untyped, so enType must describe its real layout; a mismatch cannot be detected
// here. Statuses thrown on the way are logged and mapped by the handler at the end.
uint32_t CZtXmlParse::XML_UpdateNodeFeature(uint32_t enType, void* pRecord) {
    if (pRecord == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        std::string strName;
        switch (enType) {
            case ZT_XML_INTF_INTEGER:
            case ZT_XML_INTF_BOOLEAN:
            case ZT_XML_INTF_COMMAND:
            case ZT_XML_INTF_FLOAT:
            case ZT_XML_INTF_STRING:
                // Head-A records start with the name.
                strName = FieldView(static_cast<const char*>(pRecord), 64);
                break;
            // The name is read through the record's own type here, not from its first 64 bytes.
            case ZT_XML_INTF_ENUMERATION: {
                auto* r = static_cast<const ZT_XML_FEATURE_ENUMERATION*>(pRecord);
                strName = FieldView(r->strName, sizeof(r->strName));
                break;
            }
            default:
                // An unsupported type is refused before the node lookup, and thrown so that the
                // handler logs it.
                throw static_cast<uint32_t>(ZT_E_NOT_SUPPORTED);
        }
        GenApi::INode* pNode = FindNode(strName.c_str());
        bool bFound = false;
        switch (enType) {
            case ZT_XML_INTF_INTEGER:
                bFound = NodeAs<GenApi::IInteger>(pNode) != nullptr;
                break;
            case ZT_XML_INTF_BOOLEAN:
                bFound = NodeAs<GenApi::IBoolean>(pNode) != nullptr;
                break;
            case ZT_XML_INTF_COMMAND:
                bFound = NodeAs<GenApi::ICommand>(pNode) != nullptr;
                break;
            case ZT_XML_INTF_FLOAT:
                bFound = NodeAs<GenApi::IFloat>(pNode) != nullptr;
                break;
            case ZT_XML_INTF_STRING:
                bFound = NodeAs<GenApi::IString>(pNode) != nullptr;
                break;
            case ZT_XML_INTF_ENUMERATION:
                bFound = NodeAs<GenApi::IEnumeration>(pNode) != nullptr;
                break;
            default:
                break;
        }
        // Covers an unknown name as well as a node of another kind, such as a float record naming
        // an integer node. Past this point the casts below cannot give null.
        if (!bFound) {
            XP_LOG(ZT_LOG_ERROR, "XML_UpdateNodeFeature", "NodeName is wrong, NodeName[%s]",
                   strName.c_str());
            throw static_cast<uint32_t>(ZT_E_INVALID_PARAM);
        }
        switch (enType) {
            case ZT_XML_INTF_INTEGER:
                // The true asks GenApi to verify access mode and range, so a refused value arrives
                // as an exception in the handler below.
                NodeAs<GenApi::IInteger>(pNode)->SetValue(
                    static_cast<ZT_XML_FEATURE_INTEGER*>(pRecord)->nValue, true);
                // Runs after the write, since the callback reports its consequences. A raise in
                // there makes this call return an error although the node already holds the new
                // value.
                return NotifyInvalidated(enType, pRecord, strName.c_str());
            case ZT_XML_INTF_BOOLEAN:
                // A nonzero bValue of whatever size counts as true.
                NodeAs<GenApi::IBoolean>(pNode)->SetValue(
                    static_cast<ZT_XML_FEATURE_BOOLEAN*>(pRecord)->bValue != 0, true);
                return NotifyInvalidated(enType, pRecord, strName.c_str());
            case ZT_XML_INTF_COMMAND:
                // Commands, floats, strings and enumerations return without going through
                // NotifyInvalidated, so the update callback is not called for them.
                NodeAs<GenApi::ICommand>(pNode)->Execute(true);
                return ZT_OK;
            case ZT_XML_INTF_FLOAT:
                NodeAs<GenApi::IFloat>(pNode)->SetValue(
                    static_cast<ZT_XML_FEATURE_FLOAT*>(pRecord)->dfValue, true);
                return ZT_OK;
            case ZT_XML_INTF_STRING: {
                auto* r = static_cast<ZT_XML_FEATURE_STRING*>(pRecord);
                NodeAs<GenApi::IString>(pNode)->SetValue(
                    std::string(FieldView(r->strValue, sizeof(r->strValue))), true);
                return ZT_OK;
            }
            case ZT_XML_INTF_ENUMERATION: {
                auto* r = static_cast<ZT_XML_FEATURE_ENUMERATION*>(pRecord);
                auto* pEnum = NodeAs<GenApi::IEnumeration>(pNode);
                // The symbolic text selects the entry; the nValue the caller put in the record is
                // not consulted.
                GenApi::IEnumEntry* pEntry = pEnum->GetEntryByName(
                    std::string(FieldView(r->strCurrentSymbolic, sizeof(r->strCurrentSymbolic))));
                if (pEntry == nullptr) {
                    XP_LOG(ZT_LOG_ERROR, "XML_UpdateNodeFeature", "NodeName is wrong, NodeName[%s]",
                           strName.c_str());
                    throw static_cast<uint32_t>(ZT_E_UNKNOWN);
                }
                // The record receives the number belonging to the symbolic, so the caller gets
                // both in agreement after a successful write.
                r->nValue = pEntry->GetValue();
                pEnum->SetIntValue(r->nValue, true);
                return ZT_OK;
            }
            default:
                throw static_cast<uint32_t>(ZT_E_NOT_SUPPORTED);
        }
    } catch (...) {
        return XP_CATCH_TREE(EGcGroup::NodeFeature, "XML_UpdateNodeFeature");
    }
}

// The stale nodes of a write are those whose description names the written node, or a node
// of its pValue chain, as their invalidator: their cached state depends on what was written.
uint32_t CZtXmlParse::NotifyInvalidated(uint32_t enType, void* pRecord, const char* strName) {
    // Runs within the try of XML_UpdateNodeFeature, which handles whatever is raised here; a new
    // caller would need a handler of its own.
    GenApi::NodeList_t stale;
    GenApi::INode* pNode = FindNode(strName);
    for (size_t nSteps = 0; pNode != nullptr && nSteps < 1024; ++nSteps) {
        GenApi::NodeList_t direct;
        pNode->GetInvalidatedNodes(direct);
        for (GenApi::INode* p : direct) {
            bool bKnown = false;
            // Nodes along the chain may share dependents, so one already collected is skipped. If
            // the written node gives X and Y and its pValue node gives Y and Z, the result is X,
            // Y, Z in that order.
            for (GenApi::INode* q : stale)
                bKnown = bKnown || q == p;
            if (!bKnown)
                stale.push_back(p);
        }
        std::string strValue, strAttribute;
        // A missing or empty pValue is the normal end of the chain, not an error.
        if (!pNode->GetProperty("pValue", strValue, strAttribute) || strValue.empty())
            break;
        pNode = FindNode(strValue.c_str());
    }

    // The nothrow form returns null on failure, which the test below turns into a log line and a
    // status. The list is freed when this method returns, so the callback must copy what it wants
    // to keep.
    std::unique_ptr<ZT_XML_NODE_LIST> pList(new (std::nothrow) ZT_XML_NODE_LIST);
    if (!pList) {
        XP_LOG(ZT_LOG_ERROR, "XML_UpdateNodeFeature", "Malloc Nodes List failed!");
        throw static_cast<uint32_t>(ZT_E_INVALID_PARAM);
    }
    std::memset(pList.get(), 0, sizeof(ZT_XML_NODE_LIST));
    // Stale nodes beyond the capacity are left out without a log line.
    const size_t nCount = stale.size() < ZT_XML_MAX_NODE_NUM ? stale.size() : ZT_XML_MAX_NODE_NUM;
    for (size_t i = 0; i < nCount; ++i) {
        ZT_XML_NODE_ENTRY& entry = pList->stNodes[i];
        const std::string strStale = stale[i]->GetName();
        // Name, display name and tooltip all receive the node's name, and the visibility stays
        // zero from the memset. A callback that needs the real texts has to query the node.
        CopyToField(entry.strName, sizeof(entry.strName), strStale);
        CopyToField(entry.strDisplayName, sizeof(entry.strDisplayName), strStale);
        CopyToField(entry.strToolTip, sizeof(entry.strToolTip), strStale);
        entry.enInterfaceType = stale[i]->GetPrincipalInterfaceType();
    }
    pList->nNodeNum = static_cast<uint32_t>(nCount);
    // Called synchronously on the writing thread, also when the list is empty. It receives the
    // caller's own record, not a copy.
    if (m_pfnUpdateCallBack != nullptr)
        m_pfnUpdateCallBack(enType, pRecord, pList.get(), m_pUpdateUser);
    return ZT_OK;
}

}  // namespace nsTessaro
