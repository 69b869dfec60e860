// Live display of one channel: the window, the display copy the receive thread leaves, the
// display thread that shows the latest copy, and the polling path that takes copies while a
// window is set.
#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/Stream/StreamGrab.h"
#include "Modules/Stream/StreamOwner.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
constexpr uint32_t kNoWindowMs = 50;
constexpr uint32_t kDisplayWaitMs = 100;  // a stop is noticed within this
constexpr uint32_t kAfterShowMs = 10;     // the display never holds acquisition up
constexpr uint32_t kRefusalPauseMs = 10;
}  // namespace

// Stores the window and, if a grab is already running, starts the threads that feed and draw it.
// The window lock is released before the main lock is taken, so the two are never held together
// here.
uint32_t CStreamGrab::Display(void* hWnd) {
    if (m_pDevice != nullptr && m_pDevice->IsCreatedByGenTL()) {
        return ZT_E_NOT_SUPPORTED;
    }
    {
        // Close clears the window after the open flag, under this lock: no window outlives it.
        ScopedLock window(&m_windowLock);
        if (!m_bOpened.load()) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], IsOpen[%d], Ret[0x%x]", m_nStreamIndex,
                   0, ZT_E_BAD_STATE);
            return ZT_E_BAD_STATE;
        }
        // Null is accepted and clears the window; the part below that starts threads is then
        // skipped.
        m_hWnd.store(hWnd);
    }
    if (hWnd != nullptr) {
        ScopedLock guard(&m_mainLock);
        // Without a running grab the window is only stored. During a stop no thread is started
        // either.
        if (m_bGrabbing.load() && !m_bStopping.load()) {
            // The receive thread comes first because it supplies the copies the display thread
            // shows. One that already runs is kept.
            uint32_t nStatus = m_hRecvThread == nullptr ? StartRecvThread() : ZT_OK;
            if (nStatus == ZT_OK) {
                nStatus = StartDisplayThread();
            }
            if (nStatus != ZT_OK) {
                ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], Start grabbing failed! Ret[0x%x]",
                       m_nStreamIndex, ZT_E_NO_RESOURCE);
                return ZT_E_NO_RESOURCE;
            }
        }
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "StreamChannel[%u], Set Display window success!", m_nStreamIndex);
    return ZT_OK;
}

// Safe to repeat: with no window, or with the thread already present, it succeeds without doing
// anything. The window must therefore be stored before this call.
uint32_t CStreamGrab::StartDisplayThread() {
    if (!HasWindow() || m_hDisplayThread != nullptr) {
        return ZT_OK;
    }
    // Set before the thread exists, so a frame arriving before its loop starts is still copied for
    // it.
    m_bDisplayIdle.store(true);
    m_hDisplayThread = ZT_CreateThread(nullptr, &CStreamGrab::DisplayThread, this);
    if (m_hDisplayThread == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], Start DisplayThread failed! Ret[0x%x]",
               m_nStreamIndex, ZT_E_NO_RESOURCE);
        return ZT_E_NO_RESOURCE;
    }
    return ZT_OK;
}

// Hands the thread handle to the caller, who must then wait for and close it. Clearing the member
// lets StartDisplayThread create a new thread later.
ZT_HANDLE CStreamGrab::DetachDisplayThread() {
    ZT_HANDLE hThread = m_hDisplayThread;
    m_hDisplayThread = nullptr;
    return hThread;
}

// The thread receives the object as a plain pointer, so the object must outlive it.
uint32_t CStreamGrab::DisplayThread(void* pArg) {
    CStreamGrab* pGrab = static_cast<CStreamGrab*>(pArg);
    ZT_LOG(ZT_LOG_INFO, pGrab->Tag(),
           "StreamChannel[%u], Tessaro Display Thread Start, ThreadId[%lu]", pGrab->m_nStreamIndex,
           static_cast<unsigned long>(ZT_GetCurrentThreadId()));
    pGrab->DisplayProcess();
    ZT_LOG(ZT_LOG_INFO, pGrab->Tag(),
           "StreamChannel[%u], Tessaro Display Thread End, ThreadId[%lu]", pGrab->m_nStreamIndex,
           static_cast<unsigned long>(ZT_GetCurrentThreadId()));
    return 0;
}

void CStreamGrab::DisplayProcess() {
    while (m_bThreadRunning.load()) {
        if (!HasWindow() || m_hDisplayEvent == nullptr) {
            ZT_Sleep(kNoWindowMs);
            continue;
        }
        m_bDisplayIdle.store(true);
        // The idle flag is up during this wait, which lets the receive side leave a copy. A
        // timeout only goes back to test m_bThreadRunning.
        if (ZT_WaitForSingleObject(m_hDisplayEvent, kDisplayWaitMs) != ZT_WAIT_OBJECT_0) {
            continue;
        }
        // From here until the pause at the end of the pass, new frames are not copied unless
        // someone polls through GetDisplayCopy.
        m_bDisplayIdle.store(false);
        ZT_TS_FRAME_INFO stInfo{};
        {
            // Info and bytes are taken under one lock, so they belong to the same frame. Drawing
            // then uses the private buffer, leaving the receive side free to overwrite the source
            // meanwhile.
            ScopedLock data(&m_displayDataLock);
            if (!m_displayThreadBuffer.Grow(m_stDisplayInfo.nFrameLen)) {
                ZT_LOG(ZT_LOG_ERROR, Tag(),
                       "StreamChannel[%u], Malloc display buf failed, Need[%u]", m_nStreamIndex,
                       m_stDisplayInfo.nFrameLen);
                break;
            }
            stInfo = m_stDisplayInfo;
            if (m_displaySource.pData) {
                std::memcpy(m_displayThreadBuffer.pData.get(), m_displaySource.pData.get(),
                            stInfo.nFrameLen);
            }
        }
        {
            // Held while drawing, so Display cannot swap the window halfway; such a call waits for
            // the draw to finish. The handle is read again because it may have been cleared since
            // the top of the loop.
            ScopedLock window(&m_windowLock);
            void* hWnd = m_hWnd.load();
            if (hWnd != nullptr) {
                ZT_TS_DISPLAY_FRAME_INFO_EX stShow{};
                stShow.nWidth = stInfo.nWidthEx;
                stShow.nHeight = stInfo.nHeightEx;
                stShow.enPixelType = stInfo.enPixelType;
                stShow.pData = m_displayThreadBuffer.pData.get();
                stShow.nDataLen = stInfo.nFrameLen;
                stShow.enRenderMode = 0;
                // A frame the renderer refuses is skipped; a window it cannot draw into any
                // more (the caller destroyed it) ends this display, not the grab.
                const uint32_t nStatus = m_render.DisplayOneFrameEx(hWnd, &stShow);
                if (nStatus == ZT_E_UNKNOWN) {
                    m_hWnd.store(nullptr);
                    ZT_LOG(ZT_LOG_ERROR, Tag(),
                           "StreamChannel[%u], Display window[0x%lx] cannot be drawn, display "
                           "stopped! Ret[0x%x]",
                           m_nStreamIndex,
                           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hWnd)), nStatus);
                }
            }
        }
        // The pause comes while the thread still counts as busy, which limits the display to about
        // 100 frames a second.
        ZT_Sleep(kAfterShowMs);
        m_bDisplayIdle.store(true);
    }
}

uint32_t CStreamGrab::CopyDataWhenSetDisplay(const uint8_t* pData, const ZT_TS_FRAME_INFO* pInfo) {
    // A copy is made if either side wants it. GetDisplayCopy raises m_bDisplayConsumer on its
    // first wait, and from then on a busy display no longer suppresses copies.
    if (!m_bDisplayConsumer.load() && !m_bDisplayIdle.load()) {
        return ZT_OK;  // the display thread is busy and nobody polls
    }
    {
        ScopedLock data(&m_displayDataLock);
        if (!m_displaySource.Grow(pInfo->nFrameLen)) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], Remalloc recv buf failed, Need[%u]",
                   m_nStreamIndex, pInfo->nFrameLen);
            return ZT_E_NO_RESOURCE;
        }
        std::memcpy(m_displaySource.pData.get(), pData, pInfo->nFrameLen);
        std::memcpy(&m_stDisplayInfo, pInfo, sizeof(m_stDisplayInfo));
        // Raised under the data lock, so a reader holding that lock sees a flag that matches the
        // bytes. There is one slot: a newer frame replaces an unread one.
        m_nDisplayFrameReady.store(1);
    }
    // The events are set after the lock is released, so a woken thread does not run straight into
    // it.
    if (m_hGetFrameEvent != nullptr) {
        ZT_SetEvent(m_hGetFrameEvent);
    }
    if (m_hDisplayEvent != nullptr) {
        ZT_SetEvent(m_hDisplayEvent);
    }
    return ZT_OK;
}

uint32_t CStreamGrab::GetDisplayCopy(uint8_t* pData, uint32_t nDataSize,
                                     ZT_TS_FRAME_INFO* pFrameInfo, uint32_t nTimeoutMs) {
    if (!m_bOpened.load() || !m_bGrabbing.load()) {
        ZT_Sleep(kRefusalPauseMs);
        return ZT_E_BAD_STATE;
    }
    if (m_hGetFrameEvent == nullptr) {
        ZT_Sleep(kRefusalPauseMs);
        return ZT_E_NOT_READY;
    }
    // Raised before waiting; otherwise a busy display could keep the awaited frame from being
    // copied at all.
    m_bDisplayConsumer.store(true);
    // If a copy is already there, its event may still be set and is reset, so that a later call
    // does not wake for a frame already taken. The result of the wait is not needed: the flag test
    // under the lock decides, and a timeout ends as ZT_E_NO_DATA.
    if (m_nDisplayFrameReady.load() != 0) {
        ZT_ResetEvent(m_hGetFrameEvent);
    } else {
        ZT_WaitForSingleObject(m_hGetFrameEvent, nTimeoutMs);
    }
    // Tested again because the grab may have ended during the wait.
    if (!m_bGrabbing.load() || m_bFastQuit.load()) {
        return ZT_E_NO_DATA;
    }
    ScopedLock data(&m_displayDataLock);
    // Another poller may have taken the copy between the wake and this lock.
    if (m_nDisplayFrameReady.load() == 0) {
        return ZT_E_NO_DATA;
    }
    // The info is filled in before the size test, so a caller with 1,000,000 bytes for a
    // 1,228,800-byte frame learns the length it needs. The ready flag stays up in that case, and a
    // retry can still fetch a copy.
    std::memcpy(pFrameInfo, &m_stDisplayInfo, sizeof(*pFrameInfo));
    if (nDataSize < pFrameInfo->nFrameLen) {
        return ZT_E_BUFFER_TOO_SMALL;
    }
    std::memcpy(pData, m_displaySource.pData.get(), pFrameInfo->nFrameLen);
    // Lowered only after the full copy, so each copy goes to one poller. The display thread does
    // not read this flag and can still show the same frame.
    m_nDisplayFrameReady.store(0);
    return ZT_OK;
}

}  // namespace nsTessaro
