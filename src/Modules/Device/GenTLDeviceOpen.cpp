// Open and close of the GenTL device: the shared skeleton driven through the GenTL steps, and
// the open over device memory of the multi-process debug mode.
#include "Modules/Device/GenTLDevice.h"

#include <cstring>

#include "Modules/Device/DebugHeartbeat.h"
#include "Modules/Device/DeviceSkeleton.h"
#include "Modules/LoadLibrary/GUILoadLibrary.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Modules/System/MulProcessDebugManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {
// 3 MiB. The buffer is allocated at the first debug open and reused by later ones, and its size is
// the limit for a debug description.
constexpr uint32_t kDebugXmlBufferSize = 0x300000;
constexpr uint64_t kDebugAlignment = 32;
// A debug open uses this mode whatever the caller asked for; the proxy takes 3 as control access.
constexpr uint32_t kDebugAccessMode = 3;
}  // namespace

// The concerns of the open and close skeleton as the GenTL device answers them.
class CGenTLOpenSteps final : public IOpenCloseSteps {
  public:
    // Holds a reference and no state of its own, so OpenDevice and CloseDevice can each build one
    // on the stack for a single call.
    explicit CGenTLOpenSteps(CGenTLDevice& device) : m_dev(device) {}

    CZTMutex* DeviceLock() override { return &m_dev.m_state.m_deviceLock; }
    const char* LogTag() override { return m_dev.m_state.Tag(); }
    CZtDevice* Device() override { return &m_dev; }
    bool IsOpened() override { return m_dev.m_state.m_bOpened.load(); }
    // Sets both flags together. The heartbeat is given the address of the connected flag alone, so
    // code that needs to know whether a close is due should ask the opened flag.
    void SetOpened(bool bOpened) override {
        m_dev.m_state.m_bOpened.store(bOpened);
        m_dev.m_bConnected.store(bOpened);
    }
    bool IsXmlLoaded() override { return m_dev.m_state.m_bXmlLoaded.load(); }
    void SetXmlLoaded(bool bLoaded) override { m_dev.m_state.m_bXmlLoaded.store(bLoaded); }

    // Reached only while the device is closed: a refused debug open leaves an open one alone.
    uint32_t DebugModeOpen(uint32_t /*nAccessMode*/, uint16_t nSwitchoverKey) override {
        return m_dev.OpenDeviceWhithDebug(kDebugAccessMode, nSwitchoverKey);
    }
    uint32_t ConnectTransport(uint32_t nAccessMode, uint16_t /*nSwitchoverKey*/) override {
        return m_dev.ConnectProducer(nAccessMode);
    }
    // Needs the port handle stored by ConnectTransport, and has to run before LoadXml, which hands
    // this port to the node map.
    void GiveHandleToPort() override {
        m_dev.m_port.SetHandle(m_dev.m_nCtiIndex, m_dev.m_hPort.load());
    }
    uint32_t FetchXml() override { return m_dev.GetXmlInfo(); }
    uint32_t LoadXml() override {
        uint32_t nCapacity = 0;
        const uint8_t* pBuffer = m_dev.m_xmlCacheInfo.GetBufferAdapter(nCapacity);
        // The length must be nonzero and fit the cache buffer. A length of 5000 with a capacity of
        // 4096, for example, is refused here, before the parser could read past the end.
        if (pBuffer == nullptr || m_dev.m_nXmlLength == 0 || m_dev.m_nXmlLength > nCapacity) {
            ZT_LOG(ZT_LOG_INFO, LogTag(), "XmlCacheInfo'Buffer is null, nRet[0x%x]",
                   ZT_E_NO_RESOURCE);
            return ZT_E_NO_RESOURCE;
        }
        const uint32_t nStatus =
            m_dev.m_state.m_genICam.LoadXml(&m_dev.m_port, LogTag(), pBuffer, m_dev.m_nXmlLength,
                                            m_dev.m_xmlCacheInfo.GetXmlType(), false);
        if (nStatus == ZT_OK)
            ZT_LOG(ZT_LOG_ERROR, LogTag(), "Load XML success");
        return nStatus;
    }
    void ClearXmlCacheFlags() override { m_dev.m_xmlCacheInfo.UpdateFlags(false, false); }
    void OpenNodeMap() override { m_dev.m_state.m_genICam.SetDeviceOpen(); }
    uint32_t InvalidateNodes() override { return m_dev.m_state.m_genICam.InvalidateNodes(); }
    uint32_t ApplySettingsAndOpenStreams() override {
        // The packet size goes first because the stream channel opens at the end of this sequence.
        // No step's failure reaches the skeleton: a camera that refuses a setting or a name is
        // still opened.
        m_dev.SetPacketSize();
        DebugSetDeviceHearbeatTimeOut(m_dev.m_state.m_genICam, LogTag());
        m_dev.GetDeviceBasicInfo();
        m_dev.m_streamGrab.Open();  // a channel that does not open leaves the camera open
        return ZT_OK;
    }
    void ReadOpenInfo(int64_t* pUptime, std::string* pFirmwareVersion) override {
        ReadDeviceOpenInfo(m_dev.m_state.m_genICam, LogTag(), pUptime, pFirmwareVersion);
    }
    // The normal open asks for the serial tunnel; the debug open passes false.
    void BindEventObject() override { m_dev.BindEvents(true); }
    void RestartRecordThread() override { m_dev.m_state.m_genICam.RecordNeedInfo(); }
    uint32_t DebugRegistrationType() override { return m_dev.DebugRegistrationType(); }
    std::string RecordSerialNumber() override { return m_dev.RecordSerialNumber(); }
    IDebugTransfer* DebugTransfer() override { return &m_dev.m_debugShare; }

    uint32_t StopTransDebug() override { return m_dev.m_debugShare.StopTransDebug(); }
    void CloseTransportSide() override { m_dev.CloseProducerSide(); }
    bool IsParamsGUIOpen() override { return m_dev.IsParamsGUIOpen(); }
    void SetParamsGUIOpen(bool bOpen) override { m_dev.SetParamsGUIOpen(bOpen); }
    void CloseParamsGUI() override {
        // Loaded once into a local, so the pointer that is tested is also the one that is called,
        // even if the global changes in between. Null means there is nothing to close.
        PFN_ZT_TG_ParamCfg_CloseGUI pClose = g_pZT_TG_ParamCfg_CloseGUI.load();
        if (pClose != nullptr)
            pClose(&m_dev);
    }

  private:
    CGenTLDevice& m_dev;
};

uint32_t CGenTLDevice::OpenDevice(uint32_t nAccessMode, uint16_t nSwitchoverKey) {
    CGenTLOpenSteps steps(*this);
    return RunOpenSkeleton(steps, nAccessMode, nSwitchoverKey);
}

uint32_t CGenTLDevice::CloseDevice() {
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "CloseDevice begin");
    CGenTLOpenSteps steps(*this);
    const uint32_t nRet = RunCloseSkeleton(steps);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(),
               "Close device failed, the device has been closed. Ret[0x%x]", nRet);
    } else {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "CloseDevice success!");
    }
    return nRet;
}

// Opens the device at the producer, then fetches its port. If the port cannot be had, the device
// is closed again and its handle cleared, so callers have nothing to undo after an error.
uint32_t CGenTLDevice::ConnectProducer(uint32_t nAccessMode) {
    DEV_HANDLE hDevice = nullptr;
    uint32_t nRet = m_proxy.OpenDevice(&hDevice, nAccessMode);
    if (nRet != ZT_OK)
        return nRet;
    m_hDevice.store(hDevice);
    PORT_HANDLE hPort = nullptr;
    nRet = CGenTLLibrary::GetInstance()->DevGetPort(m_nCtiIndex, hDevice, &hPort);
    if (nRet != ZT_OK) {
        m_proxy.CloseDevice();
        m_hDevice.store(nullptr);
        return nRet;
    }
    m_hPort.store(hPort);
    return ZT_OK;
}

void CGenTLDevice::BindEvents(bool bSerialTunnel) {
    const char* pTag = m_state.Tag();
    CGenICam* pGenICam = &m_state.m_genICam;
    ZtJavaAttachFunc pAttach = nullptr;
    ZtJavaDetachFunc pDetach = nullptr;
    void* pContext = nullptr;
    GetSdkContext()->GetJavaAttachDetach(&pAttach, &pDetach, &pContext);
    // The hooks go in before Init, so they are in place when the event object starts its work.
    m_event.SetJavaHooks(pAttach, pDetach, pContext);
    // None of these stops the open: the camera works without events or a heartbeat.
    const uint32_t nStatus = m_event.Init(pTag, m_hDevice.load(), pGenICam, m_nCtiIndex);
    if (nStatus != ZT_OK)
        ZT_LOG(ZT_LOG_ERROR, pTag, "GenTLDeviceEvent Init failed, Ret[0x%x]", nStatus);
    if (bSerialTunnel) {
        // The serial manager is initialised before it is registered as observer, so an event
        // cannot reach it unprepared.
        m_serialPort.Init(pTag, pGenICam, &m_event);
        m_event.SetSerialObserver(&m_serialPort);
    }
    // Started after the event object has been set up, because it posts to it.
    m_heartbeat.Start(pTag, pGenICam, GetTLayerType(), &m_bConnected, &m_event);
}

void CGenTLDevice::CloseProducerSide() {
    // Before the node map closes: the heartbeat reads through it.
    m_heartbeat.Stop();
    // The stream and the node map are closed while the producer's handles are still valid.
    m_streamGrab.Close();
    m_state.m_genICam.SetDeviceClosed();
    m_xmlCacheInfo.UpdateXmlFile();
    // A null handle means nothing is connected at the producer. Otherwise the event object and the
    // port let go of their handles first, since those become invalid once the proxy closes the
    // device.
    if (m_hDevice.load() != nullptr) {
        m_event.Deinit();
        m_port.ResetHandle();
        m_proxy.CloseDevice();
        m_hDevice.store(nullptr);
        m_hPort.store(nullptr);
    }
    m_bConnected.store(false);
    // Also reached after a debug open, which did not start the tunnel, so DeInit has to cope with
    // a manager that was not initialised.
    m_serialPort.DeInit();
}

// Does a whole open by itself: connects, reads the description from the camera's memory, loads the
// node map, then binds events and registers the process. A failure between the connect and the
// loaded node map ends in the one rollback below.
uint32_t CGenTLDevice::OpenDeviceWhithDebug(uint32_t nAccessMode, uint16_t nSwitchoverKey) {
    uint32_t nRet = ConnectProducer(nAccessMode);
    if (nRet != ZT_OK)
        return nRet;
    // The port needs its handle before the debug description is read and the node map is loaded on
    // it.
    m_port.SetHandle(m_nCtiIndex, m_hPort.load());
    if (!m_pDebugXml) {
        m_pDebugXml.reset(
            static_cast<uint8_t*>(ZT_Aligned_Malloc(kDebugXmlBufferSize, kDebugAlignment)));
    }
    if (!m_pDebugXml) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Malloc XMLBuf failed, Ret[0x%x]", ZT_E_NO_RESOURCE);
        nRet = ZT_E_NO_RESOURCE;
    } else {
        // The buffer is reused, so without clearing it a 2000-byte description after one of 5000
        // bytes would be followed by the rest of the old text.
        std::memset(m_pDebugXml.get(), 0, kDebugXmlBufferSize);
        m_nDebugXmlLength = 0;
        nRet = GetGenICamDebugXML(m_pDebugXml.get(), kDebugXmlBufferSize, &m_nDebugXmlLength);
        if (nRet != ZT_OK)
            ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get GenICamXML falied, nRet[0x%x]", nRet);
    }
    if (nRet == ZT_OK) {
        nRet = m_state.m_genICam.LoadXml(&m_port, m_state.Tag(), m_pDebugXml.get(),
                                         m_nDebugXmlLength, 0, false);
    }
    // Undoes the connect in reverse: the port first, then the device, then both handles. The
    // buffer is kept for the next attempt.
    if (nRet != ZT_OK) {
        m_port.ResetHandle();
        m_proxy.CloseDevice();
        m_hDevice.store(nullptr);
        m_hPort.store(nullptr);
        return nRet;
    }
    m_state.m_bXmlLoaded.store(false);  // not the cached description: the next open loads again
    m_state.m_genICam.SetDeviceOpen();
    m_state.m_genICam.InvalidateNodes();
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Open device success! PrivilegeMode[%d], SwitchoverKey[%s]",
           static_cast<int>(nAccessMode), SwitchoverKeyText(nSwitchoverKey));
    // Events and the heartbeat as the normal open has them; the serial tunnel is not started.
    BindEvents(false);
    const uint32_t nType = DebugRegistrationType();
    if (nType != 0) {
        // This process is the camera's debug process in the table the owner and the tools share.
        CMulProcessDebugManager::GetInstance()->UpdateShareMemoryCameraInfo(
            nType, RecordSerialNumber().c_str(), true);
    }
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "OpenDevice success!");
    m_bConnected.store(true);
    // Set last, so a thread that sees the opened flag finds the node map, events and handles in
    // place.
    m_state.m_bOpened.store(true);
    return ZT_OK;
}

}  // namespace nsTessaro
