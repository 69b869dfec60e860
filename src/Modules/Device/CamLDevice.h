// Camera Link camera behind a serial port, reached through the Camera Link library; no stream
// channels. Its own image processing and display serve the image and display exports on its
// handle. The transport handle is made by the open or, before any open, by a baud-rate call;
// the open connects that same handle.
//
// Ownership: the node map, port, event object, image processing, display and XML buffer are
// members; the transport handle is the library's, destroyed by the close
// or, for one a baud-rate call made, by OnDestroy.
// Locks: the device lock (recursive) serialises open, close, the description read, upgrade and
// every call that reaches the transport handle (baud rates, GenCP time-out), so none of them
// meets a handle the close is destroying. GetUpgradeProcess runs without it, so that another
// thread can follow an upgrade that holds it. Taken before the event object's lock. The debug
// share's pipe thread reads the camera through the port without it: the close stops that
// thread before it releases the handle (see CDebugShare).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Modules/Device/DebugShare.h"
#include "Modules/Device/DeviceAccess.h"
#include "Modules/Device/XmlURLInfo.h"
#include "Modules/Device/DeviceDefaults.h"
#include "Modules/Device/DeviceState.h"
#include "Modules/Device/ZtDevice.h"
#include "Modules/Event/CamLDeviceEvent.h"
#include "Modules/GenICam/DevicePorts.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "Modules/Render/ZtRender.h"
#include "Modules/Stream/GenTLFrameAssembly.h"

namespace nsTessaro {

class CCamLOpenSteps;

class CCamLDevice : public CZtDeviceDefaults<CZtDevice>, private IDebugShareSource {
  public:
    CCamLDevice() = default;
    ~CCamLDevice() override;

    // Binds the object to its device record; the class keeps a copy.
    uint32_t Init(const ZT_TS_DEVICE_INFO* pInfo);
    // The library has no accessibility test: never accessible, never known to be held.
    static EDeviceAccess IsDeviceAccessible(const ZT_TS_DEVICE_INFO* pInfo, uint32_t nAccessMode);

    // CHandleObject
    int32_t OnDestroy() override;
    // CDeviceBase
    CMediaProcess* GetMediaProcess() override { return &m_mediaProcess; }
    CTransportLayer* GetPort() override { return &m_port; }
    CDeviceEventGrab* GetEventGrab() override { return &m_event; }
    CZtRender* GetRender() override { return &m_render; }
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
    // Codes 1, 2, 4, ... 128 (9600 to 921600 baud) and 0x40000000 (the fastest both ends have).
    uint32_t SetDeviceBaudrate(uint32_t nCode) override;

    uint32_t GetDeviceBaudrate(uint32_t* pCode);
    uint32_t GetSupportBaudrates(uint32_t* pMask);
    // 0 leaves the choice to the library (1000 ms); no handle yet: ZT_E_BAD_STATE.
    uint32_t SetGenCPTimeOut(uint32_t nMs);

    static bool IsBaudrateCode(uint32_t nCode);

    // ---- description in the camera's memory (CamLDeviceDebug.cpp) ----
    // The 64-byte location text at 0x11340, parsed; the port only, no lock.
    uint32_t GetDebugXmlURLInfo(XmlURLInfo* pInfo);
    // Under the device lock; never more than the caller's size is written.
    uint32_t GetGenICamDebugXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength);

  private:
    friend class CCamLOpenSteps;

    CDeviceState& State() override { return m_state; }
    // IDebugShareSource: the port and the debug description in the camera's memory.
    std::string ShareTag() override { return m_state.m_strLogTag; }
    CTransportLayer* SharePort() override { return &m_port; }
    uint32_t ShareDebugXmlURL(XmlURLInfo* pInfo) override { return GetDebugXmlURLInfo(pInfo); }
    // Under the device lock: the open in debug mode 1, described from the camera's memory.
    uint32_t OpenDeviceWhithDebug(uint32_t nAccessMode, uint16_t nSwitchoverKey);
    // Under the device lock: the handle made when missing, then connected; a failed connect
    // releases it.
    uint32_t ConnectHandle();
    // Under the device lock. bLogSwitch: the library's log switch for the new handle.
    uint32_t EnsureHandle(bool bLogSwitch);
    // Under the device lock: the connection, for an open that does not complete or a close.
    void ReleaseTransport();
    // Under the device lock: the defaults of CommonParameters.ini.
    uint32_t LoadDefaultParam();

    CDeviceState m_state;
    CMediaProcess m_mediaProcess;  // its own locks, taken by no other of this class
    CCamLDevicePort m_port;
    CCamLDeviceEvent m_event;
    CZtRender m_render;
    std::atomic<void*> m_hHandle{nullptr};
    std::unique_ptr<uint8_t[], AlignedFree> m_pXml;
    uint32_t m_nXmlLength = 0;
    std::unique_ptr<uint8_t[], AlignedFree> m_pDebugRead;  // the camera's bytes, debug mode
    // Last: its pipe thread, which uses the port, goes first.
    CDebugShare m_debugShare{*static_cast<IDebugShareSource*>(this)};
};

}  // namespace nsTessaro
