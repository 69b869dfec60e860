// Walks every combination of the selectors that select one feature, and puts them back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "genapi/Nodes.h"

namespace GenApi {

using FeatureList_t = std::vector<IValue*>;

class CSelectorSet {
  public:
    // The selectors of pFeature, outermost first (a selector's own selectors come before it).
    // Only writable selectors are walked; their current values are noted for Restore.
    explicit CSelectorSet(INode* pFeature);
    ~CSelectorSet();
    CSelectorSet(const CSelectorSet&) = delete;
    CSelectorSet& operator=(const CSelectorSet&) = delete;

    bool IsEmpty() const;
    // Sets every selector to its first value; false when some selector has no value to take.
    bool SetFirst();
    // Next combination (the innermost selector moves fastest); false after the last one.
    // bTick false only reports whether there is a combination to stay on.
    bool SetNext(bool bTick = true);
    // Writes back the values noted at construction.
    void Restore();
    // The selectors; with bIncremental only those whose value changed since the last
    // incremental call (all of them on the first).
    void GetSelectorList(FeatureList_t& list, bool bIncremental = false);

    // Integer selectors with more values than this are refused (SetFirst false) rather than
    // walked for ever.
    static constexpr int64_t kMaxIntegerSteps = 4096;

  private:
    struct CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};

}  // namespace GenApi
