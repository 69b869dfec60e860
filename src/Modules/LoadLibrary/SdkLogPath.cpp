#include "Modules/LoadLibrary/SdkLogPath.h"

#include "Modules/System/SystemManager.h"

namespace nsTessaro {

std::string GetSDKLogPathForLoaders() {
    std::string strPath;
    GetSdkContext()->GetSDKLogPath(strPath);
    return strPath;
}

}  // namespace nsTessaro
