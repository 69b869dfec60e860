#include "Modules/LoadLibrary/SdkLogPath.h"

#include <mutex>

#include "Modules/LoadLibrary/SiblingLibrary.h"

namespace nsTessaro {

namespace {

// A leaf lock: readers hold their library's lock. Never destroyed: a load at process exit may
// still read the path.
struct LoaderLogPath {
    std::mutex lock;
    std::string strPath;  // under lock
};

LoaderLogPath& LogPath() {
    static LoaderLogPath* s_pPath = new LoaderLogPath();
    return *s_pPath;
}

}  // namespace

void SetSDKLogPathForLoaders(const std::string& strPath) {
    {
        std::lock_guard<std::mutex> guard(LogPath().lock);
        LogPath().strPath = strPath;
    }
    CSiblingLibrary::HandSDKLogPathToLoaded();
}

std::string GetSDKLogPathForLoaders() {
    std::lock_guard<std::mutex> guard(LogPath().lock);
    return LogPath().strPath;
}

}  // namespace nsTessaro
