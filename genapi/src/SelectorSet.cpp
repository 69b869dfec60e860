// Selector combinations: an odometer over the selectors' values, outermost selector first.
#include "genapi/SelectorSet.h"

#include <algorithm>

#include "genapi/Exceptions.h"

namespace GenApi {

namespace {

struct Level {
    INode* pNode;
    IValue* pValue;
    std::string strSaved;     // value at construction, for Restore
    std::string strReported;  // value at the last incremental GetSelectorList
    bool bReported = false;
    StringList_t vecValues;  // values of the current walk, taken when the level restarts
    size_t nIndex = 0;
};

// The values a selector can take now, as texts.
StringList_t ValuesOf(INode* pNode) {
    StringList_t values;
    if (auto* pEnum = dynamic_cast<IEnumeration*>(pNode)) {
        pEnum->GetSymbolics(values);
    } else if (auto* pInt = dynamic_cast<IInteger*>(pNode)) {
        const int64_t nMin = pInt->GetMin(), nMax = pInt->GetMax();
        const int64_t nInc = std::max<int64_t>(pInt->GetInc(), 1);
        if (nMax < nMin)
            return values;
        // Guard the division against ranges wider than int64.
        const uint64_t nSteps = (static_cast<uint64_t>(nMax) - static_cast<uint64_t>(nMin)) /
                                static_cast<uint64_t>(nInc);
        if (nSteps >= static_cast<uint64_t>(CSelectorSet::kMaxIntegerSteps))
            return values;
        for (uint64_t i = 0; i <= nSteps; ++i)
            values.push_back(std::to_string(nMin + static_cast<int64_t>(i) * nInc));
    } else if (dynamic_cast<IBoolean*>(pNode)) {
        values = {"0", "1"};
    }
    return values;
}

void AddSelectors(INode* pFeature, std::vector<INode*>& order, std::vector<INode*>& path) {
    NodeList_t selectors;
    pFeature->GetSelectingFeatures(selectors);
    for (INode* pSel : selectors) {
        if (!pSel || std::find(order.begin(), order.end(), pSel) != order.end())
            continue;
        if (std::find(path.begin(), path.end(), pSel) != path.end())
            continue;  // a cycle
        path.push_back(pSel);
        AddSelectors(pSel, order, path);
        path.pop_back();
        if (std::find(order.begin(), order.end(), pSel) == order.end())
            order.push_back(pSel);
    }
}

}  // namespace

struct CSelectorSet::CImpl {
    std::vector<Level> levels;
    bool bValid = false;  // a combination is set

    // Restarts levels [from, end) at their first value; false when one has none.
    bool Start(size_t from) {
        for (size_t i = from; i < levels.size(); ++i) {
            Level& l = levels[i];
            l.vecValues = ValuesOf(l.pNode);
            l.nIndex = 0;
            if (l.vecValues.empty())
                return false;
            l.pValue->FromString(l.vecValues[0], false);
        }
        return true;
    }
};

CSelectorSet::CSelectorSet(INode* pFeature) : m_pImpl(std::make_unique<CImpl>()) {
    if (!pFeature)
        return;
    std::vector<INode*> order, path{pFeature};
    AddSelectors(pFeature, order, path);
    for (INode* pSel : order) {
        auto* pValue = dynamic_cast<IValue*>(pSel);
        if (!pValue || !IsWritable(pSel) || !IsReadable(pSel))
            continue;
        Level l{pSel, pValue, pValue->ToString(), {}, false, {}, 0};
        m_pImpl->levels.push_back(std::move(l));
    }
}

CSelectorSet::~CSelectorSet() = default;

bool CSelectorSet::IsEmpty() const {
    return m_pImpl->levels.empty();
}

bool CSelectorSet::SetFirst() {
    m_pImpl->bValid = m_pImpl->Start(0);
    return m_pImpl->bValid;
}

bool CSelectorSet::SetNext(bool bTick) {
    if (!m_pImpl->bValid)
        return false;
    if (!bTick)
        return true;
    auto& levels = m_pImpl->levels;
    for (size_t i = levels.size(); i-- > 0;) {
        Level& l = levels[i];
        while (l.nIndex + 1 < l.vecValues.size()) {
            ++l.nIndex;
            l.pValue->FromString(l.vecValues[l.nIndex], false);
            if (m_pImpl->Start(i + 1))
                return true;
            // Inner selectors have no value under this one: try its next value.
        }
    }
    m_pImpl->bValid = false;
    return false;
}

void CSelectorSet::Restore() {
    for (Level& l : m_pImpl->levels)
        l.pValue->FromString(l.strSaved, false);
    m_pImpl->bValid = false;
}

void CSelectorSet::GetSelectorList(FeatureList_t& list, bool bIncremental) {
    list.clear();
    for (Level& l : m_pImpl->levels) {
        if (!bIncremental) {
            list.push_back(l.pValue);
            continue;
        }
        std::string strNow = l.pValue->ToString();
        if (l.bReported && strNow == l.strReported)
            continue;
        l.strReported = std::move(strNow);
        l.bReported = true;
        list.push_back(l.pValue);
    }
}

}  // namespace GenApi
