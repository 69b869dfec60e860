// A GenTL interface (frame-grabber card or producer interface) behind an interface handle:
// bound to a record of the library's interface enumeration or of a caller-named producer,
// opened and closed through its proxy and the GenTL manager, with a description, node map,
// register port, events and feature files of its own, and the cameras behind it listed.
//
// Ownership: the port, node map, cache record, image processing, display, event object and
// proxy are members. Locks: the interface lock (recursive for its owner) serialises binding,
// open, close and the description copy; it is taken before the manager's locks. The handle
// and flags read without it are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Modules/Base/CacheXmlToFile.h"
#include "Modules/Device/DeviceBase.h"
#include "Modules/Device/DeviceDefaults.h"
#include "Modules/Device/DeviceState.h"
#include "Modules/Device/SerialPortManager.h"
#include "Modules/GenICam/DevicePorts.h"
#include "Modules/Interface/GenTLInterfaceEvent.h"
#include "Modules/Interface/GenTLInterfaceProxy.h"
#include "Modules/LoadLibrary/GenTLOpenObjects.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "Modules/Render/ZtRender.h"

namespace nsTessaro {

class CGenTLInterface : public CDeviceBaseDefaults<CDeviceBase>, public IGenTLOpenInterface {
  public:
    CGenTLInterface();
    ~CGenTLInterface() override;

    uint32_t Init(const ZT_INTERFACE_INFO* pInfo);
    uint32_t InitByGenTL(const ZT_GENTL_IF_INFO* pInfo);
    // pConfig is not read.
    uint32_t OpenInterface(const char* pConfig);
    // Close, then the image processing and display released; always 0.
    int32_t DeInit();
    // The producer interface record it was opened from; ZT_E_INVALID_PARAM for an interface
    // not opened from a caller-named producer.
    uint32_t GetGenTLInterfaceInfo(ZT_GENTL_IF_INFO* pInfo) const;
    uint32_t EnumDevices(ZT_TS_DEVICE_INFO_LIST* pList);
    bool IsOpen() const { return m_hInterface.load() != nullptr; }

    // IGenTLOpenInterface
    uint32_t GetCtiIndex() override { return m_nCtiIndex; }
    bool IsOpenedByGenTL() override { return m_bOpenedByGenTL; }
    std::string GetInterfaceID() override { return m_strID; }
    uint32_t CloseInterface() override;

    // CHandleObject
    int32_t OnDestroy() override;
    // CDeviceBase
    CMediaProcess* GetMediaProcess() override { return &m_mediaProcess; }
    CTransportLayer* GetPort() override { return &m_port; }
    CDeviceEventGrab* GetEventGrab() override { return &m_event; }
    CZtRender* GetRender() override { return &m_render; }
    CSerialPortManager* GetSerialPortManager() override { return &m_serialPort; }
    uint32_t GetGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength,
                           bool bLengthOnly) override;
    uint32_t LocalUpgrade(const char* pFilePath) override;
    uint32_t GetUpgradeProcess(uint32_t* pProgress) override;
    uint32_t FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* pErrorList) override;
    uint32_t FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* pNodeList) override;

  private:
    CDeviceState& State() override { return m_state; }
    uint32_t BindCommon();
    uint32_t GetXmlInfo();
    void GetXmlCacheInfo(uint32_t nFileType, uint32_t nLength, XmlCacheKey* pKey);
    uint32_t LoadDescription();
    void LogOpenInfo();
    void UndoOpen();
    uint32_t CheckFeatureIsMatch(const std::string& strVersion,
                                 const std::string& strFirmwareVersion);

    CDeviceState m_state;  // node map, interface lock, flags
    CMediaProcess m_mediaProcess;
    CGenTLDevicePort m_port;
    CGenTLInterfaceEvent m_event;
    CZtRender m_render;
    CSerialPortManager m_serialPort;  // never bound: an interface has no serial tunnel
    bool m_bOpenedByGenTL = false;
    uint32_t m_nInterfaceType = 0;
    uint32_t m_nCtiIndex = ZT_NO_CTI_INDEX;
    std::atomic<IF_HANDLE> m_hInterface{nullptr};
    ZT_GENTL_IF_INFO m_stGenTLInfo{};
    ZT_INTERFACE_INFO m_stInfo{};
    CXmlCacheInfo m_xmlCacheInfo;
    uint32_t m_nXmlLength = 0;
    std::string m_strID;
    CGenTLInterfaceProxy m_proxy;
};

}  // namespace nsTessaro
