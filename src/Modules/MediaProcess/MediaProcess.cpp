// Lifecycle and settings of the image-processing front.
#include "Modules/MediaProcess/MediaProcess.h"

#include <cmath>
#include <mutex>

#include "Modules/Base/CommonParameters.h"
#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {

// With the bilinear method the library gains nothing from more than two threads.
constexpr uint32_t kBilinearMaxThreads = 2;

// The exchange empties the member before the handle is destroyed, so a second call finds null and
// does nothing. Callers hold the use gate exclusively, as no call may still be using the handle.
void DestroyIfSet(std::atomic<void*>* pHandle) {
    if (void* h = pHandle->exchange(nullptr)) {
        ZT_MP_DestroyHandle(h);  // the status is of no use here
    }
}

}  // namespace

CMediaProcess::~CMediaProcess() {
    Close();
}

// A negative number, or a NaN gamma, leaves the setting as it is. Quality goes before the thread
// number, because SetBayerThreadNum reads the stored method to decide on its cap. A refused
// setting is not reported: the result is 0 either way.
int32_t CMediaProcess::Init(const std::string& strOwnerName) {
    m_strOwnerName = strOwnerName;
    const IniImgProcessingParams& stIni = CCommonParameters::GetInstance().GetImgProcessingParams();
    if (stIni.nBayerCvtQuality >= 0) {
        SetBayerCvtQuality(static_cast<uint32_t>(stIni.nBayerCvtQuality));
    }
    if (!std::isnan(stIni.fBayerGammaValue) && stIni.fBayerGammaValue >= 0.0f) {
        SetBayerGammaValue(stIni.fBayerGammaValue);
    }
    if (stIni.nBayerCvtThreadNum >= 0) {
        // SetBayerThreadNum does not take the gate itself, yet it uses the general handle, so the
        // gate is taken here.
        UseGuard use(m_useGate);
        SetBayerThreadNum(static_cast<uint32_t>(stIni.nBayerCvtThreadNum));
    }
    return 0;
}

// Taking the gate exclusively waits for every running operation. Each inner lock is released
// before the next is taken. All members end up null, so a repeated Close, such as the
// destructor's, has nothing left to free, and a later operation creates its handle anew.
int32_t CMediaProcess::Close() {
    std::unique_lock<CUseGate> gate(m_useGate);
    CloseRecording();
    {
        ScopedLock guard(&m_decodeBufferLock);
        if (m_pDecodeBuffer != nullptr) {
            ZT_Aligned_Free(m_pDecodeBuffer);
        }
        m_pDecodeBuffer = nullptr;
        m_nDecodeBufferCapacity = 0;
    }
    {
        ScopedLock guard(&m_generalLock);
        DestroyIfSet(&m_hGeneral);
    }
    ScopedLock guard(&m_algorithmLock);
    DestroyIfSet(&m_hAlgorithm);
    return 0;
}

void CMediaProcess::DestroyAlgorithmHandle() {
    std::unique_lock<CUseGate> gate(m_useGate);
    ScopedLock guard(&m_algorithmLock);
    DestroyIfSet(&m_hAlgorithm);
}

void CMediaProcess::SetStreamKeyInfo(uint32_t nDeviceHeight, uint64_t nEmbeddedMask,
                                     uint32_t nPartialMode) {
    m_nDeviceHeight.store(nDeviceHeight);
    m_nEmbeddedMask.store(nEmbeddedMask);
    m_nPartialMode.store(nPartialMode);
}

// Call with the use gate held, or Close could destroy the returned handle. The first load spares
// the lock once a handle exists; the second, under the lock, catches a handle that another thread
// created meanwhile.
void* CMediaProcess::GeneralHandle() {
    if (void* h = m_hGeneral.load()) {
        return h;
    }
    ScopedLock guard(&m_generalLock);
    void* h = m_hGeneral.load();
    if (h == nullptr) {
        h = ZT_MP_CreateHandle();
        if (h == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_CreateHandle failed.");
            return nullptr;
        }
        // The settings go in before the handle is stored, because from then on other threads pick
        // it up without the lock.
        ApplyKeptSettings(h);
        m_hGeneral.store(h);
    }
    return h;
}

// Works as GeneralHandle does, with its own lock, but sets no kept settings on the new handle.
void* CMediaProcess::AlgorithmHandle() {
    if (void* h = m_hAlgorithm.load()) {
        return h;
    }
    ScopedLock guard(&m_algorithmLock);
    void* h = m_hAlgorithm.load();
    if (h == nullptr) {
        h = ZT_MP_CreateHandle();
        if (h == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_CreateHandle failed.");
            return nullptr;
        }
        m_hAlgorithm.store(h);
    }
    return h;
}

// Only stores the method; no library call is made and no handle is created.
uint32_t CMediaProcess::SetBayerCvtQuality(uint32_t nQuality) {
    if (nQuality > 3) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "BayerCvtQuality[%d] is not support, Ret[0x%x]",
               static_cast<int32_t>(nQuality), ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    m_nBayerMethod.store(ToLibMethodValue(nQuality));
    ZT_LOG(ZT_LOG_INFO, Tag(), "Set Bayer CvtQuality success! BayerCvtQuality[%d]",
           static_cast<int32_t>(nQuality));
    return ZT_OK;
}

uint32_t CMediaProcess::SetBayerThreadNum(uint32_t nThreadNum) {
    void* h = GeneralHandle();
    if (h == nullptr) {
        return ZT_E_NOT_READY;
    }
    // The number is lowered without an error: with method 2, a request for 8 threads passes 2 to
    // the library, and the log lines show 2 as well.
    if (m_nBayerMethod.load() == 2 && nThreadNum > kBilinearMaxThreads) {
        nThreadNum = kBilinearMaxThreads;
    }
    const uint32_t nStatus = ZT_MP_SetBayerThreadNum(h, nThreadNum);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_SetBayerThreadNum failed. Ret[0x%x]", nStatus);
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Bayer Thread Num[%d] failed, Ret[0x%x]",
               static_cast<int32_t>(nThreadNum), nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "Set Bayer Thread Num success! BayerThreadNum[%d]",
           static_cast<int32_t>(nThreadNum));
    return ZT_OK;
}

}  // namespace nsTessaro
