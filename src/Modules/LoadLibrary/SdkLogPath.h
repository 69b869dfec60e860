// The SDK log path as the loaders know it. The SDK state hands every new path here; a
// transport library gets it right after its load and, while loaded, each time it changes.
#pragma once

#include <string>

namespace nsTessaro {

// Keeps the path and hands it to every loaded library that takes one; the libraries' results
// are ignored.
void SetSDKLogPathForLoaders(const std::string& strPath);

// The last path handed here, empty when none was.
std::string GetSDKLogPathForLoaders();

}  // namespace nsTessaro
