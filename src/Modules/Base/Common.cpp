#include "Modules/Base/Common.h"

#include <dlfcn.h>
#include <string.h>

namespace nsTessaro {

void GetModuleDirectory(std::string& strDir) {
    Dl_info info;
    memset(&info, 0, sizeof(info));
    if (dladdr(reinterpret_cast<void*>(&GetModuleDirectory), &info) == 0 || info.dli_fname == nullptr)
        return;
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    strDir = path.substr(0, slash + 1);
}

}  // namespace nsTessaro
