// Where the sibling libraries are loaded from: the directory of this library's own file.
#pragma once

#include <string>

#include "platform/ZtOs.h"

namespace nsTessaro {

// Full path of a sibling library file ("libX.so") in the library's own directory. The result is
// empty when that directory cannot be found: a bare name would let the search path pick the code.
std::string SiblingLibraryPath(const char* pFileName);

// Loads a sibling by its full path; null when the path is empty or the load fails.
ZT_HANDLE LoadSiblingLibrary(const std::string& strPath);

}  // namespace nsTessaro
