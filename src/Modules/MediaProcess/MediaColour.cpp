// The Bayer conversion's filter switch, gammas and colour records on the general handle. The
// gamma, matrix and look-up-table settings the library accepted are kept and set again on the
// next general handle, so a Close does not lose them.
#include <cstring>

#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// The 16-bit and 12/10-bit Bayer codes and the 8-bit ones, as the gamma setter takes them.
bool IsGammaBayerType(uint32_t n) {
    // The ranges include both ends: 0x01080008 to 0x0108000B is four codes. 0x01080001 lies
    // outside all of them, so SetGammaValue has to test for it separately.
    return (n >= 0x01080008 && n <= 0x0108000B) || n == 0x01080046 ||
           (n >= 0x010C0026 && n <= 0x010C002D) || (n >= 0x0110000C && n <= 0x01100013) ||
           (n >= 0x0110002E && n <= 0x01100031);
}

// A cleared copy of the caller's record, as the library receives it.
template <class T>
T Copy(const T* p) {
    // A shallow copy: a curve or table pointer inside the record still points to the caller's
    // buffer, which is why the setters below duplicate that data before keeping it.
    T st;
    std::memset(&st, 0, sizeof st);
    std::memcpy(&st, p, sizeof st);
    return st;
}

}  // namespace

// Common path of the kept setters: call passes the setting to the library, and keep records it in
// m_kept only when the answer is ZT_OK, so a refused value leaves the previous one in force for
// later handles. Callers hold a UseGuard around it.
template <class Call, class Keep>
uint32_t CMediaProcess::SetKept(Call call, Keep keep) {
    // Fetched before m_settingsLock is taken, because ApplyKeptSettings takes that same lock when
    // it fills a new handle.
    void* h = GeneralHandle();
    if (h == nullptr) {
        return ZT_E_NOT_READY;
    }
    // Held across both the library call and the recording. Otherwise two threads could set values
    // in one order and record them in the other, and a later handle would get the wrong one.
    ScopedLock guard(&m_settingsLock);
    const uint32_t nStatus = call(h);
    if (nStatus == ZT_OK) {
        keep(m_kept);
    }
    return nStatus;
}

// Replays the kept settings on a new handle. Settings that were never accepted are skipped, so the
// library's own defaults stay for them.
void CMediaProcess::ApplyKeptSettings(void* hNew) {
    ScopedLock guard(&m_settingsLock);
    const KeptColourSettings& k = m_kept;
    // Statuses are not checked: each setting was accepted by the library once already.
    if (k.bMono8Gamma) {
        ZT_MP_SetMono8GammaValue(hNew, k.fMono8Gamma);
    }
    // The gamma record and the plain gamma value are replayed in the order they were last set, so
    // the newer one is applied last. Example: SetBayerGammaParam followed by SetBayerGammaValue
    // leaves bBayerGammaLast false, so the record goes here and the value after it.
    if (k.bGammaParam && !k.bBayerGammaLast) {
        // The library gets a local copy, so nothing it writes to the record can alter the kept
        // one. The curve pointer inside still refers to the vector in m_kept, which the lock
        // protects during the call.
        ZT_TS_GAMMA_PARAM st = k.stGamma;
        ZT_MP_SetBayerGammaParam(hNew, &st);
    }
    if (k.bBayerGamma) {
        ZT_MP_SetBayerGammaValue(hNew, k.fBayerGamma);
    }
    if (k.bGammaParam && k.bBayerGammaLast) {
        ZT_TS_GAMMA_PARAM st = k.stGamma;
        ZT_MP_SetBayerGammaParam(hNew, &st);
    }
    // At most one matrix form is replayed, the one set last, since each matrix setter overwrites
    // eCcm.
    if (k.eCcm == KeptColourSettings::ECcm::kPlain) {
        ZT_TS_CCM_PARAM st = k.stCcm;
        ZT_MP_SetBayerCCMParam(hNew, &st);
    } else if (k.eCcm == KeptColourSettings::ECcm::kEx) {
        ZT_TS_CCM_PARAM_EX st = k.stCcmEx;
        ZT_MP_SetBayerCCMParamEx(hNew, &st);
    }
    if (k.bClut) {
        ZT_TS_CLUT_PARAM st = k.stClut;
        ZT_MP_SetBayerCLUTParam(hNew, &st);
    }
}

// Goes straight to the current handle without SetKept, so ApplyKeptSettings does not repeat this
// switch on a later handle.
uint32_t CMediaProcess::SetBayerFilterEnable(uint8_t bEnable) {
    UseGuard use(m_useGate);
    void* h = GeneralHandle();
    if (h == nullptr) {
        return ZT_E_NOT_READY;
    }
    const uint32_t nStatus = ZT_MP_SetBayerFilterEnable(h, bEnable);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_SetBayerFilterEnable failed, Ret[0x%x]", nStatus);
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Set Bayer Filter Enable failed Ret[0x%x]", nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "Set Bayer Filter Enable success! Enable[%d]", int32_t(bEnable));
    return ZT_OK;
}

uint32_t CMediaProcess::SetBayerGammaValue(float fGamma) {
    UseGuard use(m_useGate);
    const uint32_t nStatus = SetKept([&](void* h) { return ZT_MP_SetBayerGammaValue(h, fGamma); },
                                     [&](KeptColourSettings& k) {
                                         k.bBayerGamma = true;
                                         k.fBayerGamma = fGamma;
                                         // Marks the plain value as newer than any kept gamma
                                         // record; SetBayerGammaParam sets the flag the other way.
                                         k.bBayerGammaLast = false;
                                     });
    // Without a handle there is no library failure to report, so the status goes back without the
    // log lines below.
    if (nStatus == ZT_E_NOT_READY) {
        return nStatus;
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_SetBayerGammaValue failed. Ret[0x%x]", nStatus);
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Bayer Gamma Value[%f] failed, Ret[0x%x]", double(fGamma),
               nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "Set Bayer Gamma Value success! BayerGammaValue[%f]",
           double(fGamma));
    return ZT_OK;
}

// Independent of the Bayer gammas: it has its own flag and value and leaves bBayerGammaLast alone.
uint32_t CMediaProcess::SetMono8GammaValue(float fGamma) {
    UseGuard use(m_useGate);
    const uint32_t nStatus = SetKept([&](void* h) { return ZT_MP_SetMono8GammaValue(h, fGamma); },
                                     [&](KeptColourSettings& k) {
                                         k.bMono8Gamma = true;
                                         k.fMono8Gamma = fGamma;
                                     });
    if (nStatus == ZT_E_NOT_READY) {
        return nStatus;
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_SetMono8GammaValue failed.Ret[0x%x]", nStatus);
        ZT_LOG(ZT_LOG_ERROR, Tag(), "set Mono8 Gamma Value[%f], Ret[0x%x]", double(fGamma),
               nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "Set Mono8 Gamma Value success! Mono8GammaValue[%f]",
           double(fGamma));
    return ZT_OK;
}

// Chooses the setter by pixel type: 0x01080001 goes to the Mono8 gamma, 0x01080009 to the Bayer
// gamma, and a code in neither group returns ZT_E_NOT_SUPPORTED before any handle is used. No
// guard is taken here because each setter takes its own.
uint32_t CMediaProcess::SetGammaValue(uint32_t nPixelType, float fGamma) {
    uint32_t nStatus;
    if (nPixelType == 0x01080001) {
        nStatus = SetMono8GammaValue(fGamma);
    } else if (IsGammaBayerType(nPixelType)) {
        nStatus = SetBayerGammaValue(fGamma);
    } else {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "not support pixel type:[%x]", nPixelType);
        nStatus = ZT_E_NOT_SUPPORTED;
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Set Gamma Value[%f], PixelType:[%d] failed, Ret[0x%x]",
               double(fGamma), int32_t(nPixelType), nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "Set Gamma Value success! GammaValue[%f],pixel type:[%x]",
           double(fGamma), nPixelType);
    return ZT_OK;
}

uint32_t CMediaProcess::SetBayerGammaParam(ZT_TS_GAMMA_PARAM* pParam) {
    if (pParam == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    // Both lambdas use this copy by reference, so what is kept is the record as it stands after
    // the library call, and the caller's record is not handed to the library.
    ZT_TS_GAMMA_PARAM st = Copy(pParam);
    const int32_t nType = int32_t(pParam->GammaType);
    const uint32_t nStatus = SetKept(
        [&](void* h) { return ZT_MP_SetBayerGammaParam(h, &st); },
        [&](KeptColourSettings& k) {
            k.bGammaParam = true;
            k.bBayerGammaLast = true;
            k.stGamma = st;
            // The caller may release its curve after this call, so the points are duplicated and
            // the kept pointer is aimed at the duplicate. It stays valid until the vector next
            // changes. Copying the settings object elsewhere would leave that pointer on the
            // original's vector.
            k.gammaCurve.clear();
            if (st.GammaType == ZT_GAMMA_USER_CURVE && st.pGammaCurveBuf != nullptr) {
                k.gammaCurve.assign(st.pGammaCurveBuf, st.pGammaCurveBuf + st.nGammaCurveBufLen);
                k.stGamma.pGammaCurveBuf = k.gammaCurve.data();
            } else {
                // Other gamma types, or a user curve without a buffer, keep no pointer, so no
                // caller address outlives the call.
                k.stGamma.pGammaCurveBuf = nullptr;
            }
        });
    if (nStatus == ZT_E_NOT_READY) {
        return nStatus;
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_SetBayerGammaParam failed. Ret[0x%x]", nStatus);
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Set Bayer Gamma Param failed, GammaType[%d], Ret[0x%x]", nType,
               nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "Set Bayer Gamma Param success! GammaType[%d]", nType);
    return ZT_OK;
}

uint32_t CMediaProcess::SetBayerCCMParam(ZT_TS_CCM_PARAM* pParam) {
    if (pParam == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    ZT_TS_CCM_PARAM st = Copy(pParam);
    const uint32_t nStatus = SetKept([&](void* h) { return ZT_MP_SetBayerCCMParam(h, &st); },
                                     [&](KeptColourSettings& k) {
                                         // Replaces an extended matrix set earlier; its record
                                         // stays in stCcmEx but is no longer replayed.
                                         k.eCcm = KeptColourSettings::ECcm::kPlain;
                                         k.stCcm = st;
                                     });
    if (nStatus == ZT_E_NOT_READY) {
        return nStatus;
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_SetBayerCCMParam failed. Ret[0x%x]", nStatus);
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Set Bayer CCM Param failed, CCMEnable[%d], Ret[0x%x]",
               int32_t(pParam->CCMEnable), nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "Set Bayer CCM Param success! CCMEnable[%d]",
           int32_t(pParam->CCMEnable));
    return ZT_OK;
}

// Same path as SetBayerCCMParam, but with the record that also carries a scale. Success here makes
// this form the one replayed.
uint32_t CMediaProcess::SetBayerCCMParamEx(ZT_TS_CCM_PARAM_EX* pParam) {
    if (pParam == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    ZT_TS_CCM_PARAM_EX st = Copy(pParam);
    const uint32_t nStatus = SetKept([&](void* h) { return ZT_MP_SetBayerCCMParamEx(h, &st); },
                                     [&](KeptColourSettings& k) {
                                         k.eCcm = KeptColourSettings::ECcm::kEx;
                                         k.stCcmEx = st;
                                     });
    if (nStatus == ZT_E_NOT_READY) {
        return nStatus;
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_SetBayerCCMParamEx failed. Ret[0x%x]", nStatus);
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Set Bayer CCM Param failed, CCMEnable[%d], Ret[0x%x]",
               int32_t(pParam->CCMEnable), nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "Set Bayer CCM Param success! CCMEnable[%d], CCMScale[%d]",
           int32_t(pParam->CCMEnable), int32_t(pParam->CCMScale));
    return ZT_OK;
}

uint32_t CMediaProcess::SetBayerCLUTParam(ZT_TS_CLUT_PARAM* pParam) {
    if (pParam == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    ZT_TS_CLUT_PARAM st = Copy(pParam);
    const uint32_t nStatus = SetKept(
        [&](void* h) { return ZT_MP_SetBayerCLUTParam(h, &st); },
        [&](KeptColourSettings& k) {
            k.bClut = true;
            k.stClut = st;
            k.clutTable.clear();
            // The length is in bytes while the vector counts int32_t entries, hence the division:
            // 4096 bytes give 1024 entries. A disabled or missing table is kept with a null
            // pointer, so the disabled state itself is still replayed.
            if (st.CLUTEnable != 0 && st.pCLUTBuf != nullptr) {
                // The library took exactly nCLUTBufLen bytes of it.
                k.clutTable.assign(st.pCLUTBuf, st.pCLUTBuf + st.nCLUTBufLen / sizeof(int32_t));
                k.stClut.pCLUTBuf = k.clutTable.data();
            } else {
                k.stClut.pCLUTBuf = nullptr;
            }
        });
    if (nStatus == ZT_E_NOT_READY) {
        return nStatus;
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_SetBayerCLUTParam failed.nRet[0x%x]", nStatus);
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Set CLUT failed. CLUTEnable[%d], Ret[0x%x]",
               int32_t(pParam->CLUTEnable), nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "Set CLUT success! CLUTEnable[%d], CLUTScale[%d]",
           int32_t(pParam->CLUTEnable), int32_t(pParam->CLUTScale));
    return ZT_OK;
}

}  // namespace nsTessaro
