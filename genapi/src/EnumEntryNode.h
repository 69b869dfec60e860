// Entries of an enumeration: read-only, named "EnumEntry_<enumeration>_<symbolic>" in the map.
// The enumeration lists them (EnumerationNode.cpp).
#pragma once

#include <string>

#include "NodeImpl.h"

namespace GenApi::detail {

class CEnumEntryNode final : public CNodeBase, public IEnumEntry {
  public:
    CEnumEntryNode(CMapImpl& map, ArvGcFeatureNode* pArv, std::string strName,
                   std::string strSymbolic)
        : CNodeBase(map, pArv, std::move(strName), intfIEnumEntry),
          m_strSymbolic(std::move(strSymbolic)) {}
    int64_t GetValue() override;
    std::string GetSymbolic() const override { return m_strSymbolic; }

  protected:
    EAccessMode BaseAccessMode() const override { return RO; }

  private:
    std::string m_strSymbolic;
};

}  // namespace GenApi::detail
