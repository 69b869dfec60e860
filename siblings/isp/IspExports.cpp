// The entries of the image-signal-processing library. A handle is a Pipeline.
#include <new>

#include "IspConfig.h"
#include "IspPipeline.h"
#include "Modules/LoadLibrary/ISPEntries.h"
#include "Modules/LoadLibrary/ISPRecords.h"
#include "Tessaro/ZtErrorCode.h"

ZT_ISP_ENTRY_TABLE(ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT,
                   ZT_SIB_DECLARE_EXPORT)

extern "C" {

// Once the arguments are present, *phHandle is null on every failure. On success the caller owns
// the handle and gives it back through ZT_ISP_DestroyHandle.
uint32_t ZT_ISP_CreateHandle(void** phHandle, const char* pConfigPath, uint32_t /*nReserved*/,
                             void* pCreateRecord) {
    if (phHandle == nullptr || pConfigPath == nullptr || pCreateRecord == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    *phHandle = nullptr;
    // No size comes with this record, so the caller must pass an ISPCreateInfo.
    auto* pInfo = static_cast<ISPCreateInfo*>(pCreateRecord);
    if (pInfo->nWidth == 0 || pInfo->nHeight == 0) {
        return ZT_E_INVALID_PARAM;
    }
    isp::Config config;
    // The error line goes straight into the caller's record; it is 0 after success or when the
    // file cannot be read.
    const uint32_t nStatus = isp::LoadConfig(pConfigPath, &config, &pInfo->nErrorLine);
    if (nStatus != ZT_OK) {
        return nStatus;
    }
    std::unique_ptr<isp::Pipeline> pPipeline =
        isp::Pipeline::Create(std::move(config), pInfo->nWidth, pInfo->nHeight);
    // Null stands for an image size beyond the limit as well as for a failed allocation.
    if (!pPipeline) {
        return ZT_E_NO_RESOURCE;
    }
    *phHandle = pPipeline.release();
    return ZT_OK;
}

uint32_t ZT_ISP_Process(void* hHandle, uint32_t nType, void* pRecord, uint32_t nRecordSize) {
    if (hHandle == nullptr) {
        return ZT_E_HANDLE;
    }
    // The size must match exactly, which refuses a caller built with a different record layout.
    if (nType != kISPProcessImage || pRecord == nullptr || nRecordSize != sizeof(ISPProcessParam)) {
        return ZT_E_INVALID_PARAM;
    }
    return static_cast<isp::Pipeline*>(hHandle)->Process(static_cast<ISPProcessParam*>(pRecord));
}

// No ZT_ISP_Process call may still be running on the handle, because the pipeline's lock is
// destroyed with it.
uint32_t ZT_ISP_DestroyHandle(void* hHandle) {
    if (hHandle == nullptr) {
        return ZT_E_HANDLE;
    }
    delete static_cast<isp::Pipeline*>(hHandle);
    return ZT_OK;
}

// No values are offered by key yet.
uint32_t ZT_ISP_GetValue(void* hHandle, uint32_t /*nKey*/, void* /*pValue*/) {
    return hHandle == nullptr ? ZT_E_HANDLE : ZT_E_NOT_SUPPORTED;
}

// The handle is checked first, so null is reported as a handle error.
uint32_t ZT_ISP_SetValue(void* hHandle, uint32_t /*nKey*/, const void* /*pValue*/) {
    return hHandle == nullptr ? ZT_E_HANDLE : ZT_E_NOT_SUPPORTED;
}

}  // extern "C"
