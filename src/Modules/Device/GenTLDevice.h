// Camera reached through a GenTL producer (frame grabbers, GigE cameras behind a producer,
// virtual devices, any producer a caller names); one stream channel, the producer's data
// stream. It does not talk to the producer itself: its proxy opens and closes it through the
// GenTL manager, and the register port, the description reads and the stream go through the
// producer wrappers with the device's producer index.
//
// Ownership: the port, node map, cache record, stream grabber, event object, serial tunnel,
// heartbeat and debug buffers are members (the heartbeat after the event object it posts to).
// Locks: the device lock serialises open, close, the description reads and the feature files
// (recursive for its owner); it is taken before the manager's locks. The heartbeat thread
// never takes it, nor does the debug share's pipe thread, which reads the camera through the
// port (see CDebugShare). The flags are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Modules/Base/CacheXmlToFile.h"
#include "Modules/Device/DebugShare.h"
#include "Modules/Device/DeviceAccess.h"
#include "Modules/Device/DeviceDefaults.h"
#include "Modules/Device/DeviceState.h"
#include "Modules/Device/GenTLDeviceProxy.h"
#include "Modules/Device/GenTLHeartbeat.h"
#include "Modules/Device/SerialPortManager.h"
#include "Modules/Device/StreamDevice.h"
#include "Modules/Device/XmlURLInfo.h"
#include "Modules/Event/GenTLDeviceEvent.h"
#include "Modules/GenICam/DevicePorts.h"
#include "Modules/LoadLibrary/GenTLOpenObjects.h"
#include "Modules/Stream/GenTLFrameAssembly.h"
#include "Modules/Stream/StreamGrab.h"

namespace nsTessaro {

class CGenTLOpenSteps;

// Where a GenTL description is: module memory ("local:") or a file the producer names.
struct GenTLXmlLocation {
    XmlURLInfo stInfo;
    bool bFile = false;
    std::string strPath;  // file URLs only, decoded
};

class CGenTLDevice : public CStreamDeviceDefaults,
                     public IGenTLOpenDevice,
                     private IDebugShareSource {
  public:
    CGenTLDevice();
    ~CGenTLDevice() override;

    // Binds the object to a device record of the library's enumeration.
    uint32_t Init(const ZT_TS_DEVICE_INFO* pInfo);
    // Binds the object to a record of a caller-named producer's enumeration.
    uint32_t InitByGenTL(const ZT_GENTL_DEV_INFO* pInfo);
    static EDeviceAccess IsDeviceAccessible(const ZT_TS_DEVICE_INFO* pInfo, uint32_t nAccessMode);

    // CDeviceBase
    CTransportLayer* GetPort() override { return &m_port; }
    CDeviceEventGrab* GetEventGrab() override { return &m_event; }
    CSerialPortManager* GetSerialPortManager() override { return &m_serialPort; }
    uint32_t GetGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength,
                           bool bLengthOnly) override;
    uint32_t LocalUpgrade(const char* pFilePath) override;
    uint32_t GetUpgradeProcess(uint32_t* pProgress) override;
    uint32_t FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* pErrorList) override;
    uint32_t FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* pNodeList) override;
    // CZtDevice
    void OnDestroyBegin() override;
    int32_t OnDestroy() override;
    uint32_t OpenDevice(uint32_t nAccessMode, uint16_t nSwitchoverKey) override;
    uint32_t CloseDevice() override;
    bool IsDeviceConnected() override { return m_bConnected.load(); }
    // The producer's IP entry carries no gateway: a gateway other than 0 is refused.
    uint32_t ForceIpEx(uint32_t nIp, uint32_t nSubnetMask, uint32_t nDefaultGateway) override;
    uint32_t SetIpConfig(uint32_t nType) override;
    uint32_t SetTransmissionType(ZT_TS_TRANSMISSION_TYPE_INFO* pInfo, uint32_t nChannel) override;
    uint32_t SetDeviceBaudrate(uint32_t nBaudrate) override;
    // Stream statistics (request type 1) of channel 0, for GigE cameras.
    uint32_t GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST* pRequest) override;
    // CStreamDevice
    uint32_t GetAllMatchInfoEx(ZT_TS_MATCH_INFO_REQUEST* pRequest, uint32_t nChannel) override;
    uint32_t GetOptimalPacketSize(int32_t* pSize, uint32_t nChannel) override;
    // GigE cameras only: the feature's largest size up to 8164, within the host interface's
    // MTU, on the feature's increment.
    uint32_t GetOptimalPacketSize(int32_t* pSize) override;
    uint32_t GetStreamChannelNum(uint32_t* pCount) override;
    uint32_t GetStreamHandle(uint32_t nIndex, CStreamGrab** ppGrab) override;
    CStreamGrab* GetStreamGrab() override;
    uint32_t StartMultiGrabbing(uint32_t nChannelMask, uint32_t* pFailedChannel) override;
    uint32_t StopMultiGrabbing() override;
    uint32_t GetTLayerType() override;
    void* GetDevHandle() override { return m_hDevice.load(); }
    uint32_t GetCtiIndex() override { return m_nCtiIndex; }
    std::string GetDevID() override { return m_strDeviceID; }
    bool IsCreatedByGenTL() override { return m_bCreatedByGenTL; }
    bool UsesProducerStream() override { return true; }
    // IGenTLOpenDevice
    std::string GetInterfaceID() override { return m_strInterfaceID; }

    // ---- description ----
    uint32_t GetXmlInfo();
    // "local:" module memory (name, type, address, length) or a "file:" path.
    static uint32_t ParseXmlURL(const char* pText, size_t nMax, GenTLXmlLocation* pLocation);
    uint32_t GetXmlCacheInfo(const GenTLXmlLocation& location, XmlCacheKey* pKey);
    uint32_t GetDebugXmlURLInfo(XmlURLInfo* pInfo);
    uint32_t GetGenICamDebugXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength);
    const CXmlCacheInfo& GetXmlCacheRecord() const { return m_xmlCacheInfo; }

  private:
    friend class CGenTLOpenSteps;

    CDeviceState& State() override { return m_state; }
    // IDebugShareSource: the port and the debug description in the camera's memory.
    std::string ShareTag() override { return GetDevID(); }
    // The log tag is the producer's device ID, which names no serial number.
    std::string ShareOwnerName() override {
        return m_state.m_strModelName + "(" + RecordSerialNumber() + ")";
    }
    CTransportLayer* SharePort() override { return &m_port; }
    uint32_t ShareDebugXmlURL(XmlURLInfo* pInfo) override { return GetDebugXmlURLInfo(pInfo); }
    uint32_t ConnectProducer(uint32_t nAccessMode);
    void CloseProducerSide();
    uint32_t OpenDeviceWhithDebug(uint32_t nAccessMode, uint16_t nSwitchoverKey);
    void GetDeviceBasicInfo();
    uint32_t ReadDescription(const GenTLXmlLocation& location);
    uint32_t DebugRegistrationType() const;
    std::string RecordSerialNumber() const;
    void BindNames(const char* pModel, size_t nModelSize, const char* pSerial, size_t nSerialSize);
    // Events, the serial tunnel (when asked) and the heartbeat of an opened device.
    void BindEvents(bool bSerialTunnel);
    void SetPacketSize();
    // The feature files' precondition: opened, a handle, channel 0 not grabbing.
    bool FeatureFilesAllowed();

    CGenTLDevicePort m_port;
    CDeviceState m_state;
    CStreamGrab m_streamGrab;
    CXmlCacheInfo m_xmlCacheInfo;
    uint32_t m_nXmlLength = 0;
    bool m_bCreatedByGenTL = false;
    uint32_t m_nTLayerType = 0;
    uint32_t m_nCtiIndex = ZT_NO_CTI_INDEX;
    IF_HANDLE m_hInterface = nullptr;
    std::atomic<DEV_HANDLE> m_hDevice{nullptr};
    std::atomic<PORT_HANDLE> m_hPort{nullptr};
    std::atomic<bool> m_bConnected{false};
    std::string m_strDeviceID;
    std::string m_strInterfaceID;
    ZT_GENTL_DEV_INFO m_stGenTLInfo{};
    CGenTLDeviceProxy m_proxy;
    CGenTLDeviceEvent m_event;
    CSerialPortManager m_serialPort;
    CGenTLHeartbeat m_heartbeat;
    std::unique_ptr<uint8_t[], AlignedFree> m_pDebugXml;
    uint32_t m_nDebugXmlLength = 0;
    std::unique_ptr<uint8_t[], AlignedFree> m_pDebugRead;
    // Last: its pipe thread, which uses the port, goes first.
    CDebugShare m_debugShare{*static_cast<IDebugShareSource*>(this)};
};

}  // namespace nsTessaro
