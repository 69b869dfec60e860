// Which node class serves an engine node; nodes of no value kind are plain nodes.
#include "NodeKinds.h"

namespace GenApi::detail {

namespace {

class CPlainNode final : public CNodeBase {
  public:
    using CNodeBase::CNodeBase;
};

}  // namespace

std::unique_ptr<CNodeBase> MakeNode(CMapImpl& map, ArvGcFeatureNode* p,
                                    const std::string& strName) {
    // The engine's plain Register also answers as an integer; it is a register here.
    const bool bPlainRegister = G_OBJECT_TYPE(p) == ARV_TYPE_GC_REGISTER_NODE;
    const bool bRegister = ARV_IS_GC_REGISTER(p);
    if (ARV_IS_GC_CATEGORY(p))
        return NewCategoryNode(map, p, strName);
    if (ARV_IS_GC_ENUMERATION(p))
        return NewEnumerationNode(map, p, strName);
    if (ARV_IS_GC_BOOLEAN(p))
        return NewBooleanNode(map, p, strName);
    if (ARV_IS_GC_COMMAND(p))
        return NewCommandNode(map, p, strName);
    if (ARV_IS_GC_PORT(p))
        return NewPortNode(map, p, strName);
    if (bPlainRegister)
        return NewRegisterNode(map, p, strName);
    if (ARV_IS_GC_STRING(p))
        return NewStringNode(map, p, strName, bRegister);
    if (ARV_IS_GC_FLOAT(p))
        return NewFloatNode(map, p, strName, bRegister);
    if (ARV_IS_GC_INTEGER(p))
        return NewIntegerNode(map, p, strName, bRegister);
    if (bRegister)
        return NewRegisterNode(map, p, strName);
    return std::make_unique<CPlainNode>(map, p, strName, intfIBase);
}

}  // namespace GenApi::detail
