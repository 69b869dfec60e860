// Storing a node map's streamable features into the bag and writing them back.
#include <set>

#include "genapi/Exceptions.h"
#include "genapi/FeatureBag.h"

namespace GenApi {

namespace {

// A feature is kept only if it can be both read now and written back later. Commands, categories
// and ports are left out even when they are marked streamable.
bool Persistable(INode* pNode) {
    if (!pNode || !pNode->IsStreamable())
        return false;
    const EInterfaceType t = pNode->GetPrincipalInterfaceType();
    if (t == intfICommand || t == intfICategory || t == intfIPort)
        return false;
    return dynamic_cast<IValue*>(pNode) && IsReadable(pNode) && IsWritable(pNode);
}

class CCollector {
  public:
    // A negative nMax means no limit, and 0 stores nothing.
    CCollector(CFeatureBag& bag, int64_t nMax) : m_bag(bag), m_nMax(nMax) {}

    // Walks categories depth first. The set of seen nodes keeps a feature listed in two categories
    // from being stored twice and ends any loop among categories.
    void Walk(INode* pNode) {
        if (!pNode || Full() || !m_setSeen.insert(pNode).second)
            return;
        if (auto* pCat = dynamic_cast<ICategory*>(pNode)) {
            NodeList_t features;
            pCat->GetFeatures(features);
            for (INode* p : features)
                Walk(p);
            return;
        }
        if (!Persistable(pNode))
            return;
        // Walking the selectors writes to the device, so every way out from here on has to restore
        // them.
        CSelectorSet selectors(pNode);
        if (selectors.IsEmpty()) {
            Record(pNode);
            return;
        }
        // Once per combination, each preceded by the selector values that changed; then the
        // selectors' own values again so that loading leaves them as they were.
        FeatureList_t changed;
        bool bWalked = false;
        try {
            if (selectors.SetFirst()) {
                bWalked = true;
                do {
                    selectors.GetSelectorList(changed, true);
                    for (IValue* p : changed)
                        AddLine(p);
                    // Tested again for each combination because the access mode may depend on the
                    // selection. With a selector at A, B and C and the feature unreadable at B,
                    // only A and C record a value.
                    if (Persistable(pNode))
                        Record(pNode);
                } while (!Full() && selectors.SetNext(true));
            }
        } catch (...) {
            // Leave the device's selectors as they were, then report the first failure.
            try {
                selectors.Restore();
            } catch (...) {
            }
            throw;
        }
        // Also runs when the limit ended the loop early, so the lines added below describe the
        // original selection.
        selectors.Restore();
        selectors.GetSelectorList(changed, true);
        for (IValue* p : changed)
            AddLine(p);
        // Selectors that cannot be walked: the value under the current selection, not nothing.
        if (!bWalked && !Full() && Persistable(pNode))
            Record(pNode);
    }

  private:
    // Counts recorded features only. Selector lines added by AddLine are free, so the bag can hold
    // more lines than the limit.
    bool Full() const { return m_nMax >= 0 && m_nStored >= m_nMax; }
    void AddLine(IValue* p) { m_bag.Add(p->GetNode()->GetName(), p->ToString()); }
    void Record(INode* pNode) {
        // The cast cannot give null here, since each caller has tested the node with Persistable
        // first.
        AddLine(dynamic_cast<IValue*>(pNode));
        ++m_nStored;
    }

    CFeatureBag& m_bag;
    int64_t m_nMax;
    int64_t m_nStored = 0;
    std::set<INode*> m_setSeen;

  public:
    int64_t Stored() const { return m_nStored; }
};

}  // namespace

void CFeatureBag::Clear() {
    m_strInfo.clear();
    m_vecNames.clear();
    m_vecValues.clear();
}

// The two vectors run in parallel, with index i holding one name and its value. A name may occur
// many times, as selectors do, and the order is the order of loading.
void CFeatureBag::Add(const std::string& strName, const std::string& strValue) {
    m_vecNames.push_back(strName);
    m_vecValues.push_back(strValue);
}

int64_t CFeatureBag::StoreToBag(CNodeMap* pNodeMap, int64_t nMaxEntries) {
    if (!pNodeMap)
        throw InvalidArgumentException("StoreToBag without a node map");
    CFeatureBag bag;
    bag.m_strInfo = DeviceInfoText(*pNodeMap);
    CCollector collector(bag, nMaxEntries);
    // Without a "Root" node Walk returns at once, and the bag ends up with the information text
    // and no features.
    collector.Walk(pNodeMap->GetNode("Root"));
    *this = std::move(bag);  // a failure part-way leaves the bag as it was
    return collector.Stored();
}

// Tries every line even after a failure and returns true only if all were written. Messages are
// appended to pErrorList, which is not cleared first and may be null.
bool CFeatureBag::LoadFromBag(CNodeMap* pNodeMap, bool bVerify, StringList_t* pErrorList) {
    if (!pNodeMap)
        throw InvalidArgumentException("LoadFromBag without a node map");
    bool bOk = true;
    auto fail = [&](const std::string& text) {
        bOk = false;
        if (pErrorList)
            pErrorList->push_back(text);
    };
    // Must run in stored order: a selector line decides which instance the following value lines
    // reach.
    for (size_t i = 0; i < m_vecNames.size(); ++i) {
        const std::string& name = m_vecNames[i];
        INode* pNode = pNodeMap->GetNode(name);
        auto* pValue = dynamic_cast<IValue*>(pNode);
        if (!pValue) {
            fail("Node '" + name + "' is " + (pNode ? "not a value" : "not in the node map"));
            continue;
        }
        // The writability test stands inside the try because working out an access mode can throw
        // as well. Exceptions not derived from GenericException leave the loop and end the load.
        try {
            if (!IsWritable(pNode)) {
                fail("Node '" + name + "' is not writable");
                continue;
            }
            pValue->FromString(m_vecValues[i], bVerify);
        } catch (const GenericException& e) {
            fail("Node '" + name + "': " + e.GetClassName() + ": " + e.GetDescription());
        }
    }
    return bOk;
}

}  // namespace GenApi
