// Node feature records: one fixed record per interface type, filled from the node.
#include <cstring>

#include "BasicComponent/Tools/XmlParse.h"
#include "BasicComponent/Tools/XmlParseLog.h"
#include "Modules/Base/TextField.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {

// Fills a caller-supplied record with the current state of one GenICam node, in the layout chosen
// by the entry's interface type. XML_GetNodeFeature finds the node by the entry's name, gets the
// record size, zeroes that many bytes, confirms that the node has the interface and then calls
// FillFeatureRecord. FillFeatureRecord leans on that order: it takes the buffer as zeroed and uses
// its casts without a null check. The size switch, the interface switch and the fill switch must
// cover the same types, so a new record type needs a case in all three.
size_t RecordSize(uint32_t enType) {
    switch (enType) {
        case ZT_XML_INTF_VALUE:
            return sizeof(ZT_XML_FEATURE_VALUE);
        case ZT_XML_INTF_INTEGER:
            return sizeof(ZT_XML_FEATURE_INTEGER);
        case ZT_XML_INTF_BOOLEAN:
            return sizeof(ZT_XML_FEATURE_BOOLEAN);
        case ZT_XML_INTF_COMMAND:
            return sizeof(ZT_XML_FEATURE_COMMAND);
        case ZT_XML_INTF_FLOAT:
            return sizeof(ZT_XML_FEATURE_FLOAT);
        case ZT_XML_INTF_STRING:
            return sizeof(ZT_XML_FEATURE_STRING);
        case ZT_XML_INTF_REGISTER:
            return sizeof(ZT_XML_FEATURE_REGISTER);
        case ZT_XML_INTF_ENUMERATION:
            return sizeof(ZT_XML_FEATURE_ENUMERATION);
        case ZT_XML_INTF_ENUMENTRY:
            return sizeof(ZT_XML_FEATURE_ENUMENTRY);
        case ZT_XML_INTF_PORT:
            return sizeof(ZT_XML_FEATURE_PORT);
        default:
            return 0;  // base, category and unknown types have no record
    }
}

// Tests the node against the type the entry claims, since the entry comes from the caller and may
// not fit the node its name leads to. The dynamic_cast of a null node also gives null, so a null
// node yields false.
bool HasInterface(uint32_t enType, GenApi::INode* pNode) {
    switch (enType) {
        case ZT_XML_INTF_VALUE:
            return dynamic_cast<GenApi::IValue*>(pNode) != nullptr;
        case ZT_XML_INTF_INTEGER:
            return dynamic_cast<GenApi::IInteger*>(pNode) != nullptr;
        case ZT_XML_INTF_BOOLEAN:
            return dynamic_cast<GenApi::IBoolean*>(pNode) != nullptr;
        case ZT_XML_INTF_COMMAND:
            return dynamic_cast<GenApi::ICommand*>(pNode) != nullptr;
        case ZT_XML_INTF_FLOAT:
            return dynamic_cast<GenApi::IFloat*>(pNode) != nullptr;
        case ZT_XML_INTF_STRING:
            return dynamic_cast<GenApi::IString*>(pNode) != nullptr;
        case ZT_XML_INTF_REGISTER:
            return dynamic_cast<GenApi::IRegister*>(pNode) != nullptr;
        case ZT_XML_INTF_ENUMERATION:
            return dynamic_cast<GenApi::IEnumeration*>(pNode) != nullptr;
        case ZT_XML_INTF_ENUMENTRY:
            return dynamic_cast<GenApi::IEnumEntry*>(pNode) != nullptr;
        case ZT_XML_INTF_PORT:
            return dynamic_cast<GenApi::IPort*>(pNode) != nullptr;
        default:
            return false;
    }
}

// Visibility, the entry's texts and the node's access mode; true when values may be read.
template <class R>
bool FillHead(R* pRecord, GenApi::INode* pNode, const ZT_XML_NODE_ENTRY* pEntry,
              bool bWriteOnlyCounts) {
    // Visibility and the entry's texts are stored before the access mode is asked for, so they
    // reach the record even when the node can't be read.
    pRecord->enVisibility = pNode->GetVisibility();
    CopyToField(pRecord->strName, sizeof(pRecord->strName),
                FieldView(pEntry->strName, sizeof(pEntry->strName)));
    CopyToField(pRecord->strDisplayName, sizeof(pRecord->strDisplayName),
                FieldView(pEntry->strDisplayName, sizeof(pEntry->strDisplayName)));
    CopyToField(pRecord->strToolTip, sizeof(pRecord->strToolTip),
                FieldView(pEntry->strToolTip, sizeof(pEntry->strToolTip)));
    const GenApi::EAccessMode eMode = pNode->GetAccessMode();
    // The mode is stored whatever it is. With a node that is not readable the caller gets ZT_OK
    // and zeroed values, and this field is how it can tell them from a real zero.
    pRecord->enAccessMode = eMode;
    // bWriteOnlyCounts lets a WO node through as well. Only the command case passes true, as it
    // goes on to copy texts and reads no value.
    return eMode == GenApi::RO || eMode == GenApi::RW || (bWriteOnlyCounts && eMode == GenApi::WO);
}

template <class R>
void FillNodeTexts(R* pRecord, GenApi::INode* pNode) {
    // Replaces the tool tip and display name that FillHead took from the entry with the node's
    // own. It runs last in each case that uses it, so a node that is not readable, or whose value
    // read throws, keeps the entry's texts. strName is left as the entry gave it.
    CopyToField(pRecord->strToolTip, sizeof(pRecord->strToolTip), pNode->GetToolTip());
    CopyToField(pRecord->strDisplayName, sizeof(pRecord->strDisplayName), pNode->GetDisplayName());
}

}  // namespace

uint32_t CZtXmlParse::XML_GetNodeFeature(const ZT_XML_NODE_ENTRY* pNode, void* pRecord) {
    if (pNode == nullptr || pRecord == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        // The fixed-size name field is copied into a string because both FindNode and the log line
        // need a terminated C string.
        const std::string strName(FieldView(pNode->strName, sizeof(pNode->strName)));
        GenApi::INode* pFound = FindNode(strName.c_str());
        const uint32_t enType = pNode->enInterfaceType;
        const size_t nSize = RecordSize(enType);
        // A type without a record is refused before a byte of pRecord is written, since there is
        // no known size to clear. The status is thrown, not returned, so that it passes through
        // the same handler as errors from the node layer.
        if (nSize == 0)
            throw static_cast<uint32_t>(ZT_E_NOT_SUPPORTED);
        // The buffer must hold at least the record of the entry's interface type; its real size
        // can't be checked here. Clearing comes before the node check, so a wrong node name leaves
        // a zeroed record and no old data.
        std::memset(pRecord, 0, nSize);
        if (pFound == nullptr || !HasInterface(enType, pFound)) {
            XP_LOG(ZT_LOG_ERROR, "XML_GetNodeFeature", "NodeName is wrong, NodeName[%s]",
                   strName.c_str());
            throw static_cast<uint32_t>(ZT_E_INVALID_PARAM);
        }
        // An exception from here on leaves the record partly filled, for example with an integer's
        // value but without its limits. Its content counts only when ZT_OK is returned.
        return FillFeatureRecord(enType, pFound, pNode, pRecord);
    } catch (...) {
        return XP_CATCH_TREE(EGcGroup::NodeFeature, "XML_GetNodeFeature");
    }
}

// Throws like the layer; the caller's handler maps it.
uint32_t CZtXmlParse::FillFeatureRecord(uint32_t enType, GenApi::INode* pNode,
                                        const ZT_XML_NODE_ENTRY* pEntry, void* pRecord) {
    switch (enType) {
        // This case doesn't use FillHead: it stores the type and takes all three texts from the
        // node, name included, without looking at the access mode.
        case ZT_XML_INTF_VALUE: {
            auto* r = static_cast<ZT_XML_FEATURE_VALUE*>(pRecord);
            r->enInterfaceType = enType;
            CopyToField(r->strToolTip, sizeof(r->strToolTip), pNode->GetToolTip());
            CopyToField(r->strName, sizeof(r->strName), pNode->GetName());
            CopyToField(r->strDisplayName, sizeof(r->strDisplayName), pNode->GetDisplayName());
            return ZT_OK;
        }
        case ZT_XML_INTF_INTEGER: {
            auto* r = static_cast<ZT_XML_FEATURE_INTEGER*>(pRecord);
            if (!FillHead(r, pNode, pEntry, false))
                return ZT_OK;
            // The cast can't give null here because HasInterface has already made the same cast on
            // this node. The other cases rely on this too.
            auto* p = dynamic_cast<GenApi::IInteger*>(pNode);
            // The two false arguments ask for no extra verification and allow a cached value, so
            // reading a feature record need not reach the device.
            r->nValue = p->GetValue(false, false);
            r->nMaxValue = p->GetMax();
            r->nMinValue = p->GetMin();
            r->nIncrement = p->GetInc();
            FillNodeTexts(r, pNode);
            return ZT_OK;
        }
        case ZT_XML_INTF_BOOLEAN: {
            auto* r = static_cast<ZT_XML_FEATURE_BOOLEAN*>(pRecord);
            if (!FillHead(r, pNode, pEntry, false))
                return ZT_OK;
            r->bValue = dynamic_cast<GenApi::IBoolean*>(pNode)->GetValue(false, false) ? 1 : 0;
            FillNodeTexts(r, pNode);
            return ZT_OK;
        }
        case ZT_XML_INTF_COMMAND: {
            auto* r = static_cast<ZT_XML_FEATURE_COMMAND*>(pRecord);
            if (!FillHead(r, pNode, pEntry, true))
                return ZT_OK;
            FillNodeTexts(r, pNode);
            return ZT_OK;
        }
        case ZT_XML_INTF_FLOAT: {
            auto* r = static_cast<ZT_XML_FEATURE_FLOAT*>(pRecord);
            if (!FillHead(r, pNode, pEntry, false))
                return ZT_OK;
            auto* p = dynamic_cast<GenApi::IFloat*>(pNode);
            r->dfValue = p->GetValue(false, false);
            r->dfMaxValue = p->GetMax();
            r->dfMinValue = p->GetMin();
            FillNodeTexts(r, pNode);
            return ZT_OK;
        }
        case ZT_XML_INTF_STRING: {
            auto* r = static_cast<ZT_XML_FEATURE_STRING*>(pRecord);
            if (!FillHead(r, pNode, pEntry, false))
                return ZT_OK;
            CopyToField(r->strValue, sizeof(r->strValue),
                        dynamic_cast<GenApi::IString*>(pNode)->GetValue(false, false));
            FillNodeTexts(r, pNode);
            return ZT_OK;
        }
        case ZT_XML_INTF_REGISTER: {
            auto* r = static_cast<ZT_XML_FEATURE_REGISTER*>(pRecord);
            if (!FillHead(r, pNode, pEntry, false))
                return ZT_OK;
            // Only the address is recorded; the register's content is not read.
            r->nAddress = dynamic_cast<GenApi::IRegister*>(pNode)->GetAddress();
            FillNodeTexts(r, pNode);
            return ZT_OK;
        }
        case ZT_XML_INTF_ENUMERATION: {
            auto* r = static_cast<ZT_XML_FEATURE_ENUMERATION*>(pRecord);
            if (!FillHead(r, pNode, pEntry, false))
                return ZT_OK;
            auto* p = dynamic_cast<GenApi::IEnumeration*>(pNode);
            r->nValue = p->GetIntValue(false, false);
            GenApi::StringList_t symbolics;
            // The symbolic names are gathered into a list first, because their number has to be
            // known before it can be cut to the record's array.
            p->GetSymbolics(symbolics);
            // The record holds 64 names; further ones are left out.
            const size_t nCount = symbolics.size() < ZT_XML_MAX_SYMBOLIC_NUM
                                      ? symbolics.size()
                                      : ZT_XML_MAX_SYMBOLIC_NUM;
            for (size_t i = 0; i < nCount; ++i)
                CopyToField(r->strSymbolic[i], sizeof(r->strSymbolic[i]), symbolics[i]);
            // This is the number of names stored, not the number the node has: with 70 symbolics,
            // 64 are copied and 64 is reported.
            r->nSymbolicNum = static_cast<uint32_t>(nCount);
            GenApi::IEnumEntry* pCurrent = p->GetCurrentEntry(false, false);
            // A node whose value matches no entry has no current symbolic. The call then fails
            // with ZT_E_UNKNOWN, although the value and the names are already in the record.
            if (pCurrent == nullptr) {
                const std::string strName(FieldView(r->strName, sizeof(r->strName)));
                XP_LOG(ZT_LOG_ERROR, "XML_GetNodeFeature", "NodeName is wrong, NodeName[%s]",
                       strName.c_str());
                throw static_cast<uint32_t>(ZT_E_UNKNOWN);
            }
            CopyToField(r->strCurrentSymbolic, sizeof(r->strCurrentSymbolic),
                        pCurrent->GetSymbolic());
            FillNodeTexts(r, pNode);
            return ZT_OK;
        }
        case ZT_XML_INTF_ENUMENTRY: {
            auto* r = static_cast<ZT_XML_FEATURE_ENUMENTRY*>(pRecord);
            if (!FillHead(r, pNode, pEntry, false))
                return ZT_OK;
            // An entry's value belongs to the entry itself, so this GetValue takes no verify or
            // cache arguments.
            r->nValue = dynamic_cast<GenApi::IEnumEntry*>(pNode)->GetValue();
            FillNodeTexts(r, pNode);
            return ZT_OK;
        }
        case ZT_XML_INTF_PORT: {
            auto* r = static_cast<ZT_XML_FEATURE_PORT*>(pRecord);
            if (!FillHead(r, pNode, pEntry, false))
                return ZT_OK;
            FillNodeTexts(r, pNode);
            return ZT_OK;
        }
        // Not reached from XML_GetNodeFeature, where RecordSize refuses the same types first; it
        // guards other callers of this method.
        default:
            throw static_cast<uint32_t>(ZT_E_NOT_SUPPORTED);
    }
}

}  // namespace nsTessaro
