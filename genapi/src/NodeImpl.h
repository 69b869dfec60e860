// What the node classes share: the node map's state, the common node, and the constructors
// the map calls. Each node kind lives in a source of its own (IntegerNode.cpp, ...).
#pragma once

#include <arv.h>

#include <atomic>

#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "PortDevice.h"
#include "genapi/NodeMap.h"

namespace GenApi::detail {

class CNodeBase;

}  // namespace GenApi::detail

namespace GenApi {

struct CNodeMap::CImpl {
    CNodeMap* m_pOwner = nullptr;
    std::string m_strDeviceName;
    detail::CPortBridge m_bridge;
    ArvDevice* m_pDevice = nullptr;
    ArvGc* m_pGc = nullptr;
    bool m_bCreated = false;  // a load was tried: the map takes no second description
    bool m_bLoaded = false;
    CDeviceInfo m_info;
    std::vector<std::unique_ptr<detail::CNodeBase>> m_vecNodes;  // description order
    std::unordered_map<std::string, detail::CNodeBase*> m_mapByName;
    std::vector<std::string> m_vecPortNames;
    // Attributes of property elements (pVariable's Name, pIndex's Offset), by node name. The
    // engine's elements cannot be asked for attributes they do not know, so these come from
    // our own parse of the same text.
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>>
        m_mapAttributes;

    ~CImpl();
    void Load(const char* pText, size_t nLength);
    void BuildIndex();
    detail::CNodeBase* Find(const std::string& strName) const;
};

}  // namespace GenApi

namespace GenApi::detail {

using CMapImpl = CNodeMap::CImpl;

// No device register is longer; a description saying otherwise is refused.
constexpr int64_t kMaxRegisterLength = 16 * 1024 * 1024;

// A node of the map over its engine node. Owned by the map (m_vecNodes); the engine node
// belongs to the map's engine. No lock: a map is used by one thread at a time (its owner
// serialises); what a node works out once (its own access mode, fixed bounds) is atomic.
class CNodeBase : public INode {
  public:
    CNodeBase(CMapImpl& map, ArvGcFeatureNode* pArv, std::string strName, EInterfaceType eType)
        : m_map(map), m_pArv(pArv), m_strName(std::move(strName)), m_eType(eType) {}

    std::string GetName() const override { return m_strName; }
    ENameSpace GetNameSpace() const override;
    EVisibility GetVisibility() const override;
    std::string GetDisplayName() const override;
    std::string GetToolTip() const override;
    std::string GetDescription() const override;
    EInterfaceType GetPrincipalInterfaceType() const override { return m_eType; }
    EAccessMode GetAccessMode() const override;
    bool GetProperty(const std::string& strName, std::string& strValue,
                     std::string& strAttribute) const override;
    void GetChildren(NodeList_t& children, ELinkType linkType) const override;
    void GetParents(NodeList_t& parents) const override;
    void GetInvalidators(NodeList_t& invalidators) const override;
    void GetInvalidatedNodes(NodeList_t& invalidated) const override;
    bool IsFeature() const override { return m_bFeature; }
    bool IsStreamable() const override;
    bool IsSelector() const override { return !m_vecSelected.empty(); }
    void GetSelectedFeatures(NodeList_t& features) const override;
    void GetSelectingFeatures(NodeList_t& selectors) const override;
    void InvalidateNode() override {}
    CNodeMap* GetNodeMap() const override { return m_map.m_pOwner; }

    ArvGcFeatureNode* Arv() const { return m_pArv; }

    // Properties the value paths ask about on every access, noted as they are indexed.
    enum EProperty : uint32_t {
        kIsImplemented = 1u << 0,  // pIsImplemented
        kIsAvailable = 1u << 1,    // pIsAvailable
        kIsLocked = 1u << 2,       // pIsLocked
        kMin = 1u << 3,            // Min, and pMin below
        kMinLink = 1u << 4,
        kMax = 1u << 5,
        kMaxLink = 1u << 6,
        kInc = 1u << 7,
        kIncLink = 1u << 8,
        kValue = 1u << 9,     // a number of its own
        kAnyLink = 1u << 10,  // any p... element
    };
    void AddProperty(const std::string& strTag, const std::string& strText);
    bool Has(uint32_t nAnyOf) const { return (m_nProperties & nAnyOf) != 0; }
    // The node's value is a number of the description: nothing it reads can change it.
    bool HasOnlyNumber() const { return Has(kValue) && !Has(kAnyLink); }

    // Filled while the map indexes the description (properties through AddProperty).
    std::vector<std::pair<std::string, std::string>> m_vecProperties;  // element name, text
    std::vector<std::pair<std::string, std::string>> m_vecAttributes;  // element name, attribute
    std::vector<CNodeBase*> m_vecReading, m_vecWriting, m_vecParents;
    std::vector<CNodeBase*> m_vecInvalidators, m_vecInvalidated;
    std::vector<CNodeBase*> m_vecSelected, m_vecSelecting;
    bool m_bFeature = false;

  protected:
    // Access mode of the node itself once it is implemented and available.
    virtual EAccessMode BaseAccessMode() const;
    EAccessMode EngineAccessMode() const;
    // Access mode before the lock is applied (implemented, available, own and imposed mode).
    EAccessMode UnlockedAccessMode() const;
    void RequireReadable() const;
    void RequireWritable() const;
    std::string PropertyText(const char* pName) const;
    // A formula without this bound (kMin | kMinLink, say).
    bool Unbounded(uint32_t nBound) const { return !Has(nBound) && ARV_IS_GC_SWISS_KNIFE(m_pArv); }

    // Runs one engine call: f receives the GError** and its result is returned.
    template <class F>
    auto Engine(F&& f) const {
        CEngineCall call(m_map.m_bridge);
        if constexpr (std::is_void_v<decltype(f(call.Out()))>) {
            f(call.Out());
            call.Check();
        } else {
            auto r = f(call.Out());
            call.Check();
            return r;
        }
    }

    CMapImpl& m_map;
    ArvGcFeatureNode* m_pArv;
    std::string m_strName;
    EInterfaceType m_eType;

  private:
    uint32_t m_nProperties = 0;  // EProperty bits
    static constexpr uint32_t kNoAccessMode = 0xFFFFFFFFu;
    mutable std::atomic<uint32_t> m_nBaseAccessMode{kNoAccessMode};
};

// Element names of links to other nodes: "p" and a capital ("pValue", "pInvalidator").
inline bool IsLinkName(const std::string& s) {
    return s.size() > 1 && s[0] == 'p' && s[1] >= 'A' && s[1] <= 'Z';
}

// Text the engine may answer with null.
inline const char* OrEmpty(const char* p) {
    return p ? p : "";
}

// The engine's representation as ours; out-of-range answers are plain numbers.
inline ERepresentation RepresentationOf(int r) {
    return (r >= ARV_GC_REPRESENTATION_LINEAR && r <= ARV_GC_REPRESENTATION_MAC_ADDRESS)
               ? static_cast<ERepresentation>(r)
               : PureNumber;
}

// A number's write below the engine's public setter, which would work the bounds out a second
// time after the node checked them; the setter itself where the class has no write of its own.
// The engine's access check is off, so nothing else is skipped.
template <class Node, class Iface, class V>
void SetBelowRangeCheck(Node* p, const Iface* pIface, V v, GError** e,
                        void (*fSetter)(Node*, V, GError**)) {
    if (pIface->set_value)
        pIface->set_value(p, v, e);
    else
        fSetter(p, v, e);
}

// The node class for the engine's node (NodeFactory.cpp).
std::unique_ptr<CNodeBase> MakeNode(CMapImpl& map, ArvGcFeatureNode* pArv,
                                    const std::string& strName);
// Entries are named "EnumEntry_<enumeration>_<symbolic>", as their symbolic names may repeat
// across enumerations.
std::unique_ptr<CNodeBase> MakeEnumEntry(CMapImpl& map, ArvGcFeatureNode* pArv,
                                         const std::string& strEnum,
                                         const std::string& strSymbolic);
void AddEnumEntry(CNodeBase* pEnumeration, CNodeBase* pEntry);
// Parses a formula with stand-in values; false with the engine's reading error (NodeMap.cpp).
bool FormulaParses(const std::string& strFormula, const CNodeBase& node, bool bConverter,
                   std::string& strError);

}  // namespace GenApi::detail
