// Grabbing engine of one stream channel. Its address is the stream handle: the constructor
// registers it in the stream-handle registry, the destructor removes it; its device owns it.
// Open/close and start/stop are serialised by the main lock; the frame calls and the receive
// thread read the shared state flags, which are atomic, without it. No thread join ever happens
// with the main lock held, so a callback may call back into the engine.
// Display: the window lock guards the window and each render call of the display thread; the
// display data lock guards the display copy (receive thread, display thread, polling callers),
// held only while copying. None of the three is taken with another of them held.
// The ISP lock guards the image-signal-processing state alone; lock order: main lock, ISP
// lock, the media process's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Modules/Base/AddressQuarantine.h"
#include "Modules/LoadLibrary/ISPRecords.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "Modules/Render/ZtRender.h"
#include "Modules/Stream/DeviceKeyParams.h"
#include "Tessaro/ZtFrameInfo.h"
#include "Tessaro/ZtStreamCallbacks.h"
#include "platform/ZtMutex.h"
#include "platform/ZtOs.h"

typedef struct _ZT_TS_NET_DETECT_INFO_ ZT_TS_NET_DETECT_INFO;

namespace nsTessaro {

class IStreamOwner;
class IDeviceStream;
class CExceptionDispatch;

class CStreamGrab {
  public:
    CStreamGrab(IStreamOwner* pDevice, uint32_t nStreamIndex);
    virtual ~CStreamGrab();
    CStreamGrab(const CStreamGrab&) = delete;
    CStreamGrab& operator=(const CStreamGrab&) = delete;

    // A stream handle is this address: freed memory is held back like that of devices.
    static void* operator new(std::size_t nSize) { return QuarantineAlloc(nSize); }
    static void operator delete(void* pBlock, std::size_t nSize) { QuarantineFree(pBlock, nSize); }

    // Creates the transport stream by the device's layer type.
    uint32_t Init();
    // Gives the engine its transport stream (ownership passes); replaces an earlier one.
    void AttachStream(IDeviceStream* pStream);
    void DeInit();

    uint32_t Open();
    void Close();
    // bAcquisition: also run the camera's AcquisitionStart / AcquisitionStop.
    uint32_t StartGrabbing(bool bAcquisitionStart);
    uint32_t StopGrabbing(bool bAcquisitionStop);

    // ---- callbacks (receive thread) ----
    uint32_t RegisterImageCallBackEx(ImageCallBackEx pCallback, void* pUser);
    uint32_t RegisterImageCallBackEx2(ImageCallBackEx2 pCallback, void* pUser, bool bAutoFree);
    uint32_t RegisterImageCallBackExJava(ImageCallBackExJava pCallback, void* pUser);
    uint32_t RegisterImageCallback(ImageCallBack pCallback, void* pUser);
    uint32_t RegisterImageCallBackForRGB(ImageCallBackForRGB pCallback, void* pUser);
    uint32_t RegisterImageCallBackForBGR(ImageCallBackForBGR pCallback, void* pUser);
    uint32_t RegisterStreamExceptionCallBack(StreamExceptionCallBack pCallback, void* pUser);

    // ---- frame retrieval ----
    uint32_t GetImageBuffer(ZT_TS_FRAME_OUT* pFrame, uint32_t nTimeoutMs);
    uint32_t FreeImageBuffer(ZT_TS_FRAME_OUT* pFrame);
    // nTimeoutMs 0xFFFFFFFF: no limit.
    uint32_t GetOneFrameTimeout(uint8_t* pData, uint32_t nDataSize, ZT_TS_FRAME_INFO* pFrameInfo,
                                uint32_t nTimeoutMs);
    uint32_t GetOneFrame(uint8_t* pData, uint32_t nDataSize, ZT_TS_FRAME_INFO_OBSOLETE* pFrameInfo);
    uint32_t GetImageForRGB(uint8_t* pData, uint32_t nDataSize, ZT_TS_FRAME_INFO* pFrameInfo,
                            uint32_t nTimeoutMs);
    uint32_t GetImageForBGR(uint8_t* pData, uint32_t nDataSize, ZT_TS_FRAME_INFO* pFrameInfo,
                            uint32_t nTimeoutMs);
    uint32_t ClearImageBuffer();
    uint32_t GetValidImageNum(uint32_t* pCount);

    // ---- stream settings ----
    uint32_t SetImageNodeNum(uint32_t nCount);
    uint32_t SetGrabStrategy(uint32_t nStrategy);
    uint32_t SetOutputQueueSize(uint32_t nSize);
    uint32_t GetPayloadSize(uint64_t* pPayloadSize, uint32_t* pAlignment);
    uint32_t RegisterBuffer(void* pBuffer, uint64_t nLength, void* pUser);
    uint32_t UnRegisterBuffer(void* pBuffer);
    // Transfer statistics of the channel; GigE cameras only (on the GigE transport or behind a
    // frame grabber).
    uint32_t GetTransferInfo(ZT_TS_NET_DETECT_INFO* pInfo);
    // Sets the window (an X11 Window id) that the display thread shows the stream in while
    // grabbing; null ends the display.
    uint32_t Display(void* hWnd);

    // ---- image-signal processing on caller images ----
    // The ISP state (handle, its creation record, configuration path and its change flag) is
    // guarded by the ISP lock, taken after the main lock when both are held.
    uint32_t SetISPEnable(uint32_t bEnable);
    uint32_t SetISPConfig(const ISPConfigParam* pParam);
    // Destroys the current handle and makes one for images up to nWidth x nHeight.
    uint32_t CreateISPHandle(uint32_t nWidth, uint32_t nHeight);
    uint32_t ISPProcess(const ZT_TS_IMAGE* pInput, ZT_TS_IMAGE* pOutput);

    bool IsGrabbing() const { return m_bGrabbing.load(); }
    bool IsOpened() const { return m_bOpened.load(); }
    bool IsStopping() const { return m_bStopping.load(); }
    void SetAccessMode(uint32_t nMode) { m_nAccessMode.store(nMode); }
    void SetTransmissionType(uint32_t nType) { m_nTransmissionType.store(nType); }
    uint32_t GetStreamIndex() const { return m_nStreamIndex; }
    IStreamOwner* GetDevice() const { return m_pDevice; }
    // The engine's own image processing: RGB and BGR delivery, decoding, embedded information,
    // and the image exports on this channel's handles.
    CMediaProcess* GetMediaProcess() { return &m_mediaProcess; }
    CZtRender* GetRender() { return &m_render; }

    // The owning device's transport reported the device lost. From then until the next Open,
    // frame waits end (one in progress too) with ZT_E_NOT_READY and a grab start is refused
    // with it; the stream exception callback hears ZT_DEVICE_EXCEPTION_CONNECTION_LOST once.
    // Any thread, a transport thread among them: takes no lock but the dispatcher's.
    void OnDeviceLost();

    // Reads the camera's key parameters; bFull adds the start-only and debug reads.
    uint32_t GetDeviceKeyParam(DeviceKeyParams* pParams, bool bFull);
    void SetFastQuit(bool bOn);

  private:
    struct RecvThreadArg {
        CStreamGrab* pGrab;
        uint32_t nGeneration;  // the start that made the thread
    };
    enum class ECallbackKind { Java, Ex, Ex2, Obsolete, RGB, BGR };
    // A receive-thread buffer (32-byte aligned) that only grows; freed by DeInit.
    struct GrowBuffer {
        struct Free {
            void operator()(uint8_t* p) const;
        };
        std::unique_ptr<uint8_t, Free> pData;
        uint64_t nCapacity = 0;
        bool Grow(uint64_t nNeeded);
    };

    uint32_t CheckCallbackRegistration(ECallbackKind eKind);

    const char* Tag() const { return m_strLogTag.c_str(); }
    uint32_t CreateThreadEvents();
    void CloseThreadEvents();
    // Starts a receive thread when a callback is set; a thread left over by a stop from inside
    // a callback is handed to the stale list and ends by itself.
    uint32_t CreateThreads();
    // Clears the running flag and hands back the receive thread to join (null when none, or
    // when the caller is that thread and bCheckSelf is set). Call under the main lock, join
    // after releasing it.
    ZT_HANDLE DetachRecvThread(bool bCheckSelf);
    // Joins and closes receive threads that ended by themselves (at teardown every one);
    // never called with the main lock held. The caller's own thread is never joined: at
    // teardown its handle is only closed, otherwise it is kept.
    void ReapStaleThreads(bool bTeardown = false);
    static void JoinAndClose(ZT_HANDLE hThread);
    // The caller is a receive thread of this engine (the current one or one left over).
    bool OnOwnRecvThread() const;
    // The caller is the engine's current receive thread.
    bool IsCurrentRecvThread() const;
    // The caller is the receive thread of that start.
    bool IsRecvThreadOf(uint32_t nGeneration) const;
    // Destruction from inside a callback: the calling receive thread must not touch the engine
    // once the callback returns.
    static void MarkRecvOwnerGone();
    bool AnyImageCallback() const;
    std::shared_ptr<CExceptionDispatch> GetDispatch();

    // ---- frame path ----
    enum class EPartial { Deliver, Discarded };
    uint32_t InnerGetOneFrame(ZT_TS_FRAME_OUT* pFrame, uint32_t nTimeoutMs);
    uint32_t InnerGetOneFrameTimeout(uint8_t* pData, uint32_t nDataSize,
                                     ZT_TS_FRAME_INFO* pFrameInfo, uint32_t nTimeoutMs);
    uint32_t ReleaseFrame(ZT_TS_FRAME_OUT* pFrame);
    // The stream's next frame; ZT_E_NOT_READY once the device is reported lost.
    static uint32_t WaitStreamFrame(IDeviceStream* pStream, ZT_TS_FRAME_OUT* pFrame,
                                    uint32_t nTimeoutMs);
    // Lost-packet line and the partial-frame rules on a frame the caller now holds; in the
    // discard mode the frame has been handed back (bLent: still the stream's) and reported.
    EPartial FinishFrame(ZT_TS_FRAME_INFO* pInfo, uint8_t* pData, uint64_t nBufferLimit, bool bCopy,
                         ZT_TS_FRAME_OUT* pLentFrame, bool bExportForm);
    void PushPartialDiscarded();
    void PushException(uint32_t nCode);
    void NoteFrameTime(const ZT_TS_FRAME_INFO& stInfo, const char* pForm);
    // The values the camera embedded in an uncompressed frame, by the mask of the grab start.
    void ParseEmbedded(const uint8_t* pData, uint64_t nDataLen, ZT_TS_FRAME_INFO* pInfo) const;
    uint32_t GetImageForRGBOrBGR(uint8_t* pData, uint32_t nDataSize, ZT_TS_FRAME_INFO* pFrameInfo,
                                 uint32_t nTarget, uint32_t nTimeoutMs);
    // The frame into the caller's buffer as nTarget (RGB8 or BGR8), decoded first when compressed.
    uint32_t ProduceColourImage(const ZT_TS_FRAME_OUT& stFrame, uint8_t* pData, uint32_t nDataSize,
                                ZT_TS_FRAME_INFO* pFrameInfo, uint32_t nTarget);
    uint32_t RegisterColourCallback(ECallbackKind eKind, ImageCallBackForRGB pCallback,
                                    void* pUser);
    // Receive thread: the frame as RGB8 or BGR8 for the colour callbacks; null after a failure
    // (logged). pInfo then describes the image returned.
    uint8_t* ColourForCallback(const ZT_TS_FRAME_OUT& stFrame, ZT_TS_FRAME_INFO* pInfo,
                               uint32_t nTarget);

    uint32_t CreateISPHandleLocked(uint32_t nWidth, uint32_t nHeight);
    void DestroyISPHandleLocked();
    // Decodes a compressed caller image into the ISP decode buffer; *pImage then describes it.
    uint32_t DecodeForISP(ZT_TS_IMAGE* pImage);

    // ---- display ----
    bool HasWindow() const { return m_hWnd.load() != nullptr; }
    // Under the main lock: the display thread, when a window is set and none runs.
    uint32_t StartDisplayThread();
    // Under the main lock: the display thread to join after releasing it (null when none).
    ZT_HANDLE DetachDisplayThread();
    static uint32_t DisplayThread(void* pArg);
    void DisplayProcess();
    // Receive thread: the frame as the display thread and polling callers will see it.
    uint32_t CopyDataWhenSetDisplay(const uint8_t* pData, const ZT_TS_FRAME_INFO* pInfo);
    // GetOneFrameTimeout while a window is set: the receive thread owns the stream.
    uint32_t GetDisplayCopy(uint8_t* pData, uint32_t nDataSize, ZT_TS_FRAME_INFO* pFrameInfo,
                            uint32_t nTimeoutMs);

    // ---- receive thread ----
    uint32_t StartRecvThread();
    static uint32_t RecvThread(void* pArg);
    void RecvThreadProcess(uint32_t nGeneration);
    bool RecvShouldRun(uint32_t nGeneration) const;

    IStreamOwner* m_pDevice;
    uint32_t m_nStreamIndex;
    std::unique_ptr<IDeviceStream> m_pDevStream;
    std::atomic<bool> m_bOpened{false};
    std::atomic<bool> m_bGrabbing{false};
    std::atomic<bool> m_bStopping{false};
    std::atomic<bool> m_bClosing{false};
    CZTMutex m_mainLock;
    std::string m_strLogTag;
    std::atomic<uint32_t> m_nAccessMode{1};
    std::atomic<uint32_t> m_nTransmissionType{0};
    DeviceKeyParams m_stDeviceKeyParams{};  // written only by StartGrabbing, under the main lock

    // Image callbacks: at most one kind at a time, one user pointer for all.
    std::atomic<ImageCallBackExJava> m_pCallbackJava{nullptr};
    std::atomic<ImageCallBackEx> m_pCallbackEx{nullptr};
    std::atomic<ImageCallBackEx2> m_pCallbackEx2{nullptr};
    std::atomic<ImageCallBack> m_pCallbackObsolete{nullptr};
    std::atomic<ImageCallBackForRGB> m_pCallbackRGB{nullptr};
    std::atomic<ImageCallBackForBGR> m_pCallbackBGR{nullptr};
    std::atomic<void*> m_pUser{nullptr};
    // Of the Ex2 registration only: the other kinds always hand each frame back.
    std::atomic<bool> m_bAutoFree{true};
    CMediaProcess m_mediaProcess;
    CZtRender m_render;
    // Receive thread only: decoded and converted frames for the colour callbacks.
    GrowBuffer m_callbackDecode;
    GrowBuffer m_callbackColour;

    // Image-signal processing. The enable switch is read at grab start without the ISP lock.
    std::atomic<uint32_t> m_bISPEnable{0};
    CZTMutex m_ispLock;
    void* m_hISP = nullptr;
    ISPCreateInfo m_stISPCreateInfo{};
    std::string m_strISPConfigPath;
    bool m_bISPConfigChanged = false;
    GrowBuffer m_ispDecode;

    // Stream exception dispatcher: from the first registration to Close.
    CZTMutex m_dispatchLock;
    std::shared_ptr<CExceptionDispatch> m_pExceptionDispatch;

    // What the frame calls use of the key parameters, set at grab start.
    std::atomic<uint64_t> m_nFrameSize{0};
    std::atomic<uint64_t> m_nSizeForImageFill{0};
    std::atomic<uint64_t> m_nExpectedHeight{0};
    std::atomic<uint32_t> m_nPartialMode{0xFFFFFFFF};
    std::atomic<int32_t> m_nExternalRegisterNode{0};
    std::atomic<double> m_dPrevFrameTime{0.0};

    // Threads and events. Handles change only under the main lock.
    std::atomic<bool> m_bThreadRunning{false};
    std::atomic<bool> m_bFastQuit{false};
    std::atomic<uint32_t> m_nRecvGeneration{0};
    struct RecvThreadHandle {
        ZT_HANDLE hThread;
        uint32_t nGeneration;
    };
    ZT_HANDLE m_hRecvThread = nullptr;
    uint32_t m_nRecvThreadGeneration = 0;
    std::vector<RecvThreadHandle> m_vecStaleThreads;
    ZT_HANDLE m_hGetFrameEvent = nullptr;
    ZT_HANDLE m_hDisplayEvent = nullptr;

    // Display window and thread. The window survives a stop; Close clears it.
    CZTMutex m_windowLock;
    std::atomic<void*> m_hWnd{nullptr};
    ZT_HANDLE m_hDisplayThread = nullptr;
    std::atomic<bool> m_bDisplayIdle{true};       // the display thread waits for a copy
    std::atomic<bool> m_bDisplayConsumer{false};  // a poller takes copies: every frame is copied
    std::atomic<uint32_t> m_nDisplayFrameReady{0};
    CZTMutex m_displayDataLock;
    ZT_TS_FRAME_INFO m_stDisplayInfo{};  // under the display data lock
    GrowBuffer m_displaySource;          // under the display data lock
    GrowBuffer m_displayThreadBuffer;    // display thread only
};

}  // namespace nsTessaro
