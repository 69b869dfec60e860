// String nodes: a write is checked against the maximum length and for NUL characters.
#include "NodeKinds.h"

#include "RegisterAccess.h"
#include "genapi/Exceptions.h"

namespace GenApi::detail {

namespace {

// Left open for derivation because NewStringNode also wraps it in CWithRegister.
class CStringNode : public CNodeBase, public IString {
  public:
    using CNodeBase::CNodeBase;
    ArvGcString* S() const { return ARV_GC_STRING(m_pArv); }
    std::string GetValue(bool, bool) override {
        RequireReadable();
        return OrEmpty(Engine([&](GError** e) { return arv_gc_string_get_value(S(), e); }));
    }
    void SetValue(const std::string& s, bool) override {
        RequireWritable();
        const int64_t nMax = GetMaxLength();
        // Compares bytes, so a UTF-8 "ä" counts as two. A text of exactly nMax bytes passes; no
        // room is set aside for a terminator.
        if (static_cast<int64_t>(s.size()) > nMax)
            throw OutOfRangeException("Text of " + std::to_string(s.size()) +
                                      " characters is longer than the " + std::to_string(nMax) +
                                      " of '" + m_strName + "'");
        // The engine gets only c_str() and no length, so it would take the text as ending at the
        // first NUL and store a shortened value.
        if (s.find('\0') != std::string::npos)
            throw InvalidArgumentException("Text for '" + m_strName + "' holds a NUL character");
        Engine([&](GError** e) { arv_gc_string_set_value(S(), s.c_str(), e); });
    }
    int64_t GetMaxLength() override {
        return Engine([&](GError** e) { return arv_gc_string_get_max_length(S(), e); });
    }
    std::string ToString(bool bVerify, bool bIgnoreCache) override {
        return GetValue(bVerify, bIgnoreCache);
    }
    void FromString(const std::string& s, bool bVerify) override { SetValue(s, bVerify); }
};

}  // namespace

NodePtr NewStringNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName,
                      bool bRegister) {
    // A string held in a register also offers IRegister, which gives access to its raw bytes; both
    // variants still pass intfIString as their interface.
    if (bRegister)
        return std::make_unique<CWithRegister<CStringNode>>(map, pArv, strName, intfIString);
    return std::make_unique<CStringNode>(map, pArv, strName, intfIString);
}

}  // namespace GenApi::detail
