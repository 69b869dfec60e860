// The version library: the version word and text of the whole SDK.
#include "Modules/LoadLibrary/SDKVersionEntries.h"

ZT_VERSION_ENTRY_TABLE(ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT,
                       ZT_SIB_DECLARE_EXPORT)

namespace {
constexpr uint32_t kSDKVersion = 0x04060103;
}

uint32_t GetSDKVersion() {
    return kSDKVersion;
}

const char* GetSDKVersionString() {
    return "4.6.1.3";
}
