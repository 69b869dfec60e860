// Category nodes: read-only lists of features.
#include "NodeKinds.h"

namespace GenApi::detail {

namespace {

// Offers a category's features by listing the node's reading children, and gives a constant
// read-only base access mode without asking the engine node, since a category has no value to
// write.
class CCategoryNode final : public CNodeBase, public ICategory {
  public:
    using CNodeBase::CNodeBase;
    void GetFeatures(NodeList_t& features) override { GetChildren(features, ctReadingChildren); }

  protected:
    EAccessMode BaseAccessMode() const override { return RO; }
};

}  // namespace

NodePtr NewCategoryNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName) {
    return std::make_unique<CCategoryNode>(map, pArv, strName, intfICategory);
}

}  // namespace GenApi::detail
