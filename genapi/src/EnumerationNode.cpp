// Enumeration nodes: the value as an entry; a write must name an available entry.
#include "NodeKinds.h"

#include <vector>

#include "EnumEntryNode.h"
#include "genapi/Exceptions.h"

namespace GenApi::detail {

namespace {

// AddEnumEntry fills the entry list; reads and writes then go through the integer value, and the
// lookups below translate between value, entry and symbolic name.
class CEnumerationNode final : public CNodeBase, public IEnumeration {
  public:
    using CNodeBase::CNodeBase;
    ArvGcEnumeration* E() const { return ARV_GC_ENUMERATION(m_pArv); }
    // Plain pointers that this node does not own, kept in the order they were added; the entries
    // must outlive their use here.
    std::vector<CEnumEntryNode*> m_vecEntries;

    // Leaves out entries that are not available at the moment, so the result can differ between
    // calls and be shorter than that of GetEntries.
    void GetSymbolics(StringList_t& symbolics) override {
        symbolics.clear();
        for (CEnumEntryNode* p : m_vecEntries)
            if (GenApi::IsAvailable(p->GetAccessMode()))
                symbolics.push_back(p->GetSymbolic());
    }
    void GetEntries(NodeList_t& entries) override {
        entries.assign(m_vecEntries.begin(), m_vecEntries.end());
    }
    // Both flags are ignored: the value always comes from the engine and is not compared with the
    // entries.
    int64_t GetIntValue(bool, bool) override {
        RequireReadable();
        return Engine([&](GError** e) { return arv_gc_enumeration_get_int_value(E(), e); });
    }
    // The checks run from the node to the entry: writable, value known, entry available. The
    // engine is asked to write only when all three hold.
    void SetIntValue(int64_t n, bool) override {
        RequireWritable();
        IEnumEntry* pEntry = GetEntry(n);
        if (!pEntry)
            throw InvalidArgumentException("No entry of '" + m_strName + "' has the value " +
                                           std::to_string(n));
        if (!GenApi::IsAvailable(pEntry->GetNode()->GetAccessMode()))
            throw AccessException("Entry '" + pEntry->GetSymbolic() + "' of '" + m_strName +
                                  "' is not available");
        Engine([&](GError** e) { arv_gc_enumeration_set_int_value(E(), n, e); });
    }
    IEnumEntry* GetCurrentEntry(bool bVerify, bool bIgnoreCache) override {
        return GetEntry(GetIntValue(bVerify, bIgnoreCache));
    }
    // Finds unavailable entries too; the comparison is exact and case-sensitive, and null means no
    // match.
    IEnumEntry* GetEntryByName(const std::string& s) override {
        for (CEnumEntryNode* p : m_vecEntries)
            if (p->GetSymbolic() == s)
                return p;
        return nullptr;
    }
    // Asks each entry for its value in turn, so a lookup can cost one engine call per entry. When
    // two entries share a value, the first one added is returned.
    IEnumEntry* GetEntry(int64_t n) override {
        for (CEnumEntryNode* p : m_vecEntries)
            if (p->GetValue() == n)
                return p;
        return nullptr;
    }
    // A value without an entry throws here, whereas GetCurrentEntry returns null for it.
    std::string ToString(bool bVerify, bool bIgnoreCache) override {
        const int64_t n = GetIntValue(bVerify, bIgnoreCache);
        IEnumEntry* p = GetEntry(n);
        if (!p)
            throw LogicalErrorException("Value " + std::to_string(n) + " of '" + m_strName +
                                        "' has no entry");
        return p->GetSymbolic();
    }
    void FromString(const std::string& s, bool bVerify) override {
        IEnumEntry* p = GetEntryByName(s);
        if (!p)
            throw InvalidArgumentException("'" + s + "' is no entry of '" + m_strName + "'");
        // Going through the number leaves the writable and availability checks to SetIntValue.
        SetIntValue(p->GetValue(), bVerify);
    }
};

}  // namespace

NodePtr NewEnumerationNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName) {
    return std::make_unique<CEnumerationNode>(map, pArv, strName, intfIEnumeration);
}

// CEnumerationNode is local to this file, so other files link entries through this function. If
// either node is null or of another kind, nothing is added and nothing is reported.
void AddEnumEntry(CNodeBase* pEnumeration, CNodeBase* pEntry) {
    auto* pEnum = dynamic_cast<CEnumerationNode*>(pEnumeration);
    auto* pE = dynamic_cast<CEnumEntryNode*>(pEntry);
    if (pEnum && pE)
        pEnum->m_vecEntries.push_back(pE);
}

}  // namespace GenApi::detail
