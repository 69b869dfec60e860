// Enumeration entries.
#include "EnumEntryNode.h"

namespace GenApi::detail {

// Asks the engine on every call; nothing is cached and no access mode is tested here.
int64_t CEnumEntryNode::GetValue() {
    return Engine(
        [&](GError** e) { return arv_gc_enum_entry_get_value(ARV_GC_ENUM_ENTRY(m_pArv), e); });
}

// For enumeration "Gain" and symbolic "High" the node is named "EnumEntry_Gain_High", while
// GetSymbolic still answers plain "High".
std::unique_ptr<CNodeBase> MakeEnumEntry(CMapImpl& map, ArvGcFeatureNode* p,
                                         const std::string& strEnum,
                                         const std::string& strSymbolic) {
    return std::make_unique<CEnumEntryNode>(map, p, "EnumEntry_" + strEnum + "_" + strSymbolic,
                                            strSymbolic);
}

}  // namespace GenApi::detail
