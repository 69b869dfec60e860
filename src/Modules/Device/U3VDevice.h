// USB3 Vision camera on the USB3 Vision transport library; one embedded grabbing engine. The
// description is found through the camera's manifest table (first entry, plain or zipped)
// and kept in the machine-wide cache. The camera leaving the bus is heard through the
// library's exception callback: the engine's frame waits end and the caller's device
// exception callback gets the code on a thread of its own.
//
// Ownership: port, node map (in the state), event object, grabbing engine, cache record and
// the two debug buffers are members; the transport handle is the library's, destroyed at
// close. Locks: the device lock (recursive) serialises open, close, the upgrade-only open and
// the description reads; the transfer settings, the extra stream, the debug access and the
// upgrade run without it under the export's usage gate. The library calls the exception
// callback on its own thread, which takes no lock of this object; neither does the debug
// share's pipe thread, which reads the camera through the port (see CDebugShare).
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
#include "Modules/Device/SerialPortManager.h"
#include "Modules/Device/StreamDevice.h"
#include "Modules/Device/XmlURLInfo.h"
#include "Modules/Event/U3VDeviceEvent.h"
#include "Modules/GenICam/DevicePorts.h"
#include "Modules/Stream/GenTLFrameAssembly.h"
#include "Modules/Stream/StreamGrab.h"

namespace nsTessaro {

class CU3VOpenSteps;

class CU3VDevice : public CStreamDeviceDefaults, private IDebugShareSource {
  public:
    CU3VDevice() : m_streamGrab(this, 0) {}
    ~CU3VDevice() override;

    // Binds the object to its device record; the class keeps a copy.
    uint32_t Init(const ZT_TS_DEVICE_INFO* pInfo);
    // Asks the USB3 library about the record's camera; the access mode is not passed on. A
    // local bus answers for every camera: only a missing library or entry leaves it unknown.
    static EDeviceAccess IsDeviceAccessible(const ZT_TS_DEVICE_INFO* pInfo, uint32_t nAccessMode);

    // CHandleObject
    int32_t OnDestroy() override;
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
    uint32_t OpenDevice(uint32_t nAccessMode, uint16_t nSwitchoverKey) override;
    uint32_t CloseDevice() override;
    bool IsDeviceConnected() override;
    uint32_t OpenDeviceForUpgrade(uint32_t nAccessMode, uint16_t nSwitchoverKey) override;
    // CStreamDevice
    uint32_t GetAllMatchInfoEx(ZT_TS_MATCH_INFO_REQUEST* pRequest, uint32_t nChannel) override;
    uint32_t GetOptimalPacketSize(int32_t* pSize, uint32_t nChannel) override;
    uint32_t GetStreamChannelNum(uint32_t* pCount) override;
    uint32_t GetStreamHandle(uint32_t nIndex, CStreamGrab** ppGrab) override;
    CStreamGrab* GetStreamGrab() override;
    uint32_t StartMultiGrabbing(uint32_t nChannelMask, uint32_t* pFailedChannel) override;
    uint32_t StopMultiGrabbing() override;
    uint32_t GetTLayerType() override;
    void* GetDevHandle() override { return m_hU3VHandle.load(); }

    // ---- transfer settings (U3VDeviceSettings.cpp) ----
    // Size, ways, event buffers and the extra stream change the transfer layout: refused
    // while the stream grabs. All need an open device with its handle.
    uint32_t SetTransferSize(uint32_t nSize);
    uint32_t GetTransferSize(uint32_t* pSize);
    uint32_t SetTransferWays(uint32_t nWays);
    uint32_t GetTransferWays(uint32_t* pWays);
    uint32_t SetEventNodeNum(uint32_t nCount);
    uint32_t SetExStreamConfig(uint32_t nPort, uint32_t nPayloadSize);
    uint32_t SetStreamPayloadTimeout(uint32_t nMs);
    uint32_t SetSIControlRegTimeout(uint32_t nMs);
    uint32_t SetSyncTimeOut(uint32_t nMs);
    uint32_t GetSyncTimeOut(uint32_t* pMs);
    // The library's own stream-exception slot (records as the library makes them).
    uint32_t RegisterStreamExceptionCallBack(void (*pCallback)(uint32_t*, void*), void* pUser);
    // A frame of the extra stream, lent until FreeImageBuffer.
    uint32_t GetImageBuffer(ZT_TS_FRAME_OUT* pFrame, uint32_t nTimeoutMs);
    uint32_t FreeImageBuffer(ZT_TS_FRAME_OUT* pFrame);
    // Control-endpoint memory of the camera: any device with a transport handle.
    uint32_t ReadDebugInfo(uint32_t nAddress, void* pBuffer, uint32_t nLength);
    uint32_t WriteDebugInfo(uint32_t nAddress, const void* pBuffer, uint32_t nLength);

    // ---- open and description ----
    static bool IsValidVersion();
    uint32_t OpenU3VHandle();
    uint32_t GetXmlInfo();
    uint32_t GetXmlURLInfo(XmlURLInfo* pInfo);
    uint32_t GetXmlCacheInfo(const XmlURLInfo* pInfo, XmlCacheKey* pKey);
    uint32_t GetDebugXmlURLInfo(XmlURLInfo* pInfo);
    // Reads the description from device memory through the debug location text; never more
    // than the caller's size is written.
    uint32_t GetGenICamDebugXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength);
    const CXmlCacheInfo& GetXmlCacheRecord() const { return m_xmlCacheInfo; }

  private:
    friend class CU3VOpenSteps;

    CDeviceState& State() override { return m_state; }
    // IDebugShareSource: the port and the debug description in the camera's memory.
    std::string ShareTag() override { return GetDevID(); }
    CTransportLayer* SharePort() override { return &m_port; }
    uint32_t ShareDebugXmlURL(XmlURLInfo* pInfo) override { return GetDebugXmlURLInfo(pInfo); }
    bool IsBusy() const;
    uint32_t OpenDeviceWhithDebug(uint32_t nAccessMode, uint16_t nSwitchoverKey);
    void ApplyU3VConfig();
    void GetDeviceBasicInfo();
    void CloseU3VDevice();
    // Creates and connects a handle (the normal or the upgrade-only connection); a failed
    // connect destroys it, so the device keeps no handle.
    uint32_t ConnectU3VHandle(bool bForUpgrade);
    void DestroyU3VHandle();
    void CopyLibraryRecord(void* pRecord) const;
    std::string RecordSerialNumber() const;
    // The library's exception callback: the camera left the bus.
    static void OnTransportException(uint32_t nCode, void* pUser);

    CU3VDevicePort m_port;
    CDeviceState m_state;
    CU3VDeviceEvent m_event;
    CStreamGrab m_streamGrab;
    CXmlCacheInfo m_xmlCacheInfo;
    CSerialPortManager m_serialPort;  // for the serial-port exports; never initialised here
    uint32_t m_nXmlLength = 0;
    std::atomic<void*> m_hU3VHandle{nullptr};
    std::unique_ptr<uint8_t[], AlignedFree> m_pDebugXml;
    uint32_t m_nDebugXmlLength = 0;
    std::unique_ptr<uint8_t[], AlignedFree> m_pDebugRead;
    // Last: its pipe thread, which uses the port, goes first.
    CDebugShare m_debugShare{*static_cast<IDebugShareSource*>(this)};
};

}  // namespace nsTessaro
