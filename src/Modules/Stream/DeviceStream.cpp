/*
 * Carries a transport's exception records to the dispatcher kept for the stream. A record enters
 * through the static trampoline, which recovers the stream from the user value, and is pushed with
 * the kept serial number and channel. Keeping, dropping and forwarding share one lock.
 */
#include "Modules/Stream/DeviceStream.h"

#include <utility>

#include "Modules/Stream/ExceptionDispatch.h"
#include "Modules/Stream/FrameInfoConvert.h"

namespace nsTessaro {

void IDeviceStream::ExceptionTrampoline(uint32_t* pRecord, void* pUser) {
    auto* pStream = static_cast<IDeviceStream*>(pUser);
    if (pStream == nullptr || pRecord == nullptr) {
        return;
    }
    pStream->ForwardException(*pRecord);
}

void IDeviceStream::KeepExceptionTarget(std::shared_ptr<CExceptionDispatch> pDispatch,
                                        const std::string& strSerialNumber, uint32_t nChannel) {
    ScopedLock guard(&m_exceptionLock);
    m_pExceptionDispatch = std::move(pDispatch);
    m_strExceptionSerial = strSerialNumber;
    m_nExceptionChannel = nChannel;
}

void IDeviceStream::DropExceptionTarget() {
    std::shared_ptr<CExceptionDispatch> pOld;
    {
        ScopedLock guard(&m_exceptionLock);
        // The swap leaves the member null, so ForwardException discards a later record.
        pOld.swap(m_pExceptionDispatch);
    }
    // The last reference may end the dispatcher's thread: done outside the lock.
}

void IDeviceStream::ForwardException(uint32_t nCode) {
    // Held through Push, so the dispatcher cannot be dropped midway.
    ScopedLock guard(&m_exceptionLock);
    if (!m_pExceptionDispatch) {
        return;
    }
    ZT_TS_STREAM_EXCEPTION_INFO stInfo;
    MakeStreamExceptionInfo(&stInfo, m_strExceptionSerial.c_str(), m_nExceptionChannel, nCode);
    m_pExceptionDispatch->Push(stInfo);
}

}  // namespace nsTessaro
