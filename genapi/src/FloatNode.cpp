// Float nodes: the value, its bounds and its display; a write is checked against the bounds here,
// once.
#include "NodeKinds.h"

#include <limits>

#include "RegisterAccess.h"
#include "TextForm.h"
#include "genapi/Exceptions.h"

namespace GenApi::detail {

namespace {

// GetValue and SetValue are the common path: the text methods go through them, and both rely on
// CheckRange for the bounds.
class CFloatNode : public CNodeBase, public IFloat {
  public:
    using CNodeBase::CNodeBase;
    ArvGcFloat* F() const { return ARV_GC_FLOAT(m_pArv); }

    // The range is tested only on request, which spares ordinary reads the evaluation of both
    // bounds. The second flag is ignored.
    double GetValue(bool bVerify, bool) override {
        RequireReadable();
        const double d = Engine([&](GError** e) { return arv_gc_float_get_value(F(), e); });
        if (bVerify)
            CheckRange(d);
        return d;
    }
    // Checks the range but not the increment: with a minimum of 0 and an increment of 0.5, a write
    // of 0.3 passes on to the engine.
    void SetValue(double d, bool) override {
        RequireWritable();
        CheckRange(d);
        Engine([&](GError** e) {
            SetBelowRangeCheck(F(), ARV_GC_FLOAT_GET_IFACE(F()), d, e, arv_gc_float_set_value);
        });
    }
    // The lowest double is minus max(); numeric_limits min() would be the smallest positive normal
    // number. Since the limits are finite, an infinite value is refused even on a node without
    // bounds.
    double GetMin() override {
        if (Unbounded(kMin | kMinLink))
            return -std::numeric_limits<double>::max();
        return Engine([&](GError** e) { return arv_gc_float_get_min(F(), e); });
    }
    double GetMax() override {
        if (Unbounded(kMax | kMaxLink))
            return std::numeric_limits<double>::max();
        return Engine([&](GError** e) { return arv_gc_float_get_max(F(), e); });
    }
    bool HasInc() override { return Has(kInc | kIncLink); }
    // Throws when the node has neither Inc nor pInc, so ask HasInc first. An integer node answers
    // 1 in that case.
    double GetInc() override {
        if (!HasInc())
            throw LogicalErrorException("Node '" + m_strName + "' has no increment");
        return Engine([&](GError** e) { return arv_gc_float_get_inc(F(), e); });
    }
    ERepresentation GetRepresentation() override {
        return RepresentationOf(arv_gc_float_get_representation(F()));
    }
    std::string GetUnit() override { return OrEmpty(arv_gc_float_get_unit(F())); }
    EDisplayNotation GetDisplayNotation() override {
        switch (arv_gc_float_get_display_notation(F())) {
            case ARV_GC_DISPLAY_NOTATION_FIXED:
                return fnFixed;
            case ARV_GC_DISPLAY_NOTATION_SCIENTIFIC:
                return fnScientific;
            // Any other notation, including one the engine does not know, is shown as automatic.
            default:
                return fnAutomatic;
        }
    }
    int64_t GetDisplayPrecision() override { return arv_gc_float_get_display_precision(F()); }
    std::string ToString(bool bVerify, bool bIgnoreCache) override {
        return FormatFloat(GetValue(bVerify, bIgnoreCache));
    }
    void FromString(const std::string& s, bool bVerify) override {
        SetValue(ParseFloat(s), bVerify);
    }

  private:
    void CheckRange(double d) {
        // Both bounds are fetched anew for each check, because they may depend on other nodes.
        const double dMin = GetMin(), dMax = GetMax();
        // Written as a negated "inside" test so that NaN is refused: all comparisons with NaN are
        // false, and testing for d < dMin or d > dMax would let it through.
        if (!(d >= dMin && d <= dMax))
            throw OutOfRangeException("Value " + FormatFloat(d) + " of '" + m_strName +
                                      "' is outside [" + FormatFloat(dMin) + ", " +
                                      FormatFloat(dMax) + "]");
    }
};

}  // namespace

// Both variants are created with the same name and interface type, so callers see a float node
// either way.
NodePtr NewFloatNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName,
                     bool bRegister) {
    if (bRegister)
        return std::make_unique<CWithRegister<CFloatNode>>(map, pArv, strName, intfIFloat);
    return std::make_unique<CFloatNode>(map, pArv, strName, intfIFloat);
}

}  // namespace GenApi::detail
