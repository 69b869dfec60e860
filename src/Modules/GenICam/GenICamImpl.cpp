#include "Modules/GenICam/GenICamImpl.h"

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

uint32_t CGenICam::SetAcquisitionStart() { return ZT_E_BAD_STATE; }

uint32_t CGenICam::SetAcquisitionStop() { return ZT_E_BAD_STATE; }

}  // namespace nsTessaro
