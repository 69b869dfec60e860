// Boolean nodes.
#include "NodeKinds.h"

#include "TextForm.h"

namespace GenApi::detail {

namespace {

// Passes a boolean feature's value between callers and the engine. The text methods go through
// GetValue and SetValue, so both forms meet the same access check before the engine is called. The
// verify and cache flags change nothing here.
class CBooleanNode final : public CNodeBase, public IBoolean {
  public:
    using CNodeBase::CNodeBase;
    bool GetValue(bool, bool) override {
        RequireReadable();
        return Engine([&](GError** e) {
                   // The engine returns an integer gboolean, so comparing with FALSE maps every
                   // nonzero result to true.
                   return arv_gc_boolean_get_value(ARV_GC_BOOLEAN(m_pArv), e);
               }) != FALSE;
    }
    void SetValue(bool b, bool) override {
        RequireWritable();
        Engine([&](GError** e) { arv_gc_boolean_set_value(ARV_GC_BOOLEAN(m_pArv), b, e); });
    }
    std::string ToString(bool bVerify, bool bIgnoreCache) override {
        return GetValue(bVerify, bIgnoreCache) ? "1" : "0";
    }
    void FromString(const std::string& s, bool bVerify) override {
        SetValue(ParseBoolean(s), bVerify);
    }
};

}  // namespace

NodePtr NewBooleanNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName) {
    return std::make_unique<CBooleanNode>(map, pArv, strName, intfIBoolean);
}

}  // namespace GenApi::detail
