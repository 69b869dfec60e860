// Stands in for the SDK state until it arrives: the path lives here and only tests set it.
#include <mutex>

#include "Modules/LoadLibrary/SdkLogPath.h"

namespace nsTessaro {

namespace {
std::mutex& PathLock() {
    static std::mutex* s_pLock = new std::mutex();
    return *s_pLock;
}
std::string& PathValue() {
    static std::string* s_pPath = new std::string();
    return *s_pPath;
}
}  // namespace

void SetSDKLogPathPlaceholder(const std::string& strPath) {
    std::lock_guard<std::mutex> guard(PathLock());
    PathValue() = strPath;
}

std::string GetSDKLogPathForLoaders() {
    std::lock_guard<std::mutex> guard(PathLock());
    return PathValue();
}

}  // namespace nsTessaro
