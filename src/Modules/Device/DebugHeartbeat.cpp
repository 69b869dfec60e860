#include "Modules/Device/DebugHeartbeat.h"

#include <cstdlib>

#include "Modules/Base/Common.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
constexpr size_t kEnvTextSize = 260;  // at most 259 characters of the variable are read
}  // namespace

void DebugSetDeviceHearbeatTimeOut(CGenICam& genICam, const char* pTag) {
    if (!IsUnderDebugger()) {
        return;
    }
    char chText[kEnvTextSize] = {};
    const char* pEnv = std::getenv("ZTCAM_GIGE_DEBUG_HEARTBEAT");
    if (pEnv != nullptr) {
        SafeStrCopy(chText, sizeof(chText), pEnv);
    }
    // Leading digits with an optional sign; a negative text wraps to a large value.
    const uint32_t nValue = static_cast<uint32_t>(std::strtol(chText, nullptr, 10));
    if (nValue == 0) {
        return;
    }
    const uint32_t nStatus = genICam.SetIntValue("GevHeartbeatTimeout", nValue);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, pTag, "SetGevHeartbeatTimeout failed!, Ret[0x%x], nEnv[%d]", nStatus,
               static_cast<int>(nValue));
    }
}

}  // namespace nsTessaro
