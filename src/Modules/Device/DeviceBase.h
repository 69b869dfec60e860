// Base of camera devices and of the GenTL interface: the accessors and common operations
// that the exports reach on every device or interface handle. No data members.
#pragma once

#include <cstdint>

#include "Modules/Base/HandleObject.h"
#include "Modules/Device/DeviceRecords.h"

namespace nsTessaro {

class CDeviceBase : public CHandleObject {
  public:
    virtual CGenICam* GetGenICam() = 0;
    virtual CMediaProcess* GetMediaProcess() = 0;
    virtual CTransportLayer* GetPort() = 0;
    virtual CDeviceEventGrab* GetEventGrab() = 0;
    virtual CZtRender* GetRender() = 0;
    // With bLengthOnly a missing or short buffer is not an error; only the length is given.
    virtual uint32_t GetGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength,
                                   bool bLengthOnly) = 0;
    virtual uint32_t LocalUpgrade(const char* pFilePath) = 0;
    virtual uint32_t GetUpgradeProcess(uint32_t* pProgress) = 0;
    virtual uint32_t FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* pErrorList) = 0;
    virtual uint32_t FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* pNodeList) = 0;
    virtual CSerialPortManager* GetSerialPortManager() = 0;
    // The object handed out as the transport-layer proxy: the register port.
    virtual void* GetTlProxy() = 0;
    virtual void SetParamsGUIOpen(bool bOpen) = 0;
    virtual bool IsParamsGUIOpen() = 0;
};

}  // namespace nsTessaro
