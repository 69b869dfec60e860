// Facade operations whose node-map work is not built yet answer "not supported"; each moves to
// its own file when it is.
#include "Modules/GenICam/GenICamImpl.h"

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

uint32_t CGenICam::FeatureLoad(const char*, ZT_FEATURE_ERROR_LIST*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CGenICam::FeatureSave(const char*, ZT_FEATURE_NODE_LIST*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CGenICam::FeatureLoadByString(const std::string&) { return ZT_E_NOT_SUPPORTED; }

}  // namespace nsTessaro
