// The feature bag: (name, value) texts of a node map's streamable features, in the
// persistence text format:
//   # {05D8C294-F295-4dfb-9D01-096BD04049F4}
//   # GenApi persistence file (version 3.0.1)
//   # <information text>
//   <name> TAB <value>          one line per feature, LF line ends
// The value is everything after the first TAB up to the line end, byte for byte: nothing is
// escaped, so other tools read the same text. A value holding CR or LF cannot be written.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "genapi/NodeMap.h"
#include "genapi/SelectorSet.h"
#include "genapi/Types.h"

namespace GenApi {

class CFeatureBag {
  public:
    static constexpr const char* kMagicGuid = "{05D8C294-F295-4dfb-9D01-096BD04049F4}";

    // Collects every streamable, readable and writable feature reachable from "Root" in
    // category order, each once. A feature with selectors is stored once per selector
    // combination, each preceded by the selector values that changed, then the selectors'
    // restored values; when its selectors cannot be walked, once under the current selection. Stops
    // after nMaxEntries features (-1: no limit). Returns how many features were stored (selector
    // lines not counted). Replaces the bag's content.
    int64_t StoreToBag(CNodeMap* pNodeMap, int64_t nMaxEntries = -1);

    // Writes every pair in order with FromString(value, bVerify). Failures of nodes (missing,
    // not a value, not writable, refused value) are added to pErrorList, if given, as text and
    // the rest is still applied; a port failure is thrown unchanged. True when nothing failed.
    bool LoadFromBag(CNodeMap* pNodeMap, bool bVerify = true, StringList_t* pErrorList = nullptr);

    void Clear();
    void Add(const std::string& strName, const std::string& strValue);
    const StringList_t& GetNames() const { return m_vecNames; }
    const StringList_t& GetValues() const { return m_vecValues; }
    size_t GetSize() const { return m_vecNames.size(); }
    const std::string& GetInfo() const { return m_strInfo; }
    void SetInfo(const std::string& strInfo) { m_strInfo = strInfo; }

    // The whole text. Throws InvalidArgumentException, naming the feature, for a name that is
    // empty or holds a TAB, CR or LF, or a value that holds CR or LF (neither could be read back).
    std::string ToText() const;
    // Replaces the bag with a parsed text; on failure the bag is unchanged and
    // RuntimeException says which line is wrong ("The stream is eof" for an empty text).
    void FromText(const std::string& strText);

    // "<device name> = <vendor>::<model> -- <tool tip> -- Device version = a.b.c --
    // Product GUID = <guid> -- Product version GUID = <guid>", control characters as blanks.
    static std::string DeviceInfoText(const CNodeMap& map);

  private:
    std::string m_strInfo;
    StringList_t m_vecNames;
    StringList_t m_vecValues;
};

// The text format on streams; reading throws RuntimeException as FromText.
std::ostream& operator<<(std::ostream& out, const CFeatureBag& bag);
std::istream& operator>>(std::istream& in, CFeatureBag& bag);

}  // namespace GenApi
