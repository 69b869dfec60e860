// Open and close of the GigE Vision camera: the shared skeleton driven through the GigE steps.
#include "Modules/Device/GigEDevice.h"

#include <cstring>

#include "Modules/Device/DeviceSkeleton.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "Modules/Event/PostedThreads.h"
#include "Modules/LoadLibrary/GUILoadLibrary.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "Tessaro/ZtGlobalApi.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// Oldest GigE transport library this library works with.
constexpr uint32_t ZT_GEV_MIN_SDK_VERSION = 0x03050001;
// Sent with the debug registration, where it tells the kind of camera.
constexpr uint32_t ZT_DEVICE_TYPE_GIGE = 1;
// The access mode of the open for a debug tool.
constexpr uint32_t ZT_ACCESS_DEBUG_OPEN = 3;
// Transport handles that could not be destroyed on the thread that closed them.
CPostedThreads& GetHandleReaper() {
    static CPostedThreads* s_pReaper =
        new CPostedThreads();  // never destroyed: the process count drains it
    return *s_pReaper;
}
}  // namespace

// The concerns of the open and close skeleton as the GigE camera answers them.
class CGigEOpenSteps final : public IOpenCloseSteps {
  public:
    // Keeps a reference, not ownership. An object of this class lives on the stack for one open or
    // one close, so the device outlives it.
    explicit CGigEOpenSteps(CGigEDevice& device) : m_dev(device) {}

    CZTMutex* DeviceLock() override { return &m_dev.m_state.m_deviceLock; }
    const char* LogTag() override { return m_dev.m_state.Tag(); }
    CZtDevice* Device() override { return &m_dev; }
    bool IsOpened() override { return m_dev.m_state.m_bOpened.load(); }
    void SetOpened(bool bOpened) override { m_dev.m_state.m_bOpened.store(bOpened); }
    bool IsXmlLoaded() override { return m_dev.m_state.m_bXmlLoaded.load(); }
    // The node map holds one description at a time, and two flags tell which. Setting this one
    // clears the debug flag, while clearing it leaves the debug flag alone.
    void SetXmlLoaded(bool bLoaded) override {
        m_dev.m_state.m_bXmlLoaded.store(bLoaded);
        if (bLoaded) {
            m_dev.m_bDebugXmlLoaded.store(false);  // the node map holds the normal one now
        }
    }

    // The access mode the caller asked for is dropped and the fixed debug mode is used instead;
    // the switchover key is passed on.
    uint32_t DebugModeOpen(uint32_t /*nAccessMode*/, uint16_t nSwitchoverKey) override {
        return m_dev.OpenDeviceWhithDebug(ZT_ACCESS_DEBUG_OPEN, nSwitchoverKey,
                                          GetSdkContext()->GetDebugMode());
    }
    uint32_t CheckTransportVersion() override {
        return CGigEDevice::IsValidVersion() ? ZT_OK : ZT_E_OLD_VERSION;
    }
    // A record without a serial number skips the check and counts as no conflict.
    uint32_t CheckIpConflict() override {
        if (m_dev.RecordSerialNumber().empty()) {
            return ZT_OK;
        }
        return GetDeviceEnumManager()->CheckIpConflict(&m_dev.m_state.m_stDeviceInfo);
    }
    uint32_t HandJavaHooks(ZtJavaAttachFunc pAttach, ZtJavaDetachFunc pDetach,
                           void* pContext) override {
        const uint32_t nStatus = ZT_GEV_JavaAttachDetach(
            reinterpret_cast<void*>(pAttach), reinterpret_cast<void*>(pDetach), pContext);
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, LogTag(), "GEV Java AttachDetach failed, Ret[0x%x]", nStatus);
        }
        return nStatus;
    }
    // The mode is remembered here because the device's own field is set later, in
    // ApplySettingsAndOpenStreams, once the connection stands.
    uint32_t ConnectTransport(uint32_t nAccessMode, uint16_t nSwitchoverKey) override {
        m_nAccessMode = nAccessMode;
        return m_dev.OpenGevHandle(nAccessMode, nSwitchoverKey);
    }
    void GiveHandleToPort() override { m_dev.m_port.SetHandle(m_dev.m_hGevHandle.load()); }
    uint32_t FetchXml() override { return m_dev.GetXmlInfo(); }
    // Loads whatever FetchXml left in the cache, so it has to run after it.
    uint32_t LoadXml() override {
        uint32_t nCapacity = 0;
        const uint8_t* pBuffer = m_dev.m_xmlCacheInfo.GetBufferAdapter(nCapacity);
        // The length and the buffer are kept separately, so they are compared before use: a length
        // of 0 or one above the capacity would make the parser read nothing or too much.
        if (pBuffer == nullptr || m_dev.m_nXmlLength == 0 || m_dev.m_nXmlLength > nCapacity) {
            ZT_LOG(ZT_LOG_ERROR, LogTag(), "Get xml file failed, Ret[0x%x]", ZT_E_NO_RESOURCE);
            return ZT_E_NO_RESOURCE;
        }
        const uint32_t nStatus =
            m_dev.m_state.m_genICam.LoadXml(&m_dev.m_port, LogTag(), pBuffer, m_dev.m_nXmlLength,
                                            m_dev.m_xmlCacheInfo.GetXmlType(), false);
        if (nStatus == ZT_OK) {
            ZT_LOG(ZT_LOG_INFO, LogTag(), "Load XML success");
        }
        return nStatus;
    }
    void ClearXmlCacheFlags() override { m_dev.m_xmlCacheInfo.UpdateFlags(false, false); }
    void OpenNodeMap() override { m_dev.m_state.m_genICam.SetDeviceOpen(); }
    uint32_t InvalidateNodes() override { return m_dev.m_state.m_genICam.InvalidateNodes(); }
    // The order matters: the channel count is read before the channels are opened from it, and the
    // access mode is stored before OpenStreamChannels passes it to the engines. The result is
    // ZT_OK in every case.
    uint32_t ApplySettingsAndOpenStreams() override {
        m_dev.ReadStreamChannelCount();
        m_dev.ApplyGvcpConfig();
        m_dev.DebugSetDeviceHearbeatTimeOut();
        m_dev.m_nAccessMode.store(m_nAccessMode);
        m_dev.GetDeviceBasicInfo();
        m_dev.OpenStreamChannels();  // a channel that does not open leaves the camera open
        // Lost while the channels opened: they start out knowing it.
        if (m_dev.m_port.IsDeviceLost()) {
            m_dev.NotifyChannelsLost();
        }
        return ZT_OK;
    }
    void ReadOpenInfo(int64_t* pUptime, std::string* pFirmwareVersion) override {
        ReadDeviceOpenInfo(m_dev.m_state.m_genICam, LogTag(), pUptime, pFirmwareVersion);
    }
    // Links three parts in order of dependence: the event object gets the handle and node map, the
    // serial port gets the event object, and last the serial port is set as the observer, when it
    // is ready to be called.
    void BindEventObject() override {
        void* hHandle = m_dev.m_hGevHandle.load();
        CGenICam* pGenICam = &m_dev.m_state.m_genICam;
        m_dev.m_event.Init(LogTag(), hHandle, pGenICam);
        m_dev.m_serialPort.Init(LogTag(), pGenICam, &m_dev.m_event);
        m_dev.m_event.SetSerialObserver(&m_dev.m_serialPort);
    }
    void RestartRecordThread() override { m_dev.m_state.m_genICam.RecordNeedInfo(); }
    uint32_t DebugRegistrationType() override { return ZT_DEVICE_TYPE_GIGE; }
    std::string RecordSerialNumber() override { return m_dev.RecordSerialNumber(); }
    IDebugTransfer* DebugTransfer() override { return &m_dev.m_debugShare; }

    uint32_t StopTransDebug() override { return m_dev.m_debugShare.StopTransDebug(); }
    void CloseTransportSide() override { m_dev.CloseGigEDevice(); }
    bool IsParamsGUIOpen() override { return m_dev.IsParamsGUIOpen(); }
    void SetParamsGUIOpen(bool bOpen) override { m_dev.SetParamsGUIOpen(bOpen); }
    void CloseParamsGUI() override { m_dev.CloseParamsGUI(); }

  private:
    CGigEDevice& m_dev;
    // The same value CloseGigEDevice puts back into the device.
    uint32_t m_nAccessMode = 1;
};

// Only the SDK version decides; the driver version is just logged. As a plain number comparison,
// 0x03050000 is refused while 0x03050001 and 0x03060000 pass.
bool CGigEDevice::IsValidVersion() {
    const uint32_t nDriver = ZT_GEV_GetDriverVersion();
    const uint32_t nSdk = ZT_GEV_GetSDKVersion();
    ZT_LOG(ZT_LOG_INFO, "", "Tessaro Version[0x%x], GigE SDKVersion[0x%x], DriverVersion[0x%x]",
           ZT_SDK_VERSION_UNKNOWN, nSdk, nDriver);
    return nSdk >= ZT_GEV_MIN_SDK_VERSION;
}

// Creates the handle if there is none, connects, and registers the loss callback. It does not set
// the opened flag, which is the caller's step, and the caller should hold the device lock.
uint32_t CGigEDevice::OpenGevHandle(uint32_t nAccessMode, uint16_t nSwitchoverKey) {
    if (m_state.m_bOpened.load()) {
        return ZT_E_BAD_STATE;
    }
    if (m_hGevHandle.load() == nullptr) {
        void* hHandle = nullptr;
        const uint32_t nLogSwitch = GetSdkContext()->IsLogEnabled() ? 1 : 0;
        const uint32_t nStatus = ZT_GEV_CreateHandle(&hHandle, nLogSwitch, m_state.Tag());
        if (nStatus != ZT_OK || hHandle == nullptr) {
            return ZT_E_NO_RESOURCE;
        }
        m_hGevHandle.store(hHandle);
        ZT_GEV_SetLogDebugLevel(GetSdkContext()->GetLogLevel());
    }
    ZT_GEV_CONNECT_INFO stConnect;
    FillConnectInfo(&stConnect);
    const uint32_t nStatus =
        ZT_GEV_ConnectDevice(m_hGevHandle.load(), &stConnect, nAccessMode, nSwitchoverKey);
    if (nStatus != ZT_OK) {
        // The exchange empties the member as the handle is destroyed, so the next attempt creates
        // a new one instead of using a dead handle.
        ZT_GEV_DestroyHandle(m_hGevHandle.exchange(nullptr));
        return nStatus;
    }
    // Without it a loss is still seen by the port, at the first access that fails.
    const uint32_t nRegister =
        ZT_GEV_RegisterExceptionCallBack(m_hGevHandle.load(), &OnTransportException, this);
    if (nRegister != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, m_state.Tag(), "Register connection exception failed, Ret[0x%x]",
               nRegister);
    }
    return ZT_OK;
}

uint32_t CGigEDevice::OpenDevice(uint32_t nAccessMode, uint16_t nSwitchoverKey) {
    CGigEOpenSteps steps(*this);
    return RunOpenSkeleton(steps, nAccessMode, nSwitchoverKey);
}

uint32_t CGigEDevice::CloseDevice() {
    CGigEOpenSteps steps(*this);
    return RunCloseSkeleton(steps);
}

// Takes the connection down from the users of the handle to the handle itself. It also serves the
// debug open as its failure path, which already holds the device lock.
uint32_t CGigEDevice::CloseGigEDevice() {
    ScopedLock guard(&m_state.m_deviceLock);
    CGenICam& genICam = m_state.m_genICam;
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(), " Close device begin!");
    // The engines go first, while the transport handle still exists.
    CloseStreamChannels();
    genICam.StopRecordThread();
    // The uptime is a read from the camera, so it has to come before the port loses its handle. It
    // is for the log only, and a failed read does not disturb the close.
    if (m_state.m_bXmlLoaded.load() && genICam.IsOpen()) {
        ZT_TS_INT_VALUE_EX stUptime;
        std::memset(&stUptime, 0, sizeof(stUptime));
        if (genICam.GetIntValueEx("DeviceUptime", &stUptime) == ZT_OK) {
            ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "DeviceUptime[%lld]",
                   static_cast<long long>(stUptime.nValue));
        }
    }
    // From here the port no longer holds the handle, so an access through the node map cannot
    // reach one that is about to be destroyed.
    m_port.ResetHandle();
    genICam.SetDeviceClosed();
    // The library calls the event object no more before its handle goes.
    m_event.DetachFromLibrary();
    // Taking the handle and clearing the member in one atomic step means that it can be destroyed
    // by one caller only.
    void* hHandle = m_hGevHandle.exchange(nullptr);
    if (hHandle != nullptr) {
        DestroyGevHandle(hHandle);
    }
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Close device success!");
    m_state.m_bOpened.store(false);
    // The transmission type and access mode return to the values the stream channels were reset to
    // above, so the next open starts from the defaults.
    m_nTransmissionType.store(0);
    m_nAccessMode.store(1);
    m_xmlCacheInfo.UpdateXmlFile();
    m_event.Deinit();
    m_serialPort.DeInit();
    return ZT_OK;
}

void CGigEDevice::DestroyGevHandle(void* hHandle) {
    // From one of the library's own threads (a callback that closes or destroys the device)
    // the library cannot join that thread: the handle goes on a thread of its own once the
    // callback has returned. The shut-down waits for it.
    if (ZT_GEV_DestroyHandle(hHandle) == ZT_E_BAD_STATE) {
        // The callback was registered with the device as its context. The device may be gone while
        // the handle waits, so the link is cut first.
        ZT_GEV_RegisterExceptionCallBack(hHandle, nullptr, nullptr);
        // The handle is captured by value and the device is not captured at all, so the posted
        // work can outlive the object.
        GetHandleReaper().Post([hHandle] {
            // Tries again after each 1 ms pause while the library reports the bad state. Any other
            // result, an error included, ends the loop.
            while (ZT_GEV_DestroyHandle(hHandle) == ZT_E_BAD_STATE) {
                ZT_Sleep(1);
            }
        });
    }
}

// The serial port is woken before the base class goes on, so that a waiting call does not hold up
// the destruction.
void CGigEDevice::OnDestroyBegin() {
    m_serialPort.WakeForDestroy();
    CStreamDeviceDefaults::OnDestroyBegin();
}

void CGigEDevice::CloseParamsGUI() {
    // The pointer is loaded once, so the null test and the call use the same value even if another
    // thread changes it in between.
    PFN_ZT_TG_ParamCfg_CloseGUI pClose = g_pZT_TG_ParamCfg_CloseGUI.load();
    if (pClose != nullptr) {
        pClose(this);
    }
}

}  // namespace nsTessaro
