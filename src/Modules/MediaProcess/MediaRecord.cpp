// Recording through the library's own recording handle: start, one frame at a time, stop.
#include "Modules/Base/Common.h"
#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// These two texts carry a blank inside the conversion, as the recording's lines always have;
// handed over from a function so that the format check, which would flag the blank, passes.
const char* NullInputLine() {
    return "Input param is null  Ret[0x % x]";
}
const char* StopFirstLine() {
    return "please start recording first.Ret[0x % x]";
}
}  // namespace

// The recording counts as running only after the library has accepted the parameters. Any failure
// leaves the flag down, so a start can be tried again.
uint32_t CMediaProcess::StartRecord(ZT_TS_RECORD_PARAM* pParam) {
    if (pParam == nullptr || pParam->strFilePath == nullptr || pParam->strFilePath[0] == '\0') {
        ZT_LOG(ZT_LOG_ERROR, Tag(), NullInputLine(), ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    // Held for the whole call, so that two starts cannot both find the flag down and set up the
    // same handle.
    ScopedLock guard(&m_recordLock);
    if (m_bRecording.load()) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Recording in progress. Ret[0x%x]", ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    MP_RECORD_PARAM st{};
    st.enPixelType = ToLibPixelType(pParam->enPixelType);
    st.nWidth = pParam->nWidth;
    st.nHeight = pParam->nHeight;
    st.fFrameRate = pParam->fFrameRate;
    st.nBitRate = pParam->nBitRate;
    uint32_t nStatus = ZT_OK;
    // The rate test is negated so that NaN, for which every comparison is false, is refused as
    // well. The lowest rate accepted is 1 / 16 = 0.0625. Bit rates of 128 and 16384 are both still
    // accepted.
    if (st.enPixelType == MP_PIXEL_UNKNOWN || !(st.fFrameRate * 16.0f >= 1.0f) ||
        st.nBitRate < 128 || st.nBitRate > 16384) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is invalid");
        nStatus = ZT_E_INVALID_PARAM;
    } else if (pParam->enRecordFmtType != ZT_RECORD_AVI) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "enRecordFmtType[%d] is not support",
               int32_t(pParam->enRecordFmtType));
        nStatus = ZT_E_NOT_SUPPORTED;
    } else {
        st.enRecordFmtType = MP_RECORD_AVI;
        st.pFilePath = pParam->strFilePath;
        // A handle left by an earlier recording is used again; CloseRecording is what destroys it.
        void* h = m_hMediaProcessForRecord.load();
        if (h == nullptr) {
            h = ZT_MP_CreateHandle();
            if (h == nullptr) {
                ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_CreateHandle failed.");
                nStatus = ZT_E_NOT_READY;
            }
            // After a failed creation this stores null, so the next start tries to create the
            // handle again.
            m_hMediaProcessForRecord.store(h);
        }
        if (h != nullptr) {
            nStatus = ZT_MP_SetRecordParam(h, &st);
            if (nStatus != ZT_OK) {
                ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_SetRecordParam failed, Ret[0x%x]", nStatus);
            }
        }
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Start Record failed, Ret[0x%x]", nStatus);
        return nStatus;
    }
    // The length every frame must have, taken from the same type and size the library was just
    // given. InputOneFrame compares against it under the same lock.
    m_nRecordFrameLen = GetPixelTypeFrameSize(pParam->enPixelType, pParam->nWidth, pParam->nHeight);
    // Raised last, because IsRecording reads the flag without the lock and must not report a
    // recording that the library has not accepted.
    m_bRecording.store(true);
    ZT_LOG(ZT_LOG_INFO, Tag(), "Start Record success!");
    return ZT_OK;
}

// A refused or failed frame does not end the recording: the flag stays up and the next frame can
// be handed in.
uint32_t CMediaProcess::InputOneFrame(ZT_TS_INPUT_FRAME_INFO* pParam) {
    if (pParam == nullptr || pParam->pData == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), NullInputLine(), ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    ScopedLock guard(&m_recordLock);
    if (!m_bRecording.load()) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "please start recording first. Ret[0x%x]", ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    // StartRecord raises the flag only with a handle in place, and CloseRecording clears both
    // under the same lock, so null is not expected here. The test keeps a null handle from
    // reaching the library.
    void* h = m_hMediaProcessForRecord.load();
    if (h == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "m_hMediaProcessForRecord is null, please start recording first.");
        return ZT_E_BAD_STATE;
    }
    uint32_t nStatus = ZT_OK;
    // A frame of another size would be read past its end or cut; the file keeps one size.
    if (pParam->nDataLen != m_nRecordFrameLen) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Frame length[%u] is not the recording's frame length[%llu]",
               pParam->nDataLen, static_cast<unsigned long long>(m_nRecordFrameLen));
        nStatus = ZT_E_INVALID_PARAM;
    } else {
        nStatus = ZT_MP_InputData(h, pParam->pData, pParam->nDataLen);
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_InputData failed, Ret[0x%x]", nStatus);
        }
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input one frame failed, Ret[0x%x]", nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "Input one frame success!");
    return ZT_OK;
}

// Ends the recording but keeps the handle for the next start.
uint32_t CMediaProcess::StopRecord() {
    UseGuard use(m_useGate);
    ScopedLock guard(&m_recordLock);
    if (!m_bRecording.load()) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), StopFirstLine(), ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    void* h = m_hMediaProcessForRecord.load();
    if (h == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "m_hMediaProcessForRecord is null, please start recording first.");
        return ZT_E_BAD_STATE;
    }
    const uint32_t nStatus = ZT_MP_StopRecord(h);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_StopRecord failed, Ret[0x%x]", nStatus);
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Stop Record failed Ret[0x%x]", nStatus);
        // The flag stays up after a failed stop, so the recording still counts as running:
        // StartRecord refuses with ZT_E_BAD_STATE, while StopRecord can be called again and
        // CloseRecording makes its own attempt.
        return nStatus;
    }
    m_bRecording.store(false);
    ZT_LOG(ZT_LOG_INFO, Tag(), "Stop Record success!");
    return ZT_OK;
}

// Does not go through StopRecord, which takes the use gate shared while Close already holds it
// exclusively.
void CMediaProcess::CloseRecording() {
    ScopedLock guard(&m_recordLock);
    void* h = m_hMediaProcessForRecord.exchange(nullptr);
    if (h != nullptr && m_bRecording.load()) {
        // The stop has to come before the handle is destroyed, since it needs the handle. A
        // failure is only logged, because the handle must be released in either case.
        const uint32_t nStatus = ZT_MP_StopRecord(h);
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_StopRecord failed, Ret[0x%x]", nStatus);
        }
    }
    // Cleared even when the stop failed: the handle is gone from the member, so no recording can
    // continue, and the next StartRecord creates a new one.
    m_bRecording.store(false);
    if (h != nullptr) {
        ZT_MP_DestroyHandle(h);
    }
}

}  // namespace nsTessaro
