/*
 * Turns the text of a GenICam description into a set of nodes found by name, and refuses
 * descriptions the engine would evaluate wrongly or without end. Load reads the text twice:
 * tinyxml2 checks its form and yields the device information and property attributes, then the
 * engine builds the tree that BuildIndex wraps in nodes, links, checks and feature flags. A map
 * takes a single load, and m_bLoaded is set only when all of it has succeeded; GetNode, GetNodes
 * and GetDeviceInfo throw until then. Connect comes after loading, as it accepts only port names
 * found in the description.
 */
#include <tinyxml2.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>

#include "NodeImpl.h"
#include "TextForm.h"
#include "genapi/Exceptions.h"

namespace GenApi {

using detail::CNodeBase;

namespace {

// Gives 0 for a missing attribute, one without leading digits, or a number above 65535. Text after
// the digits is ignored: "2.1" gives 2, while "70000" gives 0.
uint16_t Version(const tinyxml2::XMLElement* pRoot, const char* pName) {
    const char* p = pRoot->Attribute(pName);
    if (!p)
        return 0;
    char* pEnd = nullptr;
    const unsigned long n = std::strtoul(p, &pEnd, 10);
    return (pEnd == p || n > 0xFFFF) ? 0 : static_cast<uint16_t>(n);
}

std::string Attribute(const tinyxml2::XMLElement* pRoot, const char* pName) {
    const char* p = pRoot->Attribute(pName);
    return p ? p : "";
}

// Joins the direct text children, so text that a comment splits in two still comes out whole; text
// inside nested elements is not taken.
std::string TextOf(ArvDomNode* pNode) {
    std::string s;
    for (ArvDomNode* c = arv_dom_node_get_first_child(pNode); c;
         c = arv_dom_node_get_next_sibling(c))
        if (arv_dom_node_get_node_type(c) == ARV_DOM_NODE_TYPE_TEXT_NODE) {
            const char* p = arv_dom_node_get_node_value(c);
            if (p)
                s += p;
        }
    return detail::Trim(s);
}

// Property attributes of every node element: direct children of the description, of groups,
// and the entries of enumerations and structures.
void CollectAttributes(
    const tinyxml2::XMLElement* pParent, const std::string& strEnum,
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>>& out) {
    for (const tinyxml2::XMLElement* c = pParent->FirstChildElement(); c;
         c = c->NextSiblingElement()) {
        const std::string strTag = c->Name();
        if (strTag == "Group") {
            // Groups leave no trace in the keys: their nodes are entered as if they stood directly
            // under the parent.
            CollectAttributes(c, "", out);
            continue;
        }
        const char* pName = c->Attribute("Name");
        if (!pName)
            continue;
        // The key has to equal the name MakeEnumEntry gives the node, or BuildIndex will not find
        // the attributes: entry "On" of enumeration "Mode" is kept under "EnumEntry_Mode_On".
        const std::string strKey =
            strTag == "EnumEntry" ? "EnumEntry_" + strEnum + "_" + pName : std::string(pName);
        if (strTag == "EnumEntry" && strEnum.empty())
            continue;
        auto& list = out[strKey];
        if (!list.empty())
            continue;  // first definition wins
        for (const tinyxml2::XMLElement* p = c->FirstChildElement(); p;
             p = p->NextSiblingElement()) {
            const std::string strChild = p->Name();
            // Entries are nodes with keys of their own; the recursive calls below collect them.
            if (strChild == "EnumEntry" || strChild == "StructEntry")
                continue;
            // Only the value of the first attribute is kept, whatever its name. A property without
            // attributes still gets an item with empty text, which FormulaParses passes over.
            const tinyxml2::XMLAttribute* pAttribute = p->FirstAttribute();
            list.emplace_back(strChild, pAttribute ? pAttribute->Value() : "");
        }
        // The enumeration's name goes down with the call because its entries need it for their
        // keys. Structure entries are entered under their own names, so that call passes none.
        if (strTag == "Enumeration")
            CollectAttributes(c, pName, out);
        if (strTag == "StructReg")
            CollectAttributes(c, "", out);
    }
}

}  // namespace

namespace detail {

// Parses the formula with every variable, constant and sub-expression of the node set, and
// reports what the engine's evaluator says about its syntax. Values are of no interest here.
bool FormulaParses(const std::string& strFormula, const CNodeBase& node, bool bConverter,
                   std::string& strError) {
    ArvEvaluator* pEvaluator = arv_evaluator_new(strFormula.c_str());
    std::vector<std::string> vecNames;
    for (size_t i = 0; i < node.m_vecAttributes.size(); ++i) {
        const auto& [strTag, strName] = node.m_vecAttributes[i];
        if (strName.empty())
            continue;
        // The variable only has to exist for the formula to be read; no node is asked for its
        // value.
        if (strTag == "pVariable")
            arv_evaluator_set_int64_variable(pEvaluator, strName.c_str(), 7);
        // Constants and expressions carry their text as the property's value.
        for (const auto& [strProperty, strText] : node.m_vecProperties)
            if (strProperty == strTag && (strTag == "Constant" || strTag == "Expression")) {
                if (strTag == "Constant")
                    arv_evaluator_set_constant(pEvaluator, strName.c_str(), strText.c_str());
                else
                    arv_evaluator_set_sub_expression(pEvaluator, strName.c_str(), strText.c_str());
                break;
            }
    }
    // The caller does not say which of a converter's formulas this is, so both names are set for
    // either direction.
    if (bConverter) {
        arv_evaluator_set_int64_variable(pEvaluator, "FROM", 7);
        arv_evaluator_set_int64_variable(pEvaluator, "TO", 7);
    }
    GError* pError = nullptr;
    // The result is dropped: the evaluation is run only for the error it may report.
    arv_evaluator_evaluate_as_double(pEvaluator, &pError);
    g_object_unref(pEvaluator);
    if (!pError)
        return true;
    // The message is copied before the error that owns it is freed. strError is also filled on the
    // paths below that return true, so callers must go by the result alone.
    strError = pError->message ? pError->message : "error";
    g_error_free(pError);
    if (strError.find("division by zero") != std::string::npos)
        return true;
    // Arithmetic trouble with the stand-in values (a division by zero) says nothing about
    // the formula; only reading errors do.
    static const char* const kReadingErrors[] = {"Parsing error",    "empty expression",
                                                 "syntax error",     "unknown operator",
                                                 "unknown variable", "unknown subexpression"};
    // The match is on parts of the engine's message text. A message holding none of these phrases
    // counts as a readable formula, so the list must follow the engine's wording.
    for (const char* p : kReadingErrors)
        if (strError.find(p) != std::string::npos)
            return false;
    return true;
}

}  // namespace detail

namespace {

// Links the engine follows while it works a value out. A cycle among them would never end.
bool IsValueLink(const std::string& s) {
    // Links left out here take no part in the cycle search of BuildIndex: a node whose pIsLocked
    // names a node that reads it back is accepted.
    return s != "pIsImplemented" && s != "pIsAvailable" && s != "pIsLocked" && s != "pFeature";
}

// Targets of these links are entered in m_vecWriting in addition to m_vecReading.
bool IsWritingLink(const std::string& s) {
    return s == "pValue" || s == "pValueIndexed" || s == "pValueDefault" || s == "pPort";
}

// Keeps the order of first appearance. A node named by two links of the same element, say two
// pVariable entries, is listed once.
void AddUnique(std::vector<CNodeBase*>& v, CNodeBase* p) {
    for (CNodeBase* q : v)
        if (q == p)
            return;
    v.push_back(p);
}

}  // namespace

void CDeviceInfo::GetSchemaVersion(uint16_t& nMajor, uint16_t& nMinor, uint16_t& nSubMinor) const {
    nMajor = m_nSchema[0];
    nMinor = m_nSchema[1];
    nSubMinor = m_nSchema[2];
}

void CDeviceInfo::GetDeviceVersion(uint16_t& nMajor, uint16_t& nMinor, uint16_t& nSubMinor) const {
    nMajor = m_nDevice[0];
    nMinor = m_nDevice[1];
    nSubMinor = m_nDevice[2];
}

// The nodes go first because they point at engine nodes that belong to m_pGc. Either engine
// pointer may still be null when a load failed early or was never tried.
CNodeMap::CImpl::~CImpl() {
    m_vecNodes.clear();
    m_mapByName.clear();
    if (m_pGc)
        g_object_unref(m_pGc);
    if (m_pDevice)
        g_object_unref(m_pDevice);
}

// Null for an unknown name; BuildIndex relies on this to pass over links that lead nowhere.
CNodeBase* CNodeMap::CImpl::Find(const std::string& strName) const {
    auto it = m_mapByName.find(strName);
    return it == m_mapByName.end() ? nullptr : it->second;
}

void CNodeMap::CImpl::Load(const char* pText, size_t nLength) {
    if (m_bCreated)
        throw RuntimeException("Node map already created");
    // Set before anything below can throw, so a failed load uses the map up as well. What it
    // leaves half filled is released by the destructor.
    m_bCreated = true;
    if (!pText || nLength == 0)
        throw InvalidArgumentException("Empty description");

    // Checked here first: the engine's parser complains on the terminal about bad text.
    tinyxml2::XMLDocument doc;
    if (doc.Parse(pText, nLength) != tinyxml2::XML_SUCCESS)
        throw RuntimeException(std::string("Description is not well-formed XML: ") +
                               doc.ErrorStr());
    const tinyxml2::XMLElement* pRoot = doc.RootElement();
    if (!pRoot || std::strcmp(pRoot->Name(), "RegisterDescription") != 0)
        throw RuntimeException("Description has no RegisterDescription element");
    // Has to precede BuildIndex, which hands these lists to the nodes for the formula check.
    CollectAttributes(pRoot, "", m_mapAttributes);
    m_info.m_strModelName = Attribute(pRoot, "ModelName");
    m_info.m_strVendorName = Attribute(pRoot, "VendorName");
    m_info.m_strToolTip = Attribute(pRoot, "ToolTip");
    m_info.m_strStandardNameSpace = Attribute(pRoot, "StandardNameSpace");
    m_info.m_strProductGuid = Attribute(pRoot, "ProductGuid");
    m_info.m_strVersionGuid = Attribute(pRoot, "VersionGuid");
    m_info.m_nSchema[0] = Version(pRoot, "SchemaMajorVersion");
    m_info.m_nSchema[1] = Version(pRoot, "SchemaMinorVersion");
    m_info.m_nSchema[2] = Version(pRoot, "SchemaSubMinorVersion");
    m_info.m_nDevice[0] = Version(pRoot, "MajorVersion");
    m_info.m_nDevice[1] = Version(pRoot, "MinorVersion");
    m_info.m_nDevice[2] = Version(pRoot, "SubMinorVersion");

    // The device comes before the engine, which needs it at construction; the engine is made known
    // to it afterwards. It holds the address of m_bridge, so this object must stay where it is.
    m_pDevice = detail::NewPortDevice(&m_bridge);
    // The engine's description parser keeps process-wide state: one parse at a time.
    static std::mutex s_parseLock;
    // Held to the end of Load, so BuildIndex runs under it too; an exception releases it.
    std::lock_guard<std::mutex> guard(s_parseLock);
    m_pGc = arv_gc_new(m_pDevice, pText, nLength);
    if (!m_pGc)
        throw RuntimeException("The GenICam engine refused the description");
    detail::SetPortDeviceEngine(m_pDevice, m_pGc);
    // With the cache off, register reads go to the port, which is what lets InvalidateNodes do
    // nothing.
    arv_gc_set_register_cache_policy(m_pGc, ARV_REGISTER_CACHE_POLICY_DISABLE);
    arv_gc_set_range_check_policy(m_pGc, ARV_RANGE_CHECK_POLICY_ENABLE);
    // Access modes and locks are checked by the nodes (the engine's default, said here because
    // the integer and float writes rely on it).
    arv_gc_set_access_check_policy(m_pGc, ARV_ACCESS_CHECK_POLICY_DISABLE);
    // BuildIndex starts its walk at this element and does not test it again.
    if (!arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(m_pGc)))
        throw RuntimeException("The GenICam engine found no RegisterDescription");
    BuildIndex();
    // The nodes have taken their lists by now; what remains belongs to names that got no node.
    m_mapAttributes.clear();
    m_bLoaded = true;
}

// The steps build on each other: links need every node to exist, the length and formula checks
// need the properties, and the cycle and feature searches need the links. Throws RuntimeException
// on a description it refuses.
void CNodeMap::CImpl::BuildIndex() {
    // 1. Every feature node of the description, groups and structures included.
    struct CWalk {
        CImpl& m;
        // Takes ownership. A node whose name is already known is destroyed on return, so a caller
        // must not use its raw pointer afterwards. The pointer in m_mapByName stays good when
        // m_vecNodes grows, as only the unique_ptr moves.
        void Add(std::unique_ptr<CNodeBase> p) {
            if (m.m_mapByName.count(p->GetName()))
                return;  // first definition wins
            m.m_mapByName.emplace(p->GetName(), p.get());
            m.m_vecNodes.push_back(std::move(p));
        }
        void Walk(ArvDomNode* pParent, CNodeBase* pEnumeration) {
            for (ArvDomNode* c = arv_dom_node_get_first_child(pParent); c;
                 c = arv_dom_node_get_next_sibling(c)) {
                // Property elements are left to step 2, which reads them from the node that holds
                // them.
                if (ARV_IS_GC_PROPERTY_NODE(c) || !ARV_IS_DOM_ELEMENT(c))
                    continue;
                CNodeBase* pNew = nullptr;
                if (ARV_IS_GC_FEATURE_NODE(c) && !ARV_IS_GC_REGISTER_DESCRIPTION_NODE(c)) {
                    auto* pArv = ARV_GC_FEATURE_NODE(c);
                    const char* pName = arv_gc_feature_node_get_name(pArv);
                    if (pName && *pName) {
                        std::unique_ptr<CNodeBase> p;
                        if (ARV_IS_GC_ENUM_ENTRY(c)) {
                            // No enumeration is passed down for an entry outside one, nor for
                            // entries of a repeated enumeration, so these are dropped.
                            if (!pEnumeration)
                                continue;
                            p = detail::MakeEnumEntry(m, pArv, pEnumeration->GetName(), pName);
                            pNew = p.get();
                            // Asked before Add, which destroys a duplicate and leaves pNew
                            // dangling; pNew is used below only when the name was new.
                            const bool bNew = !m.m_mapByName.count(p->GetName());
                            Add(std::move(p));
                            if (bNew) {
                                detail::AddEnumEntry(pEnumeration, pNew);
                                // An enumeration reads its entries.
                                AddUnique(pEnumeration->m_vecReading, pNew);
                                AddUnique(pNew->m_vecParents, pEnumeration);
                            }
                            continue;
                        }
                        p = detail::MakeNode(m, pArv, pName);
                        pNew = p.get();
                        // Add is about to destroy this duplicate. Clearing the pointer also keeps
                        // its entries from being added to the first enumeration of that name.
                        if (m.m_mapByName.count(pName))
                            pNew = nullptr;
                        if (ARV_IS_GC_PORT(c))
                            m.m_vecPortNames.push_back(pName);
                        Add(std::move(p));
                    }
                }
                // An element that gave no node is still walked into, which is how nested nodes are
                // reached. The enumeration is passed to its direct children only.
                Walk(c, pNew && pNew->GetPrincipalInterfaceType() == intfIEnumeration ? pNew
                                                                                      : nullptr);
            }
        }
    } walk{*this};
    walk.Walk(ARV_DOM_NODE(arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(m_pGc))),
              nullptr);

    // 2. Properties and the links between nodes.
    std::unordered_map<const CNodeBase*, std::vector<CNodeBase*>> mapValueLinks;
    // Runs after the whole walk, so a link may name a node that stands later in the description.
    for (auto& pNode : m_vecNodes) {
        auto itAttributes = m_mapAttributes.find(pNode->GetName());
        if (itAttributes != m_mapAttributes.end())
            pNode->m_vecAttributes = std::move(itAttributes->second);
        for (ArvDomNode* c = arv_dom_node_get_first_child(ARV_DOM_NODE(pNode->Arv())); c;
             c = arv_dom_node_get_next_sibling(c)) {
            // Child nodes such as enumeration entries are not properties; they take their own turn
            // in this loop.
            if (!ARV_IS_DOM_ELEMENT(c) || ARV_IS_GC_FEATURE_NODE(c))
                continue;
            const char* pTag = arv_dom_node_get_node_name(c);
            if (!pTag)
                continue;
            const std::string strTag = pTag, strText = TextOf(c);
            pNode->AddProperty(strTag, strText);
            if (!detail::IsLinkName(strTag))
                continue;
            // A link to an unknown name stays among the properties but joins no nodes.
            CNodeBase* pTarget = Find(strText);
            if (!pTarget)
                continue;
            // Both ends are noted: if A has pInvalidator B, then B is among A's invalidators and A
            // among the nodes B invalidates. pSelected works the same way.
            if (strTag == "pInvalidator") {
                AddUnique(pNode->m_vecInvalidators, pTarget);
                AddUnique(pTarget->m_vecInvalidated, pNode.get());
            } else if (strTag == "pSelected") {
                AddUnique(pNode->m_vecSelected, pTarget);
                AddUnique(pTarget->m_vecSelecting, pNode.get());
            } else if (strTag != "pAlias" && strTag != "pCastAlias" && strTag != "pError") {
                AddUnique(pNode->m_vecReading, pTarget);
                AddUnique(pTarget->m_vecParents, pNode.get());
                // Repeated targets are not filtered here; the cycle search finds them finished the
                // second time and moves on.
                if (IsValueLink(strTag))
                    mapValueLinks[pNode.get()].push_back(pTarget);
                if (IsWritingLink(strTag))
                    AddUnique(pNode->m_vecWriting, pTarget);
            }
        }
    }

    // 3. Register lengths the engine cannot handle safely: none (it would read nothing and
    //    report garbage), more than a number holds, or more memory than any device register.
    for (auto& pNode : m_vecNodes) {
        ArvGcFeatureNode* pArv = pNode->Arv();
        if (!ARV_IS_GC_REGISTER(pArv))
            continue;
        std::string strLength;
        for (const auto& [strTag, strText] : pNode->m_vecProperties)
            if (strTag == "Length")
                strLength = strText;
        if (strLength.empty())
            continue;  // given by a node: checked when it is read
        // Stays -1 when the text is not a number, which fails each of the ranges below.
        int64_t nLength = -1;
        try {
            nLength = detail::ParseInteger(strLength);
        } catch (const GenericException&) {
        }
        // The exact type is compared, so a plain register is not held to the eight bytes of a
        // number, whatever interfaces its class offers.
        const bool bNumber = G_OBJECT_TYPE(pArv) != ARV_TYPE_GC_REGISTER_NODE &&
                             (ARV_IS_GC_INTEGER(pArv) || ARV_IS_GC_FLOAT(pArv)) &&
                             !ARV_IS_GC_STRING(pArv);
        // A float register of 4 or 8 bytes passes and one of 6 is refused; an integer register
        // passes with 8 and is refused with 9; a string register of 9 is fine, as its limit is
        // kMaxRegisterLength.
        const bool bOk = ARV_IS_GC_FLOAT(pArv) ? (nLength == 4 || nLength == 8)
                         : bNumber             ? (nLength >= 1 && nLength <= 8)
                                   : (nLength >= 1 && nLength <= detail::kMaxRegisterLength);
        if (!bOk)
            throw RuntimeException("Register '" + pNode->GetName() + "' has the length " +
                                   strLength);
    }

    // 4. Formulas the engine cannot parse: it would read them as 0 without a word.
    for (auto& pNode : m_vecNodes) {
        ArvGcFeatureNode* pArv = pNode->Arv();
        const bool bConverter = ARV_IS_GC_CONVERTER(pArv);
        if (!ARV_IS_GC_SWISS_KNIFE(pArv) && !bConverter)
            continue;
        for (const auto& [strTag, strFormula] : pNode->m_vecProperties) {
            if (strTag != "Formula" && strTag != "FormulaTo" && strTag != "FormulaFrom")
                continue;
            std::string strError;
            // The names of variables, constants and expressions come from the node's
            // m_vecAttributes, filled in step 2.
            if (!detail::FormulaParses(strFormula, *pNode, bConverter, strError))
                throw RuntimeException("Formula of '" + pNode->GetName() +
                                       "' cannot be read: " + strError);
        }
    }

    // 5. A description whose values refer to themselves cannot be evaluated: refuse it here
    //    rather than let a read recurse without end.
    {
        // kNew must stay the first value, 0: mapState[...] creates an unseen node's state as 0.
        // kOpen marks nodes on the path being followed, kDone those whose links have all been
        // followed.
        enum { kNew, kOpen, kDone };
        std::unordered_map<const CNodeBase*, int> mapState;
        for (auto& pStart : m_vecNodes) {
            if (mapState[pStart.get()] != kNew)
                continue;
            // A depth-first search with its own stack, so a long chain of links cannot exhaust the
            // call stack. Each item holds a node and the index of the link to follow next.
            std::vector<std::pair<const CNodeBase*, size_t>> stack = {{pStart.get(), 0}};
            mapState[pStart.get()] = kOpen;
            while (!stack.empty()) {
                auto& [pNode, nNext] = stack.back();
                const auto& links = mapValueLinks[pNode];
                if (nNext == links.size()) {
                    // The state is written before pop_back, because pNode refers into the item
                    // being removed.
                    mapState[pNode] = kDone;
                    stack.pop_back();
                    continue;
                }
                const CNodeBase* pTarget = links[nNext++];
                int& nState = mapState[pTarget];
                // Meeting an open node closes a loop. With A reading B and B reading A, both are
                // open when B's link reaches A, and A is named. If B and C both read D, D is
                // already done when C reaches it, and that is accepted.
                if (nState == kOpen)
                    throw RuntimeException("Description refers in a cycle through node '" +
                                           pTarget->GetName() + "'");
                if (nState == kNew) {
                    nState = kOpen;
                    // This may move the stack's storage, so pNode and nNext must not be used after
                    // it in this pass.
                    stack.emplace_back(pTarget, 0);
                }
            }
        }
    }

    // 6. Features: what the category tree from "Root" reaches.
    if (CNodeBase* pRoot = Find("Root")) {
        std::deque<CNodeBase*> todo = {pRoot};
        pRoot->m_bFeature = true;
        while (!todo.empty()) {
            CNodeBase* p = todo.front();
            todo.pop_front();
            // A node that is not a category is marked, but its own links are not followed.
            if (p->GetPrincipalInterfaceType() != intfICategory)
                continue;
            // Step 2 put the pFeature targets in m_vecReading. Marking a node when it is queued
            // lets it in only once, which also ends the loop for categories that contain each
            // other; step 5 does not look at pFeature.
            for (CNodeBase* q : p->m_vecReading)
                if (!q->m_bFeature) {
                    q->m_bFeature = true;
                    todo.push_back(q);
                }
        }
    }
}

CNodeMap::CNodeMap(std::string strDeviceName) : m_pImpl(std::make_unique<CImpl>()) {
    // Nodes hand this address out through GetNodeMap, so it has to stay valid as long as they do.
    m_pImpl->m_pOwner = this;
    m_pImpl->m_strDeviceName = std::move(strDeviceName);
}

CNodeMap::~CNodeMap() = default;

void CNodeMap::LoadXMLFromString(const char* pText, size_t nLength) {
    m_pImpl->Load(pText, nLength);
}

// Unpacks the first item whose name ends in ".xml" and passes it to Load.
void CNodeMap::LoadXMLFromZIPData(const void* pData, size_t nLength) {
    // Load tests this too, but only after the archive would have been unpacked.
    if (m_pImpl->m_bCreated)
        throw RuntimeException("Node map already created");
    // Thrown before m_bCreated is set, so the map can still be loaded after this, unlike after
    // empty text given to Load.
    if (!pData || nLength == 0)
        throw InvalidArgumentException("Empty zip data");
    ArvZip* pZip = arv_zip_new(pData, nLength);
    if (!pZip) {
        // Load is not reached on this path, so the map is marked as used here, as Load would do.
        m_pImpl->m_bCreated = true;
        throw RuntimeException("Zip data cannot be read");
    }
    std::string strItem;
    for (const GSList* p = arv_zip_get_file_list(pZip); p; p = p->next) {
        const char* pName = arv_zip_file_get_name(static_cast<ArvZipFile*>(p->data));
        const size_t n = pName ? std::strlen(pName) : 0;
        // Letter case is ignored and something must precede the ending: "a.XML" is taken, a bare
        // ".xml" is not.
        if (n > 4 && g_ascii_strcasecmp(pName + n - 4, ".xml") == 0) {
            strItem = pName;
            break;
        }
    }
    size_t nSize = 0;
    void* pXml = strItem.empty() ? nullptr : arv_zip_get_file(pZip, strItem.c_str(), &nSize);
    // The unpacked text is a buffer of its own and outlives the archive; each path below frees it.
    arv_zip_free(pZip);
    if (!pXml || nSize == 0) {
        g_free(pXml);
        m_pImpl->m_bCreated = true;
        throw RuntimeException(strItem.empty() ? "Zip data holds no description"
                                               : "Zip item cannot be unpacked");
    }
    try {
        m_pImpl->Load(static_cast<const char*>(pXml), nSize);
    } catch (...) {
        // Load reports refusals by throwing, so the buffer is freed here before the exception goes
        // on to the caller.
        g_free(pXml);
        throw;
    }
    // The text is gone from here on, so nothing Load builds may keep a pointer into it.
    g_free(pXml);
}

bool CNodeMap::IsLoaded() const {
    return m_pImpl->m_bLoaded;
}

// Returns false, leaving the current port in place, when the map is not loaded, the port is null
// or the name is not a port of the description. The bridge has a single port, so a later call
// replaces the earlier one even under another port name.
bool CNodeMap::Connect(IPort* pPort, const std::string& strPortName) {
    if (!m_pImpl->m_bLoaded || !pPort)
        return false;
    for (const std::string& s : m_pImpl->m_vecPortNames)
        if (s == strPortName) {
            m_pImpl->m_bridge.m_pPort = pPort;
            return true;
        }
    return false;
}

// An unknown name gives null, whereas a map that is not loaded throws.
INode* CNodeMap::GetNode(const std::string& strName) const {
    if (!m_pImpl->m_bLoaded)
        throw AccessException("Feature not present (reference not valid)");
    return m_pImpl->Find(strName);
}

// Replaces the contents of the list with the nodes in description order. They still belong to the
// map and must not be used after it is gone.
void CNodeMap::GetNodes(NodeList_t& nodes) const {
    if (!m_pImpl->m_bLoaded)
        throw AccessException("Feature not present (reference not valid)");
    nodes.clear();
    for (auto& p : m_pImpl->m_vecNodes)
        nodes.push_back(p.get());
}

void CNodeMap::InvalidateNodes() {
    if (!m_pImpl->m_bLoaded)
        throw AccessException("Feature not present (reference not valid)");
    // Values are read from the port every time: nothing is held that could go stale.
}

std::string CNodeMap::GetDeviceName() const {
    return m_pImpl->m_strDeviceName;
}

const CDeviceInfo& CNodeMap::GetDeviceInfo() const {
    if (!m_pImpl->m_bLoaded)
        throw AccessException("Feature not present (reference not valid)");
    return m_pImpl->m_info;
}

// Not tied to m_bLoaded: null until the engine has been created, but set after a load that
// BuildIndex refused. No reference is added for the caller.
void* CNodeMap::GetEngineHandle() const {
    return m_pImpl->m_pGc;
}

}  // namespace GenApi
