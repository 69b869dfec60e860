// What every node has: names, texts, access mode, properties and links.
#include "NodeImpl.h"

#include <set>

#include "genapi/Exceptions.h"

namespace GenApi {

// These four overloads accept null and answer false for it, so the result of a lookup can be
// passed straight in.
bool IsImplemented(const INode* p) {
    return p && IsImplemented(p->GetAccessMode());
}
bool IsAvailable(const INode* p) {
    return p && IsAvailable(p->GetAccessMode());
}
bool IsReadable(const INode* p) {
    return p && IsReadable(p->GetAccessMode());
}
bool IsWritable(const INode* p) {
    return p && IsWritable(p->GetAccessMode());
}

}  // namespace GenApi

namespace GenApi::detail {

namespace {

// Used for exception texts only; the fallback keeps an unexpected value printable.
const char* ModeName(EAccessMode m) {
    switch (m) {
        case NI:
            return "NI";
        case NA:
            return "NA";
        case WO:
            return "WO";
        case RO:
            return "RO";
        case RW:
            return "RW";
        default:
            return "undefined";
    }
}

// Properties every node may carry: found, with an empty value, when the description omits them.
// Never destroyed: a node map may still be read while the process exits.
const std::set<std::string>& CommonProperties() {
    static const std::set<std::string>& s = *new std::set<std::string>{
        "ToolTip",        "Description",   "DisplayName", "Visibility",        "pInvalidator",
        "pIsImplemented", "pIsAvailable",  "pIsLocked",   "ImposedAccessMode", "pError",
        "pAlias",         "pCastAlias",    "EventID",     "DocuURL",           "IsDeprecated",
        "Streamable",     "pBlockPolling", "PollingTime"};
    return s;
}

// Replaces whatever the caller's list held, and converts the node pointers to the interface
// pointers of the list.
void Copy(const std::vector<CNodeBase*>& from, NodeList_t& to) {
    to.assign(from.begin(), from.end());
}

}  // namespace

ENameSpace CNodeBase::GetNameSpace() const {
    // Whatever the engine does not call standard counts as custom.
    return arv_gc_feature_node_get_name_space(m_pArv) == ARV_GC_NAME_SPACE_STANDARD ? Standard
                                                                                    : Custom;
}

EVisibility CNodeBase::GetVisibility() const {
    switch (arv_gc_feature_node_get_visibility(m_pArv)) {
        case ARV_GC_VISIBILITY_INVISIBLE:
            return Invisible;
        case ARV_GC_VISIBILITY_GURU:
            return Guru;
        case ARV_GC_VISIBILITY_EXPERT:
            return Expert;
        // A visibility that is missing or unknown to the engine ends up as Beginner, the least
        // restricted level.
        default:
            return Beginner;
    }
}

// Takes the first text that is not empty: the engine's, then the DisplayName property, then the
// node name. The result is therefore empty only if the name is.
std::string CNodeBase::GetDisplayName() const {
    const char* p = arv_gc_feature_node_get_display_name(m_pArv);
    if (p && *p)
        return p;
    const std::string strOwn = PropertyText("DisplayName");
    return strOwn.empty() ? m_strName : strOwn;
}

std::string CNodeBase::GetToolTip() const {
    return OrEmpty(arv_gc_feature_node_get_tooltip(m_pArv));
}
std::string CNodeBase::GetDescription() const {
    return OrEmpty(arv_gc_feature_node_get_description(m_pArv));
}

// The engine derives a node's own mode from its description alone (AccessMode, ImposedAccessMode
// and the pValue chain), so it is worked out once.
EAccessMode CNodeBase::BaseAccessMode() const {
    // Relaxed order is enough because the mode is a single value that guards no other data. Two
    // threads arriving together may both work it out, and both store the same result.
    const uint32_t nCached = m_nBaseAccessMode.load(std::memory_order_relaxed);
    if (nCached != kNoAccessMode)
        return static_cast<EAccessMode>(nCached);
    const EAccessMode eMode = EngineAccessMode();
    m_nBaseAccessMode.store(eMode, std::memory_order_relaxed);
    return eMode;
}

// Combines the node's own mode with the imposed one, which can narrow it but not widen it. RW with
// RO imposed gives RO, RO with RW imposed stays RO, and WO with RO imposed leaves nothing allowed,
// hence NA.
EAccessMode CNodeBase::EngineAccessMode() const {
    EAccessMode eMode;
    switch (arv_gc_feature_node_get_actual_access_mode(m_pArv)) {
        case ARV_GC_ACCESS_MODE_RO:
            eMode = RO;
            break;
        case ARV_GC_ACCESS_MODE_WO:
            eMode = WO;
            break;
        default:
            eMode = RW;
            break;
    }
    switch (arv_gc_feature_node_get_imposed_access_mode(m_pArv)) {
        case ARV_GC_ACCESS_MODE_RO:
            return eMode == WO ? NA : RO;
        case ARV_GC_ACCESS_MODE_WO:
            return eMode == RO ? NA : WO;
        default:
            return eMode;
    }
}

// The engine answers "implemented" and "available" for a node without pIsImplemented or
// pIsAvailable; only nodes that carry them pay for their evaluation.
EAccessMode CNodeBase::UnlockedAccessMode() const {
    // Tested before availability, so a node that is neither implemented nor available reports NI.
    if (Has(kIsImplemented) &&
        !Engine([&](GError** e) { return arv_gc_feature_node_is_implemented(m_pArv, e); }))
        return NI;
    if (Has(kIsAvailable) &&
        !Engine([&](GError** e) { return arv_gc_feature_node_is_available(m_pArv, e); }))
        return NA;
    return BaseAccessMode();
}

// Adds the lock to the unlocked mode. The lock is evaluated only where it can matter, so a node
// that is NI or NA costs no further engine call.
EAccessMode CNodeBase::GetAccessMode() const {
    EAccessMode eMode = UnlockedAccessMode();
    if (eMode != NA && eMode != NI && Has(kIsLocked) &&
        Engine([&](GError** e) { return arv_gc_feature_node_is_locked(m_pArv, e); }))
        eMode = eMode == WO ? NA : RO;
    return eMode;
}

// A lock turns RW into RO and WO into NA, so whether a node may be read never depends on it:
// a read skips the lock evaluation (often a register read of its own).
void CNodeBase::RequireReadable() const {
    if (GenApi::IsReadable(UnlockedAccessMode()))
        return;
    // The full mode is worked out only for the message. A write-only node that is locked is
    // therefore reported as NA and not as WO.
    const EAccessMode eMode = GetAccessMode();
    throw AccessException("Node '" + m_strName + "' is not readable (access mode " +
                          ModeName(eMode) + ")");
}

void CNodeBase::RequireWritable() const {
    // Unlike a read, a write has to take the lock into account, so the full mode is needed.
    const EAccessMode eMode = GetAccessMode();
    if (!GenApi::IsWritable(eMode))
        throw AccessException("Node '" + m_strName + "' is not writable (access mode " +
                              ModeName(eMode) + ")");
}

// Keeps every text in the order added, repeated tags included, and notes the important tags as
// bits. Code that only asks whether a property exists can then test a bit instead of comparing
// strings.
void CNodeBase::AddProperty(const std::string& strTag, const std::string& strText) {
    static const std::pair<const char*, uint32_t> kNoted[] = {{"pIsImplemented", kIsImplemented},
                                                              {"pIsAvailable", kIsAvailable},
                                                              {"pIsLocked", kIsLocked},
                                                              {"Min", kMin},
                                                              {"pMin", kMinLink},
                                                              {"Max", kMax},
                                                              {"pMax", kMaxLink},
                                                              {"Inc", kInc},
                                                              {"pInc", kIncLink},
                                                              {"Value", kValue}};
    for (const auto& [pName, nBit] : kNoted)
        if (strTag == pName)
            m_nProperties |= nBit;
    // Records that the node has at least one link of some kind; which one does not show in this
    // bit.
    if (IsLinkName(strTag))
        m_nProperties |= kAnyLink;
    m_vecProperties.emplace_back(strTag, strText);
}

// An absent property and an empty one both give an empty string; call GetProperty where the
// difference matters.
std::string CNodeBase::PropertyText(const char* pName) const {
    std::string strValue, strAttribute;
    GetProperty(pName, strValue, strAttribute);
    return strValue;
}

// Name and NameSpace come from the node itself, everything else from the stored lists. Several
// texts under one name are joined with TABs, so "A" and "B" come back as "A", TAB, "B".
bool CNodeBase::GetProperty(const std::string& strName, std::string& strValue,
                            std::string& strAttribute) const {
    strAttribute.clear();
    if (strName == "Name") {
        strValue = m_strName;
        return true;
    }
    if (strName == "NameSpace") {
        strValue = GetNameSpace() == Standard ? "Standard" : "Custom";
        return true;
    }
    // Kept apart from strValue because a text that was found may be empty: an empty text followed
    // by "B" must still give a TAB before "B".
    bool bFound = false;
    strValue.clear();
    for (const auto& [strProperty, strText] : m_vecProperties) {
        if (strProperty != strName)
            continue;
        if (bFound)
            strValue += '\t';
        strValue += strText;
        bFound = true;
    }
    bool bFirst = true;
    for (const auto& [strProperty, strText] : m_vecAttributes) {
        if (strProperty != strName)
            continue;
        if (!bFirst)
            strAttribute += '\t';
        strAttribute += strText;
        bFirst = false;
    }
    // Attributes do not count towards the result. A common property the description omits returns
    // true with an empty value, while any other unknown name returns false.
    return bFound || CommonProperties().count(strName) != 0;
}

// Each known link type replaces the contents of the caller's list and returns; an unknown type
// throws and leaves the list alone.
void CNodeBase::GetChildren(NodeList_t& children, ELinkType linkType) const {
    switch (linkType) {
        case ctParentNodes:
            Copy(m_vecParents, children);
            return;
        case ctReadingChildren:
            Copy(m_vecReading, children);
            return;
        case ctWritingChildren:
            Copy(m_vecWriting, children);
            return;
        case ctInvalidatingChildren:
            Copy(m_vecInvalidators, children);
            return;
        case ctDependingNodes: {
            // Everything whose value may change when this node changes: its readers and the
            // nodes it invalidates, followed transitively. Categories only list features.
            children.clear();
            // The start node counts as seen from the outset, so a cycle leading back to it neither
            // lists it among its own dependents nor runs forever.
            std::set<const CNodeBase*> seen = {this};
            std::vector<const CNodeBase*> todo = {this};
            // An explicit stack instead of recursion, so long chains do not use up the call stack.
            // If B reads this node and B invalidates C, the first round adds B and the second adds
            // C.
            while (!todo.empty()) {
                const CNodeBase* p = todo.back();
                todo.pop_back();
                for (const auto* list : {&p->m_vecParents, &p->m_vecInvalidated})
                    for (CNodeBase* q : *list) {
                        // Skipping a category also stops the walk there, so nodes reachable only
                        // through a category are not listed. A node reached by two paths is added
                        // once.
                        if (q->m_eType == intfICategory || !seen.insert(q).second)
                            continue;
                        children.push_back(q);
                        todo.push_back(q);
                    }
            }
            return;
        }
    }
    // Reached only by a value outside the cases above, for instance a number cast to ELinkType.
    throw InvalidArgumentException("Unknown link type " +
                                   std::to_string(static_cast<unsigned>(linkType)));
}

void CNodeBase::GetParents(NodeList_t& parents) const {
    Copy(m_vecParents, parents);
}
// The nodes whose change makes this one stale; GetInvalidatedNodes gives the opposite direction.
void CNodeBase::GetInvalidators(NodeList_t& invalidators) const {
    Copy(m_vecInvalidators, invalidators);
}
void CNodeBase::GetInvalidatedNodes(NodeList_t& invalidated) const {
    Copy(m_vecInvalidated, invalidated);
}
// Only the exact text "Yes" counts, so a node without the property is not streamable and is left
// out when features are stored.
bool CNodeBase::IsStreamable() const {
    return PropertyText("Streamable") == "Yes";
}
// The features this node selects, while GetSelectingFeatures lists the selectors this node depends
// on.
void CNodeBase::GetSelectedFeatures(NodeList_t& features) const {
    Copy(m_vecSelected, features);
}
void CNodeBase::GetSelectingFeatures(NodeList_t& selectors) const {
    Copy(m_vecSelecting, selectors);
}

}  // namespace GenApi::detail
