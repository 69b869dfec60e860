#include "Modules/Base/Common.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace nsTessaro {

namespace {

// Absolute path of the file that holds this code. The loader keeps the name a library was
// opened with (possibly relative) and none for the main program, so both are made absolute.
std::string ModuleFilePath() {
    Dl_info info;
    memset(&info, 0, sizeof(info));
    struct link_map* pMap = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&GetModuleDirectory), &info, reinterpret_cast<void**>(&pMap),
                RTLD_DL_LINKMAP) == 0)
        return std::string();
    if (pMap == nullptr || pMap->l_name == nullptr || pMap->l_name[0] == '\0') {
        // The main program: the static core linked into an executable.
        char buf[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        if (n <= 0) return std::string();
        buf[n] = '\0';
        return buf;
    }
    if (pMap->l_name[0] == '/') return pMap->l_name;
    char* pReal = realpath(pMap->l_name, nullptr);
    if (pReal == nullptr) return std::string();
    std::string path = pReal;
    free(pReal);
    return path;
}

}  // namespace

void GetModuleDirectory(std::string& strDir) {
    std::string path = ModuleFilePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    strDir = path.substr(0, slash + 1);
}

}  // namespace nsTessaro
