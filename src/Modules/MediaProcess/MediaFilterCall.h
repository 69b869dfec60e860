// The shared step of the single-image filters and the algorithms: the library call on the
// family's handle. Included by the files that define those operations.
#pragma once

#include "Modules/MediaProcess/MediaProcess.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

// Logs the null-input line when bAnyNull; returns bAnyNull.
inline bool NullInput(const char* pTag, bool bAnyNull) {
    if (bAnyNull) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
    }
    return bAnyNull;
}

template <class Call>
uint32_t CMediaProcess::CallLibrary(bool bAlgorithm, uint32_t nNoHandle, const char* pEntryFailed,
                                    Call call) {
    void* h = bAlgorithm ? AlgorithmHandle() : GeneralHandle();
    if (h == nullptr) {
        return nNoHandle;
    }
    const uint32_t nStatus = call(h);
    if (nStatus != ZT_OK && pEntryFailed != nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), pEntryFailed, nStatus);
    }
    return nStatus;
}

}  // namespace nsTessaro
