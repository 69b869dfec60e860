/*
 * Builds an absolute path beside this module's own file and loads it; both steps refuse a path
 * without a leading '/'.
 */
#include "Modules/LoadLibrary/SiblingPath.h"

#include "Modules/Base/Common.h"

namespace nsTessaro {

std::string SiblingLibraryPath(const char* pFileName) {
    std::string strDir;
    GetModuleDirectory(strDir);
    if (strDir.empty() || strDir[0] != '/' || pFileName == nullptr)
        return std::string();
    // The join adds no separator, so strDir must already end in one.
    return strDir + pFileName;
}

ZT_HANDLE LoadSiblingLibrary(const std::string& strPath) {
    if (strPath.empty() || strPath[0] != '/')
        return nullptr;
    return ZT_LoadLibrary(strPath.c_str());
}

}  // namespace nsTessaro
