// Facade operations whose node-map work is not built yet answer "not supported"; each moves to
// its own file when it is.
#include "Modules/GenICam/GenICamImpl.h"

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

uint32_t CGenICam::InvalidateNodes() { return ZT_E_NOT_SUPPORTED; }
uint32_t CGenICam::XML_GetRootNode(ZT_XML_NODE_ENTRY*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CGenICam::XML_GetChildren(const ZT_XML_NODE_ENTRY*, ZT_XML_NODE_LIST*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CGenICam::XML_GetNodeFeature(const ZT_XML_NODE_ENTRY*, void*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CGenICam::XML_UpdateNodeFeature(uint32_t, void*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CGenICam::XML_RegisterUpdateCallBack(ZT_XML_UpdateCallBack, void*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CGenICam::FileAccess(const char*, const char*, uint32_t) { return ZT_E_NOT_SUPPORTED; }
uint32_t CGenICam::FileAccessEx(ZT_TS_FILE_ACCESS_EX*, uint32_t) { return ZT_E_NOT_SUPPORTED; }
uint32_t CGenICam::GetFileAccessProgress(ZT_TS_FILE_ACCESS_PROGRESS*) { return ZT_E_NOT_SUPPORTED; }

}  // namespace nsTessaro
