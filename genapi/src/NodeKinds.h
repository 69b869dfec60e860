// One constructor per node kind, each in the kind's own source; MakeNode picks among them.
// With bRegister the node also offers IRegister (its engine node is a register).
#pragma once

#include "NodeImpl.h"

namespace GenApi::detail {

using NodePtr = std::unique_ptr<CNodeBase>;

NodePtr NewIntegerNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName,
                       bool bRegister);
NodePtr NewFloatNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName,
                     bool bRegister);
NodePtr NewStringNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName,
                      bool bRegister);
NodePtr NewRegisterNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName);
NodePtr NewBooleanNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName);
NodePtr NewCommandNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName);
NodePtr NewEnumerationNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName);
NodePtr NewCategoryNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName);
NodePtr NewPortNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName);

}  // namespace GenApi::detail
