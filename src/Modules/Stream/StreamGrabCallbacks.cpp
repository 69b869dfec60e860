// Image callback registration. At most one kind is registered at a time; registrations are
// taken only while the channel is not grabbing.
#include "Modules/Stream/DeviceStream.h"
#include "Modules/Stream/StreamGrab.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

// Shared checks of every kind, made under the main lock so that a grab start sees either the
// old or the new registration, never half of one.
uint32_t CStreamGrab::CheckCallbackRegistration(ECallbackKind eKind) {
    // Tested first because the strategy query below goes through this pointer. This method takes
    // no lock itself: the caller must hold m_mainLock from here until its own stores are done, or
    // the answer could be out of date.
    if (!m_pDevStream) {
        return ZT_E_BAD_STATE;
    }
    // The strategy is asked for only on an open channel. A closed channel or a failed query counts
    // as 0, so neither one blocks a registration by itself.
    uint32_t nStrategy = 0;
    if (m_bOpened.load() && m_pDevStream->GetGrabStrategy(&nStrategy) != ZT_OK) {
        nStrategy = 0;
    }
    // Either condition is enough to refuse: a running grab, or a strategy other than 0. The
    // refusal applies to cancelling as well, since a null callback goes through the same check.
    if (m_bGrabbing.load() || nStrategy != 0) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "StreamChannel[%u], IsGrabbing[%d], GrabStrategy[%d], Ret[0x%x]", m_nStreamIndex,
               m_bGrabbing.load() ? 1 : 0, static_cast<int32_t>(nStrategy), ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    // The caller's own kind is left out of the test, so it can be replaced or cancelled in place.
    // With an Ex callback set, registering another Ex or a null Ex passes, while RGB is refused
    // until that null Ex has cleared the slot.
    const bool bOther =
        (eKind != ECallbackKind::Java && m_pCallbackJava.load() != nullptr) ||
        (eKind != ECallbackKind::Ex && m_pCallbackEx.load() != nullptr) ||
        (eKind != ECallbackKind::Ex2 && m_pCallbackEx2.load() != nullptr) ||
        (eKind != ECallbackKind::Obsolete && m_pCallbackObsolete.load() != nullptr) ||
        (eKind != ECallbackKind::RGB && m_pCallbackRGB.load() != nullptr) ||
        (eKind != ECallbackKind::BGR && m_pCallbackBGR.load() != nullptr);
    if (bOther) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "StreamChannel[%u], Other callback function has been registered, Ret[0x%x]",
               m_nStreamIndex, ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    return ZT_OK;
}

// Passing null cancels the Java callback. All kinds share m_pUser, and the check protects it: a
// null call for this kind is refused while another kind is registered, so it cannot overwrite that
// kind's user pointer.
uint32_t CStreamGrab::RegisterImageCallBackExJava(ImageCallBackExJava pCallback, void* pUser) {
    ScopedLock guard(&m_mainLock);
    const uint32_t nCheck = CheckCallbackRegistration(ECallbackKind::Java);
    if (nCheck != ZT_OK) {
        return nCheck;
    }
    m_pUser.store(pUser);
    m_pCallbackJava.store(pCallback);
    ZT_LOG(ZT_LOG_INFO, Tag(),
           pCallback != nullptr ? "StreamChannel[%u], Register Image Java CallBack Success!"
                                : "StreamChannel[%u], Cancle register Image CallBack Success!",
           m_nStreamIndex);
    return ZT_OK;
}

uint32_t CStreamGrab::RegisterImageCallBackEx(ImageCallBackEx pCallback, void* pUser) {
    ScopedLock guard(&m_mainLock);
    const uint32_t nCheck = CheckCallbackRegistration(ECallbackKind::Ex);
    if (nCheck != ZT_OK) {
        return nCheck;
    }
    // The user pointer is stored before the callback, so code that finds the new callback also
    // finds the pointer that belongs to it. Keep this order.
    m_pUser.store(pUser);
    m_pCallbackEx.store(pCallback);
    ZT_LOG(ZT_LOG_INFO, Tag(),
           pCallback != nullptr ? "StreamChannel[%u], Register Image CallBackEx Success!"
                                : "StreamChannel[%u], Cancle register Image CallBackEx Success!",
           m_nStreamIndex);
    return ZT_OK;
}

// Of the registration methods here, this one alone writes m_bAutoFree. A callback with bAutoFree
// false stores false; a null callback stores true whatever bAutoFree says.
uint32_t CStreamGrab::RegisterImageCallBackEx2(ImageCallBackEx2 pCallback, void* pUser,
                                               bool bAutoFree) {
    ScopedLock guard(&m_mainLock);
    const uint32_t nCheck = CheckCallbackRegistration(ECallbackKind::Ex2);
    if (nCheck != ZT_OK) {
        return nCheck;
    }
    m_pUser.store(pUser);
    // A cancelled registration leaves no lent-frame rule behind for the next kind.
    m_bAutoFree.store(pCallback == nullptr || bAutoFree);
    m_pCallbackEx2.store(pCallback);
    ZT_LOG(ZT_LOG_INFO, Tag(),
           pCallback != nullptr ? "StreamChannel[%u], Register Image CallBackEx2 Success!"
                                : "StreamChannel[%u], Cancle register Image CallBackEx2 Success!",
           m_nStreamIndex);
    return ZT_OK;
}

// Null clears this slot too, which is what lets another kind be registered afterwards.
uint32_t CStreamGrab::RegisterImageCallback(ImageCallBack pCallback, void* pUser) {
    ScopedLock guard(&m_mainLock);
    const uint32_t nCheck = CheckCallbackRegistration(ECallbackKind::Obsolete);
    if (nCheck != ZT_OK) {
        return nCheck;
    }
    m_pUser.store(pUser);
    m_pCallbackObsolete.store(pCallback);
    ZT_LOG(ZT_LOG_INFO, Tag(), "StreamChannel[%u], Register Image CallBack Success!",
           m_nStreamIndex);
    return ZT_OK;
}

// RGB and BGR share this body and differ in the slot written and the refusal text. The BGR
// function pointer arrives through the RGB parameter type, so the two callback types must stay
// compatible.
uint32_t CStreamGrab::RegisterColourCallback(ECallbackKind eKind, ImageCallBackForRGB pCallback,
                                             void* pUser) {
    ScopedLock guard(&m_mainLock);
    // The shared check repeats this test, but making it here first means a channel without a
    // stream reports ZT_E_BAD_STATE even when the node count below would also refuse.
    if (!m_pDevStream) {
        return ZT_E_BAD_STATE;
    }
    // Read once, so the value tested is also the value logged. A count of 1 or more refuses both
    // colour kinds, cancelling included.
    const int32_t nExternal = m_nExternalRegisterNode.load();
    if (nExternal >= 1) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               eKind == ECallbackKind::RGB ? "StreamChannel[%u], ExternalRegisterNode is [%d], not "
                                             "support RegisterImageCallBackForRGB"
                                           : "StreamChannel[%u], ExternalRegisterNode is [%d], not "
                                             "support RegisterImageCallBackForBGR",
               m_nStreamIndex, nExternal);
        return ZT_E_NOT_READY;
    }
    const uint32_t nCheck = CheckCallbackRegistration(eKind);
    if (nCheck != ZT_OK) {
        return nCheck;
    }
    m_pUser.store(pUser);
    (eKind == ECallbackKind::RGB ? m_pCallbackRGB : m_pCallbackBGR).store(pCallback);
    ZT_LOG(ZT_LOG_INFO, Tag(),
           pCallback != nullptr ? "StreamChannel[%u], Register Image CallBack Success!"
                                : "StreamChannel[%u], Cancel register Image CallBack Success!",
           m_nStreamIndex);
    return ZT_OK;
}

uint32_t CStreamGrab::RegisterImageCallBackForRGB(ImageCallBackForRGB pCallback, void* pUser) {
    return RegisterColourCallback(ECallbackKind::RGB, pCallback, pUser);
}

uint32_t CStreamGrab::RegisterImageCallBackForBGR(ImageCallBackForBGR pCallback, void* pUser) {
    return RegisterColourCallback(ECallbackKind::BGR, pCallback, pUser);
}

}  // namespace nsTessaro
