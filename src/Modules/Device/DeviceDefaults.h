// The answers every device and interface class shares until its transport fills an operation
// in, layered over the base the class derives from, so a transport class holds only what it
// does differently. Ownership: the layer has no data members; the state it answers from is a
// member of the concrete class (which keeps its own member order) handed over by State().
// Locks: none of its own. The flags are atomic; CloseDevice takes the device lock; OnDestroy
// closes through the class's own CloseDevice.
#pragma once

#include <cstdint>
#include <string>

#include "Modules/Device/DeviceState.h"
#include "Modules/Device/StreamDevice.h"
#include "Modules/Device/ZtDevice.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

// "Current device not support GetAllMatchInfo", logged under the device's tag.
uint32_t NoMatchInfo(const CDeviceState& state, const ZT_TS_MATCH_INFO_REQUEST* pRequest);

// Over CDeviceBase or one of its descendants.
template <class TBase>
class CDeviceBaseDefaults : public TBase {
  public:
    CGenICam* GetGenICam() override { return &State().m_genICam; }
    CMediaProcess* GetMediaProcess() override { return nullptr; }
    CTransportLayer* GetPort() override { return nullptr; }
    CDeviceEventGrab* GetEventGrab() override { return nullptr; }
    CZtRender* GetRender() override { return nullptr; }
    uint32_t GetGenICamXML(uint8_t* /*pBuffer*/, uint32_t /*nSize*/, uint32_t* pLength,
                           bool /*bLengthOnly*/) override {
        return CDeviceState::NoDescription(pLength);
    }
    uint32_t LocalUpgrade(const char* pFilePath) override {
        return CDeviceState::NotSupported(pFilePath);
    }
    uint32_t GetUpgradeProcess(uint32_t* pProgress) override {
        return CDeviceState::NotSupported(pProgress);
    }
    uint32_t FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* /*pErrorList*/) override {
        return State().FeatureFileUnsupported(pFileName);
    }
    uint32_t FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* /*pNodeList*/) override {
        return State().FeatureFileUnsupported(pFileName);
    }
    CSerialPortManager* GetSerialPortManager() override { return nullptr; }
    void* GetTlProxy() override { return this->GetPort(); }
    void SetParamsGUIOpen(bool bOpen) override { State().m_bParamsGUIOpen.store(bOpen); }
    bool IsParamsGUIOpen() override { return State().m_bParamsGUIOpen.load(); }

  protected:
    virtual CDeviceState& State() = 0;
};

// Over CZtDevice or one of its descendants.
template <class TBase>
class CZtDeviceDefaults : public CDeviceBaseDefaults<TBase> {
  public:
    // CHandleObject
    int32_t OnDestroy() override {
        if (this->State().m_bOpened.load()) {
            this->CloseDevice();
        }
        this->State().m_bXmlLoaded.store(false);
        return 0;
    }
    // CZtDevice
    uint32_t OpenDevice(uint32_t /*nAccessMode*/, uint16_t /*nSwitchoverKey*/) override {
        return ZT_E_NOT_SUPPORTED;  // the transport's open fills the device skeleton
    }
    uint32_t CloseDevice() override { return this->State().Close(); }
    uint32_t GetDeviceInfo(ZT_TS_DEVICE_INFO* pInfo) override {
        return this->State().CopyInfo(pInfo);
    }
    bool IsDeviceConnected() override { return false; }
    uint32_t GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST* pRequest) override {
        return NoMatchInfo(this->State(), pRequest);
    }
    uint32_t OpenDeviceForUpgrade(uint32_t, uint16_t) override { return ZT_E_NOT_SUPPORTED; }
};

// The devices with stream channels: match information is that of channel 0.
class CStreamDeviceDefaults : public CZtDeviceDefaults<CStreamDevice> {
  public:
    // CZtDevice
    uint32_t GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST* pRequest) override {
        return pRequest == nullptr ? ZT_E_INVALID_PARAM : GetAllMatchInfoEx(pRequest, 0);
    }
    // CDeviceBase: the image processing of channel 0's grabbing engine.
    CMediaProcess* GetMediaProcess() override;
    // The display of channel 0's grabbing engine.
    CZtRender* GetRender() override;
    // CStreamDevice
    uint32_t GetAllMatchInfoEx(ZT_TS_MATCH_INFO_REQUEST* pRequest, uint32_t /*nChannel*/) override {
        return CDeviceState::NotSupported(pRequest);
    }
    uint32_t GetOptimalPacketSize(int32_t* pSize, uint32_t /*nChannel*/) override {
        return CDeviceState::NotSupported(pSize);
    }
    uint32_t GetOptimalPacketSize(int32_t* pSize) override {
        return GetOptimalPacketSize(pSize, 0);
    }
    void* GetDevHandle() override { return nullptr; }
    uint32_t GetCtiIndex() override { return ZT_NO_CTI_INDEX; }
    std::string GetDevID() override { return State().m_strLogTag; }
    std::string GetSerialNumber() override { return State().m_strSerialNumber; }
    std::string GetModelName() override { return State().m_strModelName; }
    uint32_t ReservedOperation() override { return ZT_E_NOT_SUPPORTED; }
    bool IsCreatedByGenTL() override { return false; }
};

}  // namespace nsTessaro
