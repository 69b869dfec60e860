/*
 * Carries a stream channel through its life: Init or AttachStream supplies the transport stream,
 * Open hands it the device handle, Close stops grabbing and DeInit takes everything down. State
 * changes happen under m_mainLock, but thread handles are only taken out under it and joined after
 * its release. A receive thread stopped from inside its own callback cannot be joined there; its
 * handle waits until ReapStaleThreads collects it at the next Open or at teardown.
 */
#include "Modules/Stream/StreamGrab.h"

#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/Base/CommonParameters.h"
#include "Modules/Base/HandleFactory.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/Stream/DeviceStream.h"
#include "Modules/Stream/DeviceStreamFactory.h"
#include "Modules/Stream/ExceptionDispatch.h"
#include "Modules/Stream/GenTLStream.h"
#include "Modules/Stream/StreamOwner.h"
#include "Tessaro/ZtDeviceInfo.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

// No transport stream exists yet after construction, and Open refuses until Init or AttachStream
// has supplied one.
CStreamGrab::CStreamGrab(IStreamOwner* pDevice, uint32_t nStreamIndex)
    : m_pDevice(pDevice), m_nStreamIndex(nStreamIndex) {
    GetStreamHandleFactory()->RegisterHandleObj(this);  // a failure leaves no stream handle
}

CStreamGrab::~CStreamGrab() {
    // The owning device is being destroyed around this object: its operations are no longer
    // callable, so the teardown here touches only the stream.
    m_pDevice = nullptr;
    // With m_pDevice null, DeInit skips the step that clears the stream pointer in the device's
    // CGenICam; a DeInit called while the owner is still usable does perform it.
    DeInit();
    GetStreamHandleFactory()->UnregisterHandleObj(this);
}

uint32_t CStreamGrab::Init() {
    if (m_pDevice == nullptr) {
        return ZT_E_BAD_STATE;
    }
    m_strLogTag = m_pDevice->GetDevID();
    m_mediaProcess.Init(m_strLogTag);
    m_render.Init(m_strLogTag);
    {
        ScopedLock guard(&m_mainLock);
        // A repeated Init, or one after AttachStream, keeps the stream already there and succeeds.
        if (m_pDevStream) {
            return ZT_OK;
        }
    }
    const uint32_t nType = m_pDevice->GetTLayerType();
    // A device of the GigE or USB3 layer can still stream through a producer. The flag then wins
    // over the layer type: it passes the check below, and the producer branch is taken instead of
    // the USB3 one.
    const bool bProducer = m_pDevice->UsesProducerStream() || IsGenTLTLayerType(nType);
    if (nType != ZT_TLAYER_GIGE && nType != ZT_TLAYER_USB3 && !bProducer) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Transport layer type[0x%x] not support!", nType);
        return ZT_E_NOT_SUPPORTED;
    }
    DeviceStreamArgs stArgs;
    stArgs.nTLayerType = nType;
    stArgs.strLogTag = m_strLogTag;
    stArgs.nChannel = m_nStreamIndex;
    stArgs.nProducerIndex = static_cast<int32_t>(m_pDevice->GetCtiIndex());
    stArgs.bProducer = bProducer;
    std::unique_ptr<IDeviceStream> pStream = CreateDeviceStream(stArgs);
    if (!pStream) {
        return ZT_E_NO_RESOURCE;
    }
    CGenICam* pGenICam = m_pDevice->GetGenICam();
    if (bProducer) {
        // The cast is unchecked and relies on CreateDeviceStream returning a CGenTLStream whenever
        // bProducer is set.
        static_cast<CGenTLStream*>(pStream.get())->SetGenICam(pGenICam);
    } else if (nType == ZT_TLAYER_USB3 && pGenICam != nullptr) {
        pGenICam->SetDeviceStream(pStream.get());  // told of Width and ExposureTime changes
    }
    {
        // Published only after its links are set, so other threads do not find a half-prepared
        // stream.
        ScopedLock guard(&m_mainLock);
        m_pDevStream = std::move(pStream);
    }
    CreateThreadEvents();  // a failure is logged there; the frame path copes without events
    return ZT_OK;
}

// Skips the layer type check of Init and keeps a log tag that is already set. The reset deletes
// the stream held before, so pStream must not be that same object.
void CStreamGrab::AttachStream(IDeviceStream* pStream) {
    if (m_pDevice != nullptr && m_strLogTag.empty()) {
        m_strLogTag = m_pDevice->GetDevID();
    }
    m_mediaProcess.Init(m_strLogTag);
    m_render.Init(m_strLogTag);
    {
        ScopedLock guard(&m_mainLock);
        m_pDevStream.reset(pStream);
    }
    CreateThreadEvents();
}

void CStreamGrab::DeInit() {
    // A thread cannot join itself. In this case DetachRecvThread(true) yields null for it, and the
    // reaping below merely closes its handle.
    if (OnOwnRecvThread()) {
        ZT_LOG(ZT_LOG_WARNING, Tag(),
               "StreamChannel[%u], Destroyed in image callback, the receive thread ends after it",
               m_nStreamIndex);
        MarkRecvOwnerGone();
    }
    ZT_HANDLE hThread = nullptr;
    ZT_HANDLE hDisplayThread = nullptr;
    {
        ScopedLock guard(&m_mainLock);
        hThread = DetachRecvThread(true);
        hDisplayThread = DetachDisplayThread();
    }
    // Both joins come before the buffers further down are released, because the threads work in
    // those buffers.
    JoinAndClose(hThread);
    JoinAndClose(hDisplayThread);
    Close();
    ReapStaleThreads(true);
    CloseThreadEvents();
    m_mediaProcess.Close();
    m_render.DeInit();
    m_callbackDecode = GrowBuffer{};
    m_callbackColour = GrowBuffer{};
    {
        ScopedLock guard(&m_ispLock);
        DestroyISPHandleLocked();
        m_ispDecode = GrowBuffer{};
    }
    {
        ScopedLock data(&m_displayDataLock);
        m_displaySource = GrowBuffer{};
    }
    m_displayThreadBuffer = GrowBuffer{};
    if (m_pDevice != nullptr) {
        CGenICam* pGenICam = m_pDevice->GetGenICam();
        if (pGenICam != nullptr) {
            // Must precede the reset of m_pDevStream, or CGenICam would keep a pointer to a
            // deleted stream.
            pGenICam->SetDeviceStream(nullptr);
        }
    }
    ScopedLock guard(&m_mainLock);
    m_pDevStream.reset();
}

// Events that exist are kept. If either creation fails both are closed, so the engine ends up with
// two events or none. CloseThreadEvents takes m_mainLock again while it is held here, so this lock
// has to admit its own holder a second time.
uint32_t CStreamGrab::CreateThreadEvents() {
    ScopedLock guard(&m_mainLock);
    if (m_hGetFrameEvent == nullptr) {
        m_hGetFrameEvent = ZT_CreateEvent(0, 0);
        if (m_hGetFrameEvent == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, Tag(),
                   "StreamChannel[%u], ZT_CreateEvent GetFrameEvent failed, nRet[0x%x]",
                   m_nStreamIndex, ZT_E_NO_RESOURCE);
            CloseThreadEvents();
            return ZT_E_NO_RESOURCE;
        }
    }
    if (m_hDisplayEvent == nullptr) {
        m_hDisplayEvent = ZT_CreateEvent(0, 0);
        if (m_hDisplayEvent == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, Tag(),
                   "StreamChannel[%u], ZT_CreateEvent DisplayEvent failed, nRet[0x%x]",
                   m_nStreamIndex, ZT_E_NO_RESOURCE);
            CloseThreadEvents();
            return ZT_E_NO_RESOURCE;
        }
    }
    return ZT_OK;
}

void CStreamGrab::CloseThreadEvents() {
    ScopedLock guard(&m_mainLock);
    if (m_hGetFrameEvent != nullptr) {
        ZT_CloseHandle(m_hGetFrameEvent);
        m_hGetFrameEvent = nullptr;
    }
    if (m_hDisplayEvent != nullptr) {
        ZT_CloseHandle(m_hDisplayEvent);
        m_hDisplayEvent = nullptr;
    }
}

void CStreamGrab::SetFastQuit(bool bOn) {
    // Stored before the event is signalled, so a thread woken by the event finds the new value.
    m_bFastQuit.store(bOn);
    {
        ScopedLock guard(&m_mainLock);
        if (m_hGetFrameEvent != nullptr) {
            if (bOn) {
                ZT_SetEvent(m_hGetFrameEvent);
            } else {
                ZT_ResetEvent(m_hGetFrameEvent);
            }
        }
    }
    IDeviceStream* pStream = m_pDevStream.get();
    if (pStream != nullptr) {
        pStream->SetFastQuit(bOn ? 1 : 0);
    }
}

uint32_t CStreamGrab::Open() {
    // Comes before the lock is taken, since reaping may join a thread whose callback needs that
    // lock.
    ReapStaleThreads();  // a receive thread left by a stop made from inside a callback
    ScopedLock guard(&m_mainLock);
    if (m_bOpened.load() || m_bClosing.load() || !m_pDevStream) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Stream channel[%u] open failed! IsOpened[%d], pDevStream[%p]",
               m_nStreamIndex, m_bOpened.load() ? 1 : 0, static_cast<void*>(m_pDevStream.get()));
        return ZT_E_BAD_STATE;
    }
    void* hDevice = m_pDevice != nullptr ? m_pDevice->GetDevHandle() : nullptr;
    const uint32_t nStatus = m_pDevStream->SetDevHandle(hDevice);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Stream channel[%u], Device stream open failed, Ret[0x%x]",
               m_nStreamIndex, nStatus);
        return nStatus;
    }
    m_pDevStream->ClearDeviceLost();  // a new connection
    m_bOpened.store(true);
    const int32_t nNodeNum = CCommonParameters::GetInstance().GetCommonParams().nImageNodeNum;
    // Zero leaves the stream's own node count alone. A setting of 1 is passed as (1, true) and 5
    // as (5, false). The result is not checked, so Open succeeds even if the stream refuses the
    // count.
    if (nNodeNum != 0) {
        const uint32_t nCount = static_cast<uint32_t>(nNodeNum);
        m_pDevStream->SetImageNodeNum(nCount, nCount == 1);
    }
    m_nExternalRegisterNode.store(0);
    ZT_LOG(ZT_LOG_INFO, Tag(), "Stream channel[%u] opened", m_nStreamIndex);
    return ZT_OK;
}

void CStreamGrab::Close() {
    {
        ScopedLock guard(&m_mainLock);
        if (!m_bOpened.load() || m_bClosing.load()) {
            return;
        }
        // The lock is released during the stop below. Until the flag is cleared at the end, Open
        // is refused and a second Close returns at once without waiting for this one.
        m_bClosing.store(true);
        m_bOpened.store(false);
    }
    {
        // The display thread renders under this lock, so taking it waits for a render call in
        // progress before the window is dropped.
        ScopedLock window(&m_windowLock);
        m_hWnd.store(nullptr);
    }
    // Not under the main lock: the stop joins the receive thread, whose callback may need it.
    if (StopGrabbing(true) != ZT_OK && !OnOwnRecvThread()) {
        // A stop running on another thread finishes before the stream closes.
        while (m_bStopping.load()) {
            // Polled without the main lock, so the other stop can go on. The receive thread itself
            // skips this wait: the other stop may be joining it, and each would then wait for the
            // other.
            ZT_Sleep(1);
        }
    }
    std::shared_ptr<CExceptionDispatch> pOld;
    {
        ScopedLock guard(&m_mainLock);
        if (m_pDevStream) {
            m_pDevStream->Close();
        }
        {
            ScopedLock dispatch(&m_dispatchLock);
            pOld.swap(m_pExceptionDispatch);
        }
        m_nExternalRegisterNode.store(0);
        m_mediaProcess.DestroyAlgorithmHandle();
        m_bClosing.store(false);
        ZT_LOG(ZT_LOG_INFO, Tag(), "Stream channel[%u] closed", m_nStreamIndex);
    }
    // The last reference ends the dispatcher's send thread: outside the main lock.
    pOld.reset();
}

// These are separate loads, not one snapshot, so a registration made meanwhile may be seen or
// missed.
bool CStreamGrab::AnyImageCallback() const {
    return m_pCallbackJava.load() != nullptr || m_pCallbackEx.load() != nullptr ||
           m_pCallbackEx2.load() != nullptr || m_pCallbackObsolete.load() != nullptr ||
           m_pCallbackRGB.load() != nullptr || m_pCallbackBGR.load() != nullptr;
}

void CStreamGrab::GrowBuffer::Free::operator()(uint8_t* p) const {
    // Memory from ZT_Aligned_Malloc has to go back through its own release call, not through
    // delete.
    ZT_Aligned_Free(p);
}

// Contents do not survive growth. With a capacity of 1000, a need of 800 keeps the block, while
// 1200 frees it first and then allocates, so old and new never exist together. On failure the
// buffer is empty with capacity 0. A need of 0 still yields a non-null pointer, from a one-byte
// block.
bool CStreamGrab::GrowBuffer::Grow(uint64_t nNeeded) {
    if (pData && nCapacity >= nNeeded) {
        return true;
    }
    pData.reset();
    nCapacity = 0;
    pData.reset(static_cast<uint8_t*>(ZT_Aligned_Malloc(nNeeded > 0 ? nNeeded : 1, 32)));
    if (!pData) {
        return false;
    }
    nCapacity = nNeeded;
    return true;
}

// The copied shared_ptr keeps the dispatcher alive for the caller even if Close swaps the member
// out meanwhile.
std::shared_ptr<CExceptionDispatch> CStreamGrab::GetDispatch() {
    ScopedLock guard(&m_dispatchLock);
    return m_pExceptionDispatch;
}

// Accepts null, which is what the detach functions return when there is nothing to join. It must
// not get the calling thread's own handle, as that wait would never end.
void CStreamGrab::JoinAndClose(ZT_HANDLE hThread) {
    if (hThread != nullptr) {
        ZT_WaitForInfinite(hThread);
        ZT_CloseHandle(hThread);
    }
}

void CStreamGrab::ReapStaleThreads(bool bTeardown) {
    std::vector<RecvThreadHandle> vecThreads;
    {
        ScopedLock guard(&m_mainLock);
        // Swapping the list out lets the joins below run without the lock.
        vecThreads.swap(m_vecStaleThreads);
        // A receive thread whose loop was ended from inside its callback, with no grab since.
        if (m_hRecvThread != nullptr && (bTeardown || !m_bThreadRunning.load())) {
            vecThreads.push_back({m_hRecvThread, m_nRecvThreadGeneration});
            m_hRecvThread = nullptr;
        }
    }
    std::vector<RecvThreadHandle> vecKeep;
    for (const RecvThreadHandle& stThread : vecThreads) {
        // Any thread but the caller is joined. The caller's own handle is closed at teardown and
        // otherwise kept for a later call.
        if (!IsRecvThreadOf(stThread.nGeneration)) {
            JoinAndClose(stThread.hThread);
        } else if (bTeardown) {
            ZT_CloseHandle(stThread.hThread);  // the caller: it ends once its callback returns
        } else {
            vecKeep.push_back(stThread);
        }
    }
    if (vecKeep.empty()) {
        return;
    }
    ScopedLock guard(&m_mainLock);
    for (const RecvThreadHandle& stThread : vecKeep) {
        // A new start may have run while the lock was free. A kept thread of generation 3 returns
        // to the slot only if that is empty and the current generation is still 3; if it is now 4,
        // the handle goes to the stale list.
        if (m_hRecvThread == nullptr && stThread.nGeneration == m_nRecvGeneration.load()) {
            m_hRecvThread = stThread.hThread;
            m_nRecvThreadGeneration = stThread.nGeneration;
        } else {
            m_vecStaleThreads.push_back(stThread);
        }
    }
}

}  // namespace nsTessaro
