// Under a debugger a camera would drop its control connection while the process stands at a
// breakpoint: ZTCAM_GIGE_DEBUG_HEARTBEAT then gives the GevHeartbeatTimeout written at open.
#pragma once

namespace nsTessaro {

class CGenICam;

// Nothing without a debugger or with no (or a zero) value; a failed write is logged.
void DebugSetDeviceHearbeatTimeOut(CGenICam& genICam, const char* pTag);

}  // namespace nsTessaro
