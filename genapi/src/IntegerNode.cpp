// Integer nodes: the value and its bounds; a write is checked against the bounds and the increment
// here, once.
#include "NodeKinds.h"

#include <atomic>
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
        if (bVerify)
            CheckRange(n, false);
        return n;
    }
    void SetValue(int64_t n, bool) override {
        RequireWritable();
        CheckRange(n, true);
        Engine([&](GError** e) {
            SetBelowRangeCheck(I(), ARV_GC_INTEGER_GET_IFACE(I()), static_cast<gint64>(n), e,
                               arv_gc_integer_set_value);
        });
    }
    // Formulas have no bounds of their own and nodes without an increment step by one; the
    // engine reports these as missing properties.
    int64_t GetMin() override {
        if (Unbounded(kMin | kMinLink))
            return std::numeric_limits<int64_t>::min();
        return m_min.Get(
            [&] { return Fixed(kMin, kMinLink, "pMin"); },
            [&] { return Engine([&](GError** e) { return arv_gc_integer_get_min(I(), e); }); });
    }
    int64_t GetMax() override {
        if (Unbounded(kMax | kMaxLink))
            return std::numeric_limits<int64_t>::max();
        return m_max.Get(
            [&] { return Fixed(kMax, kMaxLink, "pMax"); },
            [&] { return Engine([&](GError** e) { return arv_gc_integer_get_max(I(), e); }); });
    }
    int64_t GetInc() override {
        if (!Has(kInc | kIncLink))
            return 1;
        const int64_t n = m_inc.Get(
            [&] { return Fixed(kInc, kIncLink, "pInc"); },
            [&] { return Engine([&](GError** e) { return arv_gc_integer_get_inc(I(), e); }); });
        return n > 0 ? n : 1;
    }
    ERepresentation GetRepresentation() override {
        return RepresentationOf(arv_gc_integer_get_representation(I()));
    }
    std::string GetUnit() override { return OrEmpty(arv_gc_integer_get_unit(I())); }
    std::string ToString(bool bVerify, bool bIgnoreCache) override {
        return FormatInteger(GetValue(bVerify, bIgnoreCache), GetRepresentation());
    }
    void FromString(const std::string& s, bool bVerify) override {
        SetValue(ParseInteger(s), bVerify);
    }

  private:
    // A bound that cannot change is asked of the engine once: one an integer node gives as a
    // number (Min rather than pMin), or one it takes from an integer node that holds nothing
    // but a number (pMax naming <Integer><Value>4096</Value></Integer>). A bound that may come
    // from a register is asked for every time.
    class CBound {
      public:
        template <class FFixed, class FEngine>
        int64_t Get(FFixed&& fFixed, FEngine&& fEngine) {
            const uint8_t nState = m_nState.load(std::memory_order_acquire);
            if (nState == kFixed)
                return m_nValue.load(std::memory_order_relaxed);
            const int64_t n = fEngine();
            if (nState == kUnknown) {
                const bool bFixed = fFixed();
                if (bFixed)
                    m_nValue.store(n, std::memory_order_relaxed);
                m_nState.store(bFixed ? kFixed : kVaries, std::memory_order_release);
            }
            return n;
        }

      private:
        enum : uint8_t { kUnknown, kVaries, kFixed };
        std::atomic<uint8_t> m_nState{kUnknown};
        std::atomic<int64_t> m_nValue{0};
    };
    static bool IsIntegerNode(const CNodeBase& node) {
        return G_OBJECT_TYPE(node.Arv()) == ARV_TYPE_GC_INTEGER_NODE;
    }
    bool Fixed(uint32_t nNumber, uint32_t nLink, const char* pLink) const {
        if (!IsIntegerNode(*this) || Has(nNumber) == Has(nLink))
            return false;
        if (Has(nNumber))
            return true;
        const std::string strTarget = PropertyText(pLink);  // several links join with TAB: no node
        const CNodeBase* pTarget = m_map.Find(strTarget);
        // The engine's own lookup must reach the same node (names may repeat).
        return pTarget &&
               ARV_GC_NODE(pTarget->Arv()) == arv_gc_get_node(m_map.m_pGc, strTarget.c_str()) &&
               IsIntegerNode(*pTarget) && pTarget->HasOnlyNumber();
    }

    void CheckRange(int64_t n, bool bWithInc) {
        const int64_t nMin = GetMin(), nMax = GetMax();
        if (n < nMin)
            throw OutOfRangeException("Value " + std::to_string(n) + " of '" + m_strName +
                                      "' must be greater than or equal " + std::to_string(nMin));
        if (n > nMax)
            throw OutOfRangeException("Value " + std::to_string(n) + " of '" + m_strName +
                                      "' must be smaller than or equal " + std::to_string(nMax));
        if (!bWithInc)
            return;
        const int64_t nInc = GetInc();
        if (nInc > 1 && (static_cast<uint64_t>(n) - static_cast<uint64_t>(nMin)) %
                                static_cast<uint64_t>(nInc) !=
                            0)
            throw OutOfRangeException("Value " + std::to_string(n) + " of '" + m_strName +
                                      "' must be " + std::to_string(nMin) + " plus a multiple of " +
                                      std::to_string(nInc));
    }

    CBound m_min, m_max, m_inc;
};

}  // namespace

NodePtr NewIntegerNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName,
                       bool bRegister) {
    if (bRegister)
        return std::make_unique<CWithRegister<CIntegerNode>>(map, pArv, strName, intfIInteger);
    return std::make_unique<CIntegerNode>(map, pArv, strName, intfIInteger);
}

}  // namespace GenApi::detail
