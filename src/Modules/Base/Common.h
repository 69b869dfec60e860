// Small shared helpers with no state of their own.
#pragma once

#include <string>

namespace nsTessaro {

// Directory of the loaded library file (the file that holds this code), with a trailing '/'.
// Leaves the string unchanged when the module cannot be found.
void GetModuleDirectory(std::string& strDir);

}  // namespace nsTessaro
