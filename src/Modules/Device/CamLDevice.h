// Camera Link camera behind a serial port; no stream channels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Modules/Device/DeviceState.h"
#include "Modules/Device/ZtDevice.h"

namespace nsTessaro {

class CCamLDevice : public CZtDevice {
public:
    // Binds the object to its device record; the class keeps a copy.
    uint32_t Init(const ZT_TS_DEVICE_INFO* pInfo);
    // Whether the record's camera can be opened in the access mode; needs no device object.
    static bool IsDeviceAccessible(const ZT_TS_DEVICE_INFO* pInfo, uint32_t nAccessMode);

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
    // CZtDevice
    uint32_t OpenDevice(uint32_t nAccessMode, uint16_t nSwitchoverKey) override;
    uint32_t CloseDevice() override;
    uint32_t GetDeviceInfo(ZT_TS_DEVICE_INFO* pInfo) override;
    bool IsDeviceConnected() override { return false; }
    uint32_t GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST* pRequest) override;
    uint32_t OpenDeviceForUpgrade(uint32_t, uint16_t) override { return ZT_E_NOT_SUPPORTED; }

private:
    CDeviceState m_state;
};

}  // namespace nsTessaro
