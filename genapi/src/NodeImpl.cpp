/*
 * Wraps nodes of the Aravis GenICam engine in classes that carry the GenApi interfaces. MakeNode
 * picks a class from the engine node's GObject type, and callers then reach the value through
 * interfaces such as IInteger or IRegister. A typical read or write first works out the access
 * mode from description properties and engine answers, then checks range or length, then calls the
 * engine through Engine, which supplies the GError slot. Links between nodes are plain pointer
 * vectors that the graph queries copy out. Enumerations need a second step: their entries come
 * from MakeEnumEntry and are attached with AddEnumEntry before symbolic names can be resolved.
 */
#include "NodeImpl.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

#include "TextForm.h"
#include "genapi/Exceptions.h"

namespace GenApi {

// These four pointer overloads treat a null node as having no access at all, so the result of a
// failed lookup can be passed straight in. Otherwise they defer to the overloads that take an
// access mode.
bool IsImplemented(const INode* p) { return p && IsImplemented(p->GetAccessMode()); }
bool IsAvailable(const INode* p) { return p && IsAvailable(p->GetAccessMode()); }
bool IsReadable(const INode* p) { return p && IsReadable(p->GetAccessMode()); }
bool IsWritable(const INode* p) { return p && IsWritable(p->GetAccessMode()); }

}  // namespace GenApi

namespace GenApi::detail {

namespace {

// Engine getters may hand back a null C string, and building a std::string from null is undefined,
// so null becomes empty text here.
const char* Text(const char* p) { return p ? p : ""; }

// Short mode names for exception texts. The strings are literals, so the returned pointer needs no
// owner.
const char* ModeName(EAccessMode m) {
    switch (m) {
        case NI: return "NI";
        case NA: return "NA";
        case WO: return "WO";
        case RO: return "RO";
        case RW: return "RW";
        default: return "undefined";
    }
}

// Properties every node may carry: found, with an empty value, when the description omits them.
const std::set<std::string>& CommonProperties() {
    // Built on first use and shared afterwards. GetProperty consults it only when the node itself
    // does not carry the property.
    static const std::set<std::string> s = {
        "ToolTip", "Description", "DisplayName", "Visibility", "pInvalidator", "pIsImplemented",
        "pIsAvailable", "pIsLocked", "ImposedAccessMode", "pError", "pAlias", "pCastAlias",
        "EventID", "DocuURL", "IsDeprecated", "Streamable", "pBlockPolling", "PollingTime"};
    return s;
}

// Replaces whatever the target list held. What is copied are pointers, so the caller receives no
// ownership of the nodes.
void Copy(const std::vector<CNodeBase*>& from, NodeList_t& to) {
    to.assign(from.begin(), from.end());
}

}  // namespace

// ---- common node --------------------------------------------------------------------------

ENameSpace CNodeBase::GetNameSpace() const {
    // Two outcomes only: whatever the engine does not report as standard counts as Custom.
    return arv_gc_feature_node_get_name_space(m_pArv) == ARV_GC_NAME_SPACE_STANDARD ? Standard : Custom;
}

// Values the engine reports outside the three named cases fall back to Beginner, the least
// restricted level.
EVisibility CNodeBase::GetVisibility() const {
    switch (arv_gc_feature_node_get_visibility(m_pArv)) {
        case ARV_GC_VISIBILITY_INVISIBLE: return Invisible;
        case ARV_GC_VISIBILITY_GURU: return Guru;
        case ARV_GC_VISIBILITY_EXPERT: return Expert;
        default: return Beginner;
    }
}

// Tries three sources in order: the engine's display name if it is non-empty, then the DisplayName
// property stored with this node, then the node name. The result is therefore empty only if the
// node name is.
std::string CNodeBase::GetDisplayName() const {
    const char* p = arv_gc_feature_node_get_display_name(m_pArv);
    if (p && *p) return p;
    const std::string strOwn = PropertyText("DisplayName");
    return strOwn.empty() ? m_strName : strOwn;
}

std::string CNodeBase::GetToolTip() const { return Text(arv_gc_feature_node_get_tooltip(m_pArv)); }
std::string CNodeBase::GetDescription() const { return Text(arv_gc_feature_node_get_description(m_pArv)); }

// The engine derives a node's own mode from its description alone (AccessMode, ImposedAccessMode
// and the pValue chain), so it is worked out once.
EAccessMode CNodeBase::BaseAccessMode() const {
    // Relaxed ordering is enough because the cached number stands alone and publishes no other
    // data. Two threads that both find kNoAccessMode each work out the mode and store the same
    // result.
    const uint32_t nCached = m_nBaseAccessMode.load(std::memory_order_relaxed);
    if (nCached != kNoAccessMode) return static_cast<EAccessMode>(nCached);
    const EAccessMode eMode = EngineAccessMode();
    m_nBaseAccessMode.store(eMode, std::memory_order_relaxed);
    return eMode;
}

// Combines the mode the engine reports with the imposed one by intersection. RW with an imposed RO
// gives RO, while WO with an imposed RO leaves nothing and gives NA. Locks and availability are
// not part of this, which is what allows BaseAccessMode to keep the result.
EAccessMode CNodeBase::EngineAccessMode() const {
    EAccessMode eMode;
    switch (arv_gc_feature_node_get_actual_access_mode(m_pArv)) {
        case ARV_GC_ACCESS_MODE_RO: eMode = RO; break;
        case ARV_GC_ACCESS_MODE_WO: eMode = WO; break;
        // RW and values without a case of their own both start out as unrestricted; the imposed
        // mode can still narrow them below.
        default: eMode = RW; break;
    }
    switch (arv_gc_feature_node_get_imposed_access_mode(m_pArv)) {
        case ARV_GC_ACCESS_MODE_RO: return eMode == WO ? NA : RO;
        case ARV_GC_ACCESS_MODE_WO: return eMode == RO ? NA : WO;
        default: return eMode;
    }
}

// The engine answers "implemented" and "available" for a node without pIsImplemented or
// pIsAvailable; only nodes that carry them pay for their evaluation.
EAccessMode CNodeBase::UnlockedAccessMode() const {
    // Implementation is asked before availability, so a node that is neither reports NI rather
    // than NA. Both answers are evaluated again on each call, because they may depend on device
    // state, unlike the cached base mode.
    if (HasProperty("pIsImplemented") &&
        !Engine([&](GError** e) { return arv_gc_feature_node_is_implemented(m_pArv, e); }))
        return NI;
    if (HasProperty("pIsAvailable") &&
        !Engine([&](GError** e) { return arv_gc_feature_node_is_available(m_pArv, e); }))
        return NA;
    // A virtual call: entries and categories override it with a fixed RO, yet still pass through
    // the two checks above.
    return BaseAccessMode();
}

EAccessMode CNodeBase::GetAccessMode() const {
    EAccessMode eMode = UnlockedAccessMode();
    // The lock is evaluated last and only for a node that is present, since NI and NA cannot be
    // narrowed further. A locked RW or RO node ends as RO and a locked WO node as NA.
    if (eMode != NA && eMode != NI && HasProperty("pIsLocked") &&
        Engine([&](GError** e) { return arv_gc_feature_node_is_locked(m_pArv, e); }))
        eMode = eMode == WO ? NA : RO;
    return eMode;
}

// A lock turns RW into RO and WO into NA, so whether a node may be read never depends on it:
// a read skips the lock evaluation (often a register read of its own).
void CNodeBase::RequireReadable() const {
    if (GenApi::IsReadable(UnlockedAccessMode())) return;
    // Reached only on failure. The full mode, lock included, is worked out just for the message,
    // so the text shows what GetAccessMode would tell a caller.
    const EAccessMode eMode = GetAccessMode();
    throw AccessException("Node '" + m_strName + "' is not readable (access mode " + ModeName(eMode) + ")");
}

// Unlike reading, writing does depend on the lock, so the full mode is needed here. Setters call
// this before their range or length checks, so a missing right is reported ahead of a bad value.
void CNodeBase::RequireWritable() const {
    const EAccessMode eMode = GetAccessMode();
    if (!GenApi::IsWritable(eMode))
        throw AccessException("Node '" + m_strName + "' is not writable (access mode " + ModeName(eMode) + ")");
}

// True for a formula node that gives the bound neither as a literal nor as a reference. For the
// argument Min it looks for both Min and pMin, and finding either one sends the caller to the
// engine.
bool CNodeBase::Unbounded(const char* pBound) const {
    return ARV_IS_GC_SWISS_KNIFE(m_pArv) && !HasProperty(pBound) && !HasProperty((std::string("p") + pBound).c_str());
}

// Looks only at properties the description really gave, so the common names that GetProperty
// accepts with an empty value are not counted. The access mode logic relies on that difference to
// skip evaluations.
bool CNodeBase::HasProperty(const char* pName) const {
    for (const auto& [strName, strText] : m_vecProperties)
        if (strName == pName) return true;
    return false;
}

// Drops the found flag, so an absent property and one with empty text look alike. A repeated
// property comes back as one tab-separated string.
std::string CNodeBase::PropertyText(const char* pName) const {
    std::string strValue, strAttribute;
    GetProperty(pName, strValue, strAttribute);
    return strValue;
}

// Name and NameSpace are answered from the node itself. Other names are collected from the stored
// properties, with repeats joined by tabs in stored order: two pInvalidator entries A and B yield
// A, a tab, then B. Both outputs are cleared or overwritten even when the result is false.
bool CNodeBase::GetProperty(const std::string& strName, std::string& strValue, std::string& strAttribute) const {
    strAttribute.clear();
    if (strName == "Name") {
        strValue = m_strName;
        return true;
    }
    if (strName == "NameSpace") {
        strValue = GetNameSpace() == Standard ? "Standard" : "Custom";
        return true;
    }
    bool bFound = false;
    strValue.clear();
    for (const auto& [strProperty, strText] : m_vecProperties) {
        if (strProperty != strName) continue;
        // The flag decides about the separator, not the length of the text so far, so an empty
        // first value keeps its place and the following one still gets its tab.
        if (bFound) strValue += '\t';
        strValue += strText;
        bFound = true;
    }
    bool bFirst = true;
    for (const auto& [strProperty, strText] : m_vecAttributes) {
        if (strProperty != strName) continue;
        if (!bFirst) strAttribute += '\t';
        strAttribute += strText;
        bFirst = false;
    }
    // An attribute match alone does not make the property found; that takes a stored property or a
    // common name.
    return bFound || CommonProperties().count(strName) != 0;
}

// Fills the list for one link type, replacing its earlier content. Four types are direct copies of
// stored links, and the depending nodes are computed by a graph walk. An unknown type passes
// through the switch and throws, leaving the list untouched.
void CNodeBase::GetChildren(NodeList_t& children, ELinkType linkType) const {
    switch (linkType) {
        case ctParentNodes: Copy(m_vecParents, children); return;
        case ctReadingChildren: Copy(m_vecReading, children); return;
        case ctWritingChildren: Copy(m_vecWriting, children); return;
        case ctInvalidatingChildren: Copy(m_vecInvalidators, children); return;
        case ctDependingNodes: {
            // Everything whose value may change when this node changes: its readers and the
            // nodes it invalidates, followed transitively. Categories only list features.
            children.clear();
            // Starting with this node in the set keeps it out of its own result when links form a
            // cycle. If A is read by B, and B invalidates both A and C, the query on A lists B and
            // C and then ends.
            std::set<const CNodeBase*> seen = {this};
            std::vector<const CNodeBase*> todo = {this};
            while (!todo.empty()) {
                const CNodeBase* p = todo.back();
                todo.pop_back();
                for (const auto* list : {&p->m_vecParents, &p->m_vecInvalidated})
                    for (CNodeBase* q : *list) {
                        // A category is neither listed nor followed, so the walk does not climb
                        // through it to other features. The insert both tests and marks a node, so
                        // one reached by two paths is listed once.
                        if (q->m_eType == intfICategory || !seen.insert(q).second) continue;
                        children.push_back(q);
                        todo.push_back(q);
                    }
            }
            return;
        }
    }
    throw InvalidArgumentException("Unknown link type " + std::to_string(static_cast<unsigned>(linkType)));
}

void CNodeBase::GetParents(NodeList_t& parents) const { Copy(m_vecParents, parents); }
void CNodeBase::GetInvalidators(NodeList_t& invalidators) const { Copy(m_vecInvalidators, invalidators); }
void CNodeBase::GetInvalidatedNodes(NodeList_t& invalidated) const { Copy(m_vecInvalidated, invalidated); }
// Compares with the exact text Yes; an absent property counts as not streamable.
bool CNodeBase::IsStreamable() const { return PropertyText("Streamable") == "Yes"; }
void CNodeBase::GetSelectedFeatures(NodeList_t& features) const { Copy(m_vecSelected, features); }
void CNodeBase::GetSelectingFeatures(NodeList_t& selectors) const { Copy(m_vecSelecting, selectors); }

// ---- typed nodes --------------------------------------------------------------------------

namespace {

class CPlainNode final : public CNodeBase {
public:
    using CNodeBase::CNodeBase;
};

// Integer access with the limits enforced here before the engine is asked to write. The mixin
// CWithRegister derives from this class when the engine node is a register too.
class CIntegerNode : public CNodeBase, public IInteger {
public:
    using CNodeBase::CNodeBase;
    ArvGcInteger* I() const { return ARV_GC_INTEGER(m_pArv); }

    int64_t GetValue(bool bVerify, bool) override {
        RequireReadable();
        const int64_t n = Engine([&](GError** e) { return arv_gc_integer_get_value(I(), e); });
        // A verified read checks the limits but not the increment, so a device value that lies
        // between steps is still returned.
        if (bVerify) CheckRange(n, false);
        return n;
    }
    void SetValue(int64_t n, bool) override {
        RequireWritable();
        // The range is checked whatever the verify argument says, since that parameter is unnamed
        // and unused. The limits are fetched anew for each write, as they may be references to
        // other nodes.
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
        // A zero or negative increment would make the step test meaningless, and zero would divide
        // by zero, so it is taken as one.
        return n > 0 ? n : 1;
    }
    ERepresentation GetRepresentation() override {
        const int r = arv_gc_integer_get_representation(I());
        // The cast relies on both enumerations numbering their representations alike from linear
        // to MAC address. Values outside that span, such as an undefined one, become PureNumber.
        return (r >= ARV_GC_REPRESENTATION_LINEAR && r <= ARV_GC_REPRESENTATION_MAC_ADDRESS)
                   ? static_cast<ERepresentation>(r)
                   : PureNumber;
    }
    std::string GetUnit() override { return Text(arv_gc_integer_get_unit(I())); }
    std::string ToString(bool bVerify, bool bIgnoreCache) override {
        return FormatInteger(GetValue(bVerify, bIgnoreCache), GetRepresentation());
    }
    void FromString(const std::string& s, bool bVerify) override { SetValue(ParseInteger(s), bVerify); }

private:
    // Both limits are inclusive. The step test is applied for writes only and counts from the
    // minimum, not from zero.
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
        // The subtraction is unsigned because a signed one could overflow, for example with a
        // minimum of -1 and the largest int64 value. With a minimum of -5 and an increment of 3,
        // the value 4 is 9 above the minimum and passes, while 5 is 10 above, leaves a remainder
        // of 1 and throws.
        if (nInc > 1 && (static_cast<uint64_t>(n) - static_cast<uint64_t>(nMin)) % static_cast<uint64_t>(nInc) != 0)
            throw OutOfRangeException("Value " + std::to_string(n) + " of '" + m_strName + "' must be " +
                                      std::to_string(nMin) + " plus a multiple of " + std::to_string(nInc));
    }
};

// Mirrors the integer node for doubles, except that the increment is optional and plays no part in
// the range check.
class CFloatNode : public CNodeBase, public IFloat {
public:
    using CNodeBase::CNodeBase;
    ArvGcFloat* F() const { return ARV_GC_FLOAT(m_pArv); }

    double GetValue(bool bVerify, bool) override {
        RequireReadable();
        const double d = Engine([&](GError** e) { return arv_gc_float_get_value(F(), e); });
        if (bVerify) CheckRange(d);
        return d;
    }
    void SetValue(double d, bool) override {
        RequireWritable();
        CheckRange(d);
        Engine([&](GError** e) { arv_gc_float_set_value(F(), d, e); });
    }
    double GetMin() override {
        // An unbounded formula gets the largest finite double as its limit on either side, so an
        // infinite value still falls outside the range.
        if (Unbounded("Min")) return -std::numeric_limits<double>::max();
        return Engine([&](GError** e) { return arv_gc_float_get_min(F(), e); });
    }
    double GetMax() override {
        if (Unbounded("Max")) return std::numeric_limits<double>::max();
        return Engine([&](GError** e) { return arv_gc_float_get_max(F(), e); });
    }
    bool HasInc() override { return HasProperty("Inc") || HasProperty("pInc"); }
    // Callers are expected to ask HasInc first; without an increment there is no sensible default
    // for a float, so this throws where the integer node would answer one.
    double GetInc() override {
        if (!HasInc()) throw LogicalErrorException("Node '" + m_strName + "' has no increment");
        return Engine([&](GError** e) { return arv_gc_float_get_inc(F(), e); });
    }
    ERepresentation GetRepresentation() override {
        const int r = arv_gc_float_get_representation(F());
        return (r >= ARV_GC_REPRESENTATION_LINEAR && r <= ARV_GC_REPRESENTATION_MAC_ADDRESS)
                   ? static_cast<ERepresentation>(r)
                   : PureNumber;
    }
    std::string GetUnit() override { return Text(arv_gc_float_get_unit(F())); }
    EDisplayNotation GetDisplayNotation() override {
        switch (arv_gc_float_get_display_notation(F())) {
            case ARV_GC_DISPLAY_NOTATION_FIXED: return fnFixed;
            case ARV_GC_DISPLAY_NOTATION_SCIENTIFIC: return fnScientific;
            default: return fnAutomatic;
        }
    }
    int64_t GetDisplayPrecision() override { return arv_gc_float_get_display_precision(F()); }
    std::string ToString(bool bVerify, bool bIgnoreCache) override { return FormatFloat(GetValue(bVerify, bIgnoreCache)); }
    void FromString(const std::string& s, bool bVerify) override { SetValue(ParseFloat(s), bVerify); }

private:
    void CheckRange(double d) {
        const double dMin = GetMin(), dMax = GetMax();
        // Written as a negated conjunction so that NaN, for which both comparisons are false, is
        // rejected. Testing for below or above the limits would let it through.
        if (!(d >= dMin && d <= dMax))
            throw OutOfRangeException("Value " + FormatFloat(d) + " of '" + m_strName + "' is outside [" +
                                      FormatFloat(dMin) + ", " + FormatFloat(dMax) + "]");
    }
};

class CBooleanNode final : public CNodeBase, public IBoolean {
public:
    using CNodeBase::CNodeBase;
    bool GetValue(bool, bool) override {
        RequireReadable();
        return Engine([&](GError** e) { return arv_gc_boolean_get_value(ARV_GC_BOOLEAN(m_pArv), e); }) != FALSE;
    }
    void SetValue(bool b, bool) override {
        RequireWritable();
        Engine([&](GError** e) { arv_gc_boolean_set_value(ARV_GC_BOOLEAN(m_pArv), b, e); });
    }
    std::string ToString(bool bVerify, bool bIgnoreCache) override { return GetValue(bVerify, bIgnoreCache) ? "1" : "0"; }
    void FromString(const std::string& s, bool bVerify) override { SetValue(ParseBoolean(s), bVerify); }
};

// A command has no value of its own to show: its text form is the done state, and a true text
// triggers it while a false one does nothing.
class CCommandNode final : public CNodeBase, public ICommand {
public:
    using CNodeBase::CNodeBase;
    void Execute(bool) override {
        RequireWritable();
        Engine([&](GError** e) { arv_gc_command_execute(ARV_GC_COMMAND(m_pArv), e); });
    }
    // Done once the command's register no longer holds the command value.
    bool IsDone(bool) override {
        CNodeBase* pValue = Linked("pValue");
        // With no linked register, or one that cannot be read, completion cannot be observed, so
        // the command counts as done. This keeps a caller that polls from waiting forever on a
        // write-only register.
        if (!pValue || !GenApi::IsReadable(pValue->GetAccessMode())) return true;
        auto* pInt = dynamic_cast<IInteger*>(pValue);
        if (!pInt) return true;
        int64_t nCommand = 0;
        // The command value comes from a linked node if one is found, else from the literal
        // property, else it is 0.
        if (CNodeBase* pCommandValue = Linked("pCommandValue")) {
            auto* p = dynamic_cast<IInteger*>(pCommandValue);
            if (!p) return true;
            nCommand = p->GetValue();
        } else {
            nCommand = ParseInteger(PropertyText("CommandValue").empty() ? "0" : PropertyText("CommandValue"));
        }
        // With a command value of 1, a register still reading 1 means running, and one reading 0
        // means done.
        return pInt->GetValue(false, true) != nCommand;
    }
    std::string ToString(bool bVerify, bool) override { return IsDone(bVerify) ? "1" : "0"; }
    void FromString(const std::string& s, bool bVerify) override {
        if (ParseBoolean(s)) Execute(bVerify);
    }

private:
    // Resolves a property that holds a node name. An absent or empty property gives null without a
    // map lookup.
    CNodeBase* Linked(const char* pProperty) const {
        const std::string strName = PropertyText(pProperty);
        return strName.empty() ? nullptr : m_map.Find(strName);
    }
};

class CStringNode : public CNodeBase, public IString {
public:
    using CNodeBase::CNodeBase;
    ArvGcString* S() const { return ARV_GC_STRING(m_pArv); }
    std::string GetValue(bool, bool) override {
        RequireReadable();
        // The engine's pointer is copied into a std::string on return, with null turned into empty
        // text.
        return Text(Engine([&](GError** e) { return arv_gc_string_get_value(S(), e); }));
    }
    void SetValue(const std::string& s, bool) override {
        RequireWritable();
        const int64_t nMax = GetMaxLength();
        // The length is counted in bytes, so multi-byte characters use up more than one. Text of
        // exactly the maximum length is accepted.
        if (static_cast<int64_t>(s.size()) > nMax)
            throw OutOfRangeException("Text of " + std::to_string(s.size()) + " characters is longer than the " +
                                      std::to_string(nMax) + " of '" + m_strName + "'");
        // The engine receives a C string, which ends at the first NUL, so the rest of such text
        // would be dropped without notice.
        if (s.find('\0') != std::string::npos)
            throw InvalidArgumentException("Text for '" + m_strName + "' holds a NUL character");
        Engine([&](GError** e) { arv_gc_string_set_value(S(), s.c_str(), e); });
    }
    int64_t GetMaxLength() override {
        return Engine([&](GError** e) { return arv_gc_string_get_max_length(S(), e); });
    }
    std::string ToString(bool bVerify, bool bIgnoreCache) override { return GetValue(bVerify, bIgnoreCache); }
    void FromString(const std::string& s, bool bVerify) override { SetValue(s, bVerify); }
};

// Register access for any node class whose engine node is a register.
template <class Base>
class CWithRegister : public Base, public IRegister {
public:
    using Base::Base;
    ArvGcRegister* R() const { return ARV_GC_REGISTER(this->m_pArv); }
    void Get(uint8_t* pBuffer, int64_t nLength, bool, bool) override {
        this->RequireReadable();
        CheckLength(pBuffer, nLength);
        this->Engine([&](GError** e) { arv_gc_register_get(R(), pBuffer, static_cast<guint64>(nLength), e); });
    }
    void Set(const uint8_t* pBuffer, int64_t nLength, bool) override {
        this->RequireWritable();
        CheckLength(pBuffer, nLength);
        this->Engine([&](GError** e) { arv_gc_register_set(R(), pBuffer, static_cast<guint64>(nLength), e); });
    }
    int64_t GetLength() override {
        return static_cast<int64_t>(this->Engine([&](GError** e) { return arv_gc_register_get_length(R(), e); }));
    }
    int64_t GetAddress() override {
        return static_cast<int64_t>(this->Engine([&](GError** e) { return arv_gc_register_get_address(R(), e); }));
    }

protected:
    // The buffer must match the register's length exactly; partial access is refused. The
    // register's own length is validated first, so a broken description raises PropertyException
    // rather than blaming the caller's argument.
    void CheckLength(const void* pBuffer, int64_t nLength) {
        if (!pBuffer) throw InvalidArgumentException("Null buffer for '" + this->m_strName + "'");
        const int64_t nOwn = GetLength();
        if (nOwn < 1 || nOwn > kMaxRegisterLength)
            throw PropertyException("Register '" + this->m_strName + "' has the length " + std::to_string(nOwn));
        if (nLength != nOwn)
            throw InvalidArgumentException("Length " + std::to_string(nLength) + " does not match the " +
                                           std::to_string(nOwn) + " bytes of '" + this->m_strName + "'");
    }
};

class CRegisterNode final : public CWithRegister<CNodeBase> {
public:
    using CWithRegister<CNodeBase>::CWithRegister;
    std::string ToString(bool bVerify, bool bIgnoreCache) override {
        const int64_t nLength = GetLength();
        // Checked before the allocation, because a negative length would turn into a huge size_t.
        // Get then compares the buffer with the length once more and throws if it has changed in
        // between.
        if (nLength < 1 || nLength > kMaxRegisterLength)
            throw PropertyException("Register '" + m_strName + "' has the length " + std::to_string(nLength));
        std::vector<uint8_t> v(static_cast<size_t>(nLength));
        Get(v.data(), static_cast<int64_t>(v.size()), bVerify, bIgnoreCache);
        return FormatBytes(v.data(), v.size());
    }
    void FromString(const std::string& s, bool bVerify) override {
        const std::vector<uint8_t> v = ParseBytes(s);
        // Bytes that do not fill the register exactly, an empty result included, are refused by
        // CheckLength rather than padded.
        Set(v.data(), static_cast<int64_t>(v.size()), bVerify);
    }
};

// One choice of an enumeration. The symbolic name is stored separately because the node name
// carries a prefix and the enumeration's name.
class CEnumEntryNode final : public CNodeBase, public IEnumEntry {
public:
    CEnumEntryNode(CMapImpl& map, ArvGcFeatureNode* pArv, std::string strName, std::string strSymbolic)
        : CNodeBase(map, pArv, std::move(strName), intfIEnumEntry), m_strSymbolic(std::move(strSymbolic)) {}
    int64_t GetValue() override {
        return Engine([&](GError** e) { return arv_gc_enum_entry_get_value(ARV_GC_ENUM_ENTRY(m_pArv), e); });
    }
    std::string GetSymbolic() const override { return m_strSymbolic; }

protected:
    // An entry can be read but not written. Its own pIsImplemented and pIsAvailable can still turn
    // this into NI or NA, which is how single choices get disabled.
    EAccessMode BaseAccessMode() const override { return RO; }

private:
    std::string m_strSymbolic;
};

class CEnumerationNode final : public CNodeBase, public IEnumeration {
public:
    using CNodeBase::CNodeBase;
    ArvGcEnumeration* E() const { return ARV_GC_ENUMERATION(m_pArv); }
    // Not owned here: the entries are created as separate unique_ptr objects and must outlive
    // their use through this list. AddEnumEntry fills it, and its order is the order in which
    // names are listed and searched.
    std::vector<CEnumEntryNode*> m_vecEntries;

    // Lists only choices that can be selected now, whereas GetEntries returns them regardless of
    // availability.
    void GetSymbolics(StringList_t& symbolics) override {
        symbolics.clear();
        for (CEnumEntryNode* p : m_vecEntries)
            if (GenApi::IsAvailable(p->GetAccessMode())) symbolics.push_back(p->GetSymbolic());
    }
    void GetEntries(NodeList_t& entries) override { entries.assign(m_vecEntries.begin(), m_vecEntries.end()); }
    int64_t GetIntValue(bool, bool) override {
        RequireReadable();
        return Engine([&](GError** e) { return arv_gc_enumeration_get_int_value(E(), e); });
    }
    void SetIntValue(int64_t n, bool) override {
        RequireWritable();
        IEnumEntry* pEntry = GetEntry(n);
        if (!pEntry)
            throw InvalidArgumentException("No entry of '" + m_strName + "' has the value " + std::to_string(n));
        // The entry has an access mode of its own, so a writable enumeration can still refuse one
        // of its values. This check comes after the lookup, so an unknown value and a disabled one
        // raise different exceptions.
        if (!GenApi::IsAvailable(pEntry->GetNode()->GetAccessMode()))
            throw AccessException("Entry '" + pEntry->GetSymbolic() + "' of '" + m_strName + "' is not available");
        Engine([&](GError** e) { arv_gc_enumeration_set_int_value(E(), n, e); });
    }
    // Gives null if the device holds a value with no entry; ToString throws in the same situation.
    IEnumEntry* GetCurrentEntry(bool bVerify, bool bIgnoreCache) override {
        return GetEntry(GetIntValue(bVerify, bIgnoreCache));
    }
    IEnumEntry* GetEntryByName(const std::string& s) override {
        for (CEnumEntryNode* p : m_vecEntries)
            if (p->GetSymbolic() == s) return p;
        return nullptr;
    }
    // A linear search that asks the engine for each entry's value until one matches. If two
    // entries share a value, the one added first wins.
    IEnumEntry* GetEntry(int64_t n) override {
        for (CEnumEntryNode* p : m_vecEntries)
            if (p->GetValue() == n) return p;
        return nullptr;
    }
    std::string ToString(bool bVerify, bool bIgnoreCache) override {
        const int64_t n = GetIntValue(bVerify, bIgnoreCache);
        IEnumEntry* p = GetEntry(n);
        if (!p) throw LogicalErrorException("Value " + std::to_string(n) + " of '" + m_strName + "' has no entry");
        return p->GetSymbolic();
    }
    void FromString(const std::string& s, bool bVerify) override {
        IEnumEntry* p = GetEntryByName(s);
        if (!p) throw InvalidArgumentException("'" + s + "' is no entry of '" + m_strName + "'");
        // Goes through the number, so the access and availability checks of SetIntValue apply to
        // names as well.
        SetIntValue(p->GetValue(), bVerify);
    }
};

class CCategoryNode final : public CNodeBase, public ICategory {
public:
    using CNodeBase::CNodeBase;
    // The features of a category are its reading children, the same link that ctDependingNodes
    // refuses to follow upwards.
    void GetFeatures(NodeList_t& features) override { GetChildren(features, ctReadingChildren); }

protected:
    EAccessMode BaseAccessMode() const override { return RO; }
};

// Raw access to the device address space. Address and length come from the caller, not from a node
// description.
class CPortNode final : public CNodeBase, public IPort {
public:
    using CNodeBase::CNodeBase;
    void Read(void* pBuffer, int64_t nAddress, int64_t nLength) override {
        Check(pBuffer, nAddress, nLength);
        Engine([&](GError** e) {
            arv_gc_port_read(ARV_GC_PORT(m_pArv), pBuffer, static_cast<guint64>(nAddress), static_cast<guint64>(nLength), e);
        });
    }
    void Write(const void* pBuffer, int64_t nAddress, int64_t nLength) override {
        Check(pBuffer, nAddress, nLength);
        Engine([&](GError** e) {
            // The engine's write function takes a non-const pointer, hence the cast.
            arv_gc_port_write(ARV_GC_PORT(m_pArv), const_cast<void*>(pBuffer), static_cast<guint64>(nAddress),
                              static_cast<guint64>(nLength), e);
        });
    }
    // Replaces the usual evaluation completely: the mode is that of the port attached to the map's
    // bridge, and NA as long as none is attached.
    EAccessMode GetAccessMode() const override {
        return m_map.m_bridge.m_pPort ? m_map.m_bridge.m_pPort->GetAccessMode() : NA;
    }

private:
    void Check(const void* pBuffer, int64_t nAddress, int64_t nLength) const {
        // Negative numbers are refused before the casts to unsigned would make them huge. A zero
        // length is an error too, and the upper limit keeps the length within 32 bits.
        if (!pBuffer || nAddress < 0 || nLength <= 0 || nLength > UINT32_MAX)
            throw InvalidArgumentException("Bad port access on '" + m_strName + "'");
    }
};

using CIntRegisterNode = CWithRegister<CIntegerNode>;
using CFloatRegisterNode = CWithRegister<CFloatNode>;
using CStringRegisterNode = CWithRegister<CStringNode>;

}  // namespace

// The order of the tests matters, because an engine node can answer to several of them. Specific
// kinds come first, then the plain register, then the value interfaces, and a node matching none
// of them becomes a plain node with intfIBase.
std::unique_ptr<CNodeBase> MakeNode(CMapImpl& map, ArvGcFeatureNode* p, const std::string& strName) {
    // The engine's plain Register also answers as an integer; it is a register here.
    const bool bPlainRegister = G_OBJECT_TYPE(p) == ARV_TYPE_GC_REGISTER_NODE;
    // This is an interface test and also holds for registers with a typed value, whereas the line
    // above compares the exact type.
    const bool bRegister = ARV_IS_GC_REGISTER(p);
    if (ARV_IS_GC_CATEGORY(p)) return std::make_unique<CCategoryNode>(map, p, strName, intfICategory);
    if (ARV_IS_GC_ENUMERATION(p)) return std::make_unique<CEnumerationNode>(map, p, strName, intfIEnumeration);
    if (ARV_IS_GC_BOOLEAN(p)) return std::make_unique<CBooleanNode>(map, p, strName, intfIBoolean);
    if (ARV_IS_GC_COMMAND(p)) return std::make_unique<CCommandNode>(map, p, strName, intfICommand);
    if (ARV_IS_GC_PORT(p)) return std::make_unique<CPortNode>(map, p, strName, intfIPort);
    if (bPlainRegister) return std::make_unique<CRegisterNode>(map, p, strName, intfIRegister);
    // A register-backed string keeps intfIString as its principal type; its register side is
    // reached by casting to IRegister. Floats and integers follow the same pattern.
    if (ARV_IS_GC_STRING(p))
        return bRegister ? std::unique_ptr<CNodeBase>(std::make_unique<CStringRegisterNode>(map, p, strName, intfIString))
                         : std::make_unique<CStringNode>(map, p, strName, intfIString);
    if (ARV_IS_GC_FLOAT(p))
        return bRegister ? std::unique_ptr<CNodeBase>(std::make_unique<CFloatRegisterNode>(map, p, strName, intfIFloat))
                         : std::make_unique<CFloatNode>(map, p, strName, intfIFloat);
    if (ARV_IS_GC_INTEGER(p))
        return bRegister ? std::unique_ptr<CNodeBase>(std::make_unique<CIntRegisterNode>(map, p, strName, intfIInteger))
                         : std::make_unique<CIntegerNode>(map, p, strName, intfIInteger);
    // Catches registers that are not of the plain type and matched no value interface above.
    if (bRegister) return std::make_unique<CRegisterNode>(map, p, strName, intfIRegister);
    return std::make_unique<CPlainNode>(map, p, strName, intfIBase);
}

std::unique_ptr<CNodeBase> MakeEnumEntry(CMapImpl& map, ArvGcFeatureNode* p, const std::string& strEnum,
                                         const std::string& strSymbolic) {
    // The node name is composed, so equal symbolics in different enumerations stay distinct: Mono8
    // in PixelFormat becomes EnumEntry_PixelFormat_Mono8.
    return std::make_unique<CEnumEntryNode>(map, p, "EnumEntry_" + strEnum + "_" + strSymbolic, strSymbolic);
}

// Takes base pointers because the concrete classes are local to this source file. If either one is
// null or of another class, nothing is added and no error is raised. Duplicates are not filtered,
// and ownership of the entry stays with the caller.
void AddEnumEntry(CNodeBase* pEnumeration, CNodeBase* pEntry) {
    auto* pEnum = dynamic_cast<CEnumerationNode*>(pEnumeration);
    auto* pE = dynamic_cast<CEnumEntryNode*>(pEntry);
    if (pEnum && pE) pEnum->m_vecEntries.push_back(pE);
}

}  // namespace GenApi::detail
