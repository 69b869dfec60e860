// The SDK log path, read by the transport loaders right after a load. It belongs to the SDK
// state; the loaders only read it.
#pragma once

#include <string>

namespace nsTessaro {

// The current SDK log path, empty when none was set.
std::string GetSDKLogPathForLoaders();

// Until the SDK state arrives the path is kept beside the loaders; tests set it here.
void SetSDKLogPathPlaceholder(const std::string& strPath);

}  // namespace nsTessaro
