// GigE Vision camera on the GigE transport library; one grabbing engine per stream channel.
// A connection the library reports lost (its exception 0x8001 on the heartbeat, or a failed
// access after which it no longer calls the device connected) marks the device lost until the
// next open: the port fails every access at once with ZT_E_COMM and the channels end their
// frame waits. The mark comes on a thread of the library, which a close joins while it holds
// the device lock: that path takes only the channel-list lock (a leaf).
#pragma once

#include <atomic>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "Modules/Base/CacheXmlToFile.h"
#include "Modules/Device/DeviceAccess.h"
#include "Modules/Device/DeviceDefaults.h"
#include "Modules/Device/DeviceState.h"
#include "Modules/Device/DebugShare.h"
#include "Modules/Device/StreamDevice.h"
#include "Modules/Device/SerialPortManager.h"
#include "Modules/Device/XmlURLInfo.h"
#include "Modules/Event/GigEDeviceEvent.h"
#include "Modules/GenICam/DevicePorts.h"

typedef struct _ZT_GEV_CONNECT_INFO_ ZT_GEV_CONNECT_INFO;

namespace nsTessaro {

class CGigEOpenSteps;

class CGigEDevice : public CStreamDeviceDefaults,
                    private IDeviceLossListener,
                    private IDebugShareSource {
  public:
    CGigEDevice();
    ~CGigEDevice() override;

    // Binds the object to its device record; the class keeps a copy.
    uint32_t Init(const ZT_TS_DEVICE_INFO* pInfo);
    // Asks the GigE library by the record's interface and camera addresses.
    static EDeviceAccess IsDeviceAccessible(const ZT_TS_DEVICE_INFO* pInfo, uint32_t nAccessMode);

    // CHandleObject
    void OnDestroyBegin() override;
    // CDeviceBase
    CTransportLayer* GetPort() override { return &m_port; }
    CDeviceEventGrab* GetEventGrab() override { return &m_event; }
    CSerialPortManager* GetSerialPortManager() override { return &m_serialPort; }
    uint32_t GetGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength,
                           bool bLengthOnly) override;
    // GetGenICamXML without the device lock, for the debug tool's pipe (see CDebugShare).
    uint32_t CopyGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength, bool bLengthOnly);
    uint32_t FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* pErrorList) override;
    uint32_t FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* pNodeList) override;
    // CZtDevice
    uint32_t OpenDevice(uint32_t nAccessMode, uint16_t nSwitchoverKey) override;
    uint32_t CloseDevice() override;
    // Asks the camera for its current identity and addresses; the stored record stays.
    uint32_t GetDeviceInfo(ZT_TS_DEVICE_INFO* pInfo) override;
    bool IsDeviceConnected() override;
    // The transport library's driver state; 0 while the camera is not open.
    uint32_t IsDriverWorking();
    uint32_t GetAllMatchInfoEx(ZT_TS_MATCH_INFO_REQUEST* pRequest, uint32_t nChannel) override;
    uint32_t OpenDeviceForUpgrade(uint32_t nAccessMode, uint16_t nSwitchoverKey) override;
    uint32_t LocalUpgrade(const char* pFilePath) override;
    uint32_t GetUpgradeProcess(uint32_t* pProgress) override;

    // ---- network configuration (GigEDeviceNet.cpp) ----
    // A temporary transport handle does the work, so the device's own is never touched; the
    // device lock is held. A successful force stores the addresses for the next open.
    uint32_t ForceIpEx(uint32_t nIp, uint32_t nSubnetMask, uint32_t nDefaultGateway) override;
    uint32_t ForceIp(uint32_t nIp);
    uint32_t SetIpConfig(uint32_t nType) override;
    // Every enumerated GigE camera nobody holds gets a free address of its adapter's subnet.
    static uint32_t ForceAllIPAddressesAutomatically(uint32_t nSubnetMask,
                                                     uint32_t nDefaultGateway);
    // Results are copied into the caller's list under the action-command lock.
    static uint32_t IssueActionCommand(const ZT_TS_ACTION_COMMAND_INFO* pInfo,
                                       ZT_TS_ACTION_COMMAND_RESULT_LIST* pResults);
    // The record is only read.
    static uint32_t GetMulticastStatus(const ZT_TS_DEVICE_INFO* pInfo, bool* pStatus);

    // ---- stream channels (GigEDeviceStreamNet.cpp) ----
    uint32_t SetTransmissionType(ZT_TS_TRANSMISSION_TYPE_INFO* pInfo, uint32_t nChannel) override;
    uint32_t GetOptimalPacketSize(int32_t* pSize, uint32_t nChannel) override;
    uint32_t GetOptimalPacketSize(int32_t* pSize) override;
    uint32_t GetNetTransInfo(ZT_TS_NET_TRANSFER_INFO* pInfo, uint32_t nChannel);

    // ---- transport settings (GigEDeviceSettings.cpp) ----
    uint32_t SetGvcpTimeout(uint32_t nMs);
    uint32_t GetGvcpTimeout(uint32_t* pMs);
    uint32_t SetRetryGvcpTimes(uint32_t nCount);
    uint32_t GetRetryGvcpTimes(uint32_t* pCount);
    uint32_t SetGvspTimeout(uint32_t nMs, uint32_t nChannel);
    uint32_t GetGvspTimeout(uint32_t* pMs, uint32_t nChannel);
    uint32_t SetResend(uint32_t nEnable, uint32_t nMaxPercent, uint32_t nTimeoutMs,
                       uint32_t nChannel);
    uint32_t SetResendMaxRetryTimes(uint32_t nCount, uint32_t nChannel);
    uint32_t GetResendMaxRetryTimes(uint32_t* pCount, uint32_t nChannel);
    uint32_t SetResendTimeInterval(uint32_t nMs, uint32_t nChannel);
    uint32_t GetResendTimeInterval(uint32_t* pMs, uint32_t nChannel);
    uint32_t SetNetTransMode(uint32_t nMode, uint32_t nChannel);
    uint32_t SetAcquisitionDriveMode(bool bOn);
    // The camera's GVCP port for the next open; refused while open.
    uint32_t SetControlPort(uint16_t nPort);
    uint32_t SetThrowAbnormalImage(uint32_t nSwitch);
    // CStreamDevice
    uint32_t GetStreamChannelNum(uint32_t* pCount) override;
    uint32_t GetStreamHandle(uint32_t nIndex, CStreamGrab** ppGrab) override;
    CStreamGrab* GetStreamGrab() override;
    uint32_t StartMultiGrabbing(uint32_t nChannelMask, uint32_t* pFailedChannel) override;
    uint32_t StopMultiGrabbing() override;
    uint32_t GetTLayerType() override;
    void* GetDevHandle() override { return m_hGevHandle.load(); }

    // ---- open and description ----
    // The transport library is at least the oldest version this library works with.
    static bool IsValidVersion();
    // Creates the GEV handle when there is none and connects it; a failed connect destroys it.
    uint32_t OpenGevHandle(uint32_t nAccessMode, uint16_t nSwitchoverKey);
    // Locates the description and fills the cache record from the cache or the camera.
    uint32_t GetXmlInfo();
    uint32_t GetXmlURLInfo(XmlURLInfo* pInfo);
    // A "Local:" (or "local:") location: name, file type, address and length.
    static uint32_t ParseXmlURL(const char* pText, XmlURLInfo* pInfo);
    uint32_t GetXmlCacheInfo(const XmlURLInfo* pInfo, XmlCacheKey* pKey);
    // CommonParameters.ini transport settings; results are ignored.
    void ApplyGvcpConfig();
    // Under a debugger only: the camera's heartbeat time-out from ZTCAM_GIGE_DEBUG_HEARTBEAT.
    void DebugSetDeviceHearbeatTimeOut();
    void GetDeviceBasicInfo();
    uint32_t OpenStreamChannels();
    void CloseStreamChannels();
    // Transport side of the close; callers hold the device lock.
    uint32_t CloseGigEDevice();
    static void DestroyGevHandle(void* hHandle);
    // Null when the index is not a known channel.
    CStreamGrab* GetChannelGrab(uint32_t nChannel);
    bool IsChannelGrabbing(uint32_t nChannel);

    // ---- debug mode 1: the debug description behind the camera's debug URL ----
    // Opens for a debug tool, the node map loaded from the debug description read from the
    // camera (never the cache). The caller holds the device lock and has found it closed.
    uint32_t OpenDeviceWhithDebug(uint32_t nAccessMode, uint16_t nSwitchoverKey,
                                  uint32_t nDebugMode);
    uint32_t GetDebugXmlURLInfo(XmlURLInfo* pInfo);
    // The 64 bytes of the debug URL: the text ends within them; a length of 0 or above the
    // description buffer is refused (ZT_E_NO_RESOURCE), as is a text that is no location.
    static uint32_t ParseDebugXmlURL(const uint8_t* pRaw, XmlURLInfo* pInfo);
    // The unzipped debug description and its length. A plain one: a missing or short buffer is
    // ZT_E_INVALID_PARAM with the length given; a zipped one: ZT_E_BUFFER_TOO_SMALL.
    uint32_t GetGenICamDebugXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength, bool bFlag);

    uint32_t GetAccessMode() const { return m_nAccessMode.load(); }
    uint32_t GetTransmissionType() const { return m_nTransmissionType.load(); }
    uint16_t GetControlPort() const { return m_nControlPort.load(); }
    // The cache record, for the description's users (and tests).
    const CXmlCacheInfo& GetXmlCacheRecord() const { return m_xmlCacheInfo; }

  private:
    friend class CGigEOpenSteps;

    CDeviceState& State() override { return m_state; }
    // Registered with the library for the connection's exceptions. The caller's own device
    // exception callback is served from the loss mark: the library keeps one per handle.
    static void OnTransportException(uint32_t nCode, void* pUser);
    // IDeviceLossListener: the port has been marked lost.
    void OnDeviceLost() override;
    // IDebugShareSource: the port, the cached description and the event forwarder.
    std::string ShareTag() override { return GetDevID(); }
    CTransportLayer* SharePort() override { return &m_port; }
    uint32_t ShareGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength) override {
        return CopyGenICamXML(pBuffer, nSize, pLength, false);
    }
    uint32_t ShareEventInfo(uint32_t nSubType, const char* pEventName, uint32_t nToolPid) override {
        return m_event.UpdatePipeEventInfo(nSubType, pEventName, nToolPid);
    }
    void StopShareEvents() override { m_event.StopPipeEventForward(); }
    void NotifyChannelsLost();

    // The camera's stream channel count, kept only when it is one a camera can have.
    void ReadStreamChannelCount();
    // Feature files and upgrades wait while the device is not open, has no handle or a
    // channel grabs.
    bool IsBusy();
    // The camera's address as connect and IP configuration take it.
    void FillConnectInfo(ZT_GEV_CONNECT_INFO* pConnect) const;
    // The GEV handle, created when there is none (settings given before the open).
    uint32_t EnsureGevHandle(void** phHandle);
    void CloseParamsGUI();
    std::string RecordSerialNumber() const;

    // The port outlives the node map built over it (members go in reverse order).
    CGigEDevicePort m_port;
    CDeviceState m_state;
    std::atomic<uint32_t> m_nChannelCount{1};
    CZTMutex m_channelListLock;                 // guards growing m_vecStreamGrab; a leaf
    std::vector<CStreamGrab*> m_vecStreamGrab;  // one per channel, entry 0 always
    std::vector<CStreamGrab*> m_vecMultiGrab;   // started by the last StartMultiGrabbing
    CXmlCacheInfo m_xmlCacheInfo;
    uint32_t m_nXmlLength = 0;    // located length of the cached description
    std::string m_strXmlUrlText;  // the camera's location text of it
    // Debug mode: the description as the camera stores it, and unzipped; each made on first
    // use. Which description the node map holds: m_state.m_bXmlLoaded the normal one,
    // m_bDebugXmlLoaded the debug one (at most one of them is set).
    std::unique_ptr<uint8_t[]> m_pDeviceMemory;
    std::unique_ptr<uint8_t[]> m_pDebugXml;
    uint32_t m_nDebugXmlLength = 0;
    std::atomic<bool> m_bDebugXmlLoaded{false};
    std::atomic<void*> m_hGevHandle{nullptr};
    std::atomic<uint16_t> m_nControlPort{0};
    std::atomic<uint32_t> m_nAccessMode{1};
    std::atomic<uint32_t> m_nTransmissionType{0};
    // Bound at open, unbound at close; the tunnel is the event object's serial observer.
    CGigEDeviceEvent m_event;
    CSerialPortManager m_serialPort;
    // Last: its pipe thread, which uses the port and the description, goes first.
    CDebugShare m_debugShare{*static_cast<IDebugShareSource*>(this)};
};

}  // namespace nsTessaro
