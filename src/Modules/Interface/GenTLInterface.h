// A GenTL interface (frame-grabber card or producer interface) behind an interface handle.
#pragma once

#include <cstdint>
#include <string>

#include "Modules/Device/DeviceBase.h"
#include "Modules/Device/DeviceState.h"

namespace nsTessaro {

class CGenTLInterface : public CDeviceBase {
public:
    // Binds the object to its interface record.
    uint32_t Init(const ZT_INTERFACE_INFO* pInfo);
    bool IsOpenedByGenTL() const { return m_bOpenedByGenTL; }
    uint32_t GetCtiIndex() const { return m_nCtiIndex; }

    // CHandleObject
    int32_t OnDestroy() override;
    // CDeviceBase
    CGenICam* GetGenICam() override { return &m_state.m_genICam; }
    CMediaProcess* GetMediaProcess() override { return nullptr; }
    CTransportLayer* GetPort() override { return nullptr; }
    CDeviceEventGrab* GetEventGrab() override { return nullptr; }
    CZtRender* GetRender() override { return nullptr; }
    uint32_t GetGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength,
                           bool bLengthOnly) override;
    uint32_t LocalUpgrade(const char* pFilePath) override;
    uint32_t GetUpgradeProcess(uint32_t* pProgress) override;
    uint32_t FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* pErrorList) override;
    uint32_t FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* pNodeList) override;
    CSerialPortManager* GetSerialPortManager() override { return nullptr; }
    void* GetTlProxy() override { return GetPort(); }
    void SetParamsGUIOpen(bool bOpen) override { m_state.m_bParamsGUIOpen.store(bOpen); }
    bool IsParamsGUIOpen() override { return m_state.m_bParamsGUIOpen.load(); }

private:
    CDeviceState m_state;
    uint32_t m_nCtiIndex = ZT_NO_CTI_INDEX;
    bool m_bOpenedByGenTL = false;
};

}  // namespace nsTessaro
