// Integer nodes: the value and its bounds; a write is checked against the bounds and the increment here, once.
#include "NodeKinds.h"

#include <limits>

#include "RegisterAccess.h"
#include "TextForm.h"
#include "genapi/Exceptions.h"

namespace GenApi::detail {

namespace {

class CIntegerNode : public CNodeBase, public IInteger {
public:
    using CNodeBase::CNodeBase;
    ArvGcInteger* I() const { return ARV_GC_INTEGER(m_pArv); }

    int64_t GetValue(bool bVerify, bool) override {
        RequireReadable();
        const int64_t n = Engine([&](GError** e) { return arv_gc_integer_get_value(I(), e); });
        if (bVerify) CheckRange(n, false);
        return n;
    }
    void SetValue(int64_t n, bool) override {
        RequireWritable();
        CheckRange(n, true);
        Engine([&](GError** e) { arv_gc_integer_set_value(I(), n, e); });
    }
    // Formulas have no bounds of their own and nodes without an increment step by one; the
    // engine reports these as missing properties.
    int64_t GetMin() override {
        if (Unbounded("Min")) return std::numeric_limits<int64_t>::min();
        return Engine([&](GError** e) { return arv_gc_integer_get_min(I(), e); });
    }
    int64_t GetMax() override {
        if (Unbounded("Max")) return std::numeric_limits<int64_t>::max();
        return Engine([&](GError** e) { return arv_gc_integer_get_max(I(), e); });
    }
    int64_t GetInc() override {
        if (!HasProperty("Inc") && !HasProperty("pInc")) return 1;
        const int64_t n = Engine([&](GError** e) { return arv_gc_integer_get_inc(I(), e); });
        return n > 0 ? n : 1;
    }
    ERepresentation GetRepresentation() override {
        return RepresentationOf(arv_gc_integer_get_representation(I()));
    }
    std::string GetUnit() override { return OrEmpty(arv_gc_integer_get_unit(I())); }
    std::string ToString(bool bVerify, bool bIgnoreCache) override {
        return FormatInteger(GetValue(bVerify, bIgnoreCache), GetRepresentation());
    }
    void FromString(const std::string& s, bool bVerify) override { SetValue(ParseInteger(s), bVerify); }

private:
    void CheckRange(int64_t n, bool bWithInc) {
        const int64_t nMin = GetMin(), nMax = GetMax();
        if (n < nMin)
            throw OutOfRangeException("Value " + std::to_string(n) + " of '" + m_strName +
                                      "' must be greater than or equal " + std::to_string(nMin));
        if (n > nMax)
            throw OutOfRangeException("Value " + std::to_string(n) + " of '" + m_strName +
                                      "' must be smaller than or equal " + std::to_string(nMax));
        if (!bWithInc) return;
        const int64_t nInc = GetInc();
        if (nInc > 1 && (static_cast<uint64_t>(n) - static_cast<uint64_t>(nMin)) % static_cast<uint64_t>(nInc) != 0)
            throw OutOfRangeException("Value " + std::to_string(n) + " of '" + m_strName + "' must be " +
                                      std::to_string(nMin) + " plus a multiple of " + std::to_string(nInc));
    }
};

}  // namespace

NodePtr NewIntegerNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName, bool bRegister) {
    if (bRegister) return std::make_unique<CWithRegister<CIntegerNode>>(map, pArv, strName, intfIInteger);
    return std::make_unique<CIntegerNode>(map, pArv, strName, intfIInteger);
}

}  // namespace GenApi::detail
