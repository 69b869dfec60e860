// A stream device whose operations apart from node access and its channels answer as a
// connected camera with nothing to say would. The tests' fakes derive from it, load their own
// node access and fill m_vecGrab.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Modules/Device/DeviceRecords.h"
#include "Modules/Device/StreamDevice.h"
#include "Modules/Stream/StreamGrab.h"
#include "Tessaro/ZtErrorCode.h"

namespace tessaro_test {

// Answers from three sources: the layer type, model and serial fixed at construction, the engines
// in m_vecGrab, and constants for the rest, where 0 means success and nullptr means the part does
// not exist. A derived fake overrides just the calls its test cares about. It must fill m_vecGrab
// before the code under test asks for a stream, and empty it through DeleteGrabs in its own
// destructor.
class StubStreamDevice : public nsTessaro::CStreamDevice {
  public:
    StubStreamDevice(uint32_t nLayerType, std::string strModel, std::string strSerial)
        : m_nLayerType(nLayerType),
          m_strModel(std::move(strModel)),
          m_strSerial(std::move(strSerial)) {}

    // The engines, channel i at i. The derived class deletes them (DeleteGrabs) while its node
    // access is still alive.
    std::vector<nsTessaro::CStreamGrab*> m_vecGrab;

    int32_t OnDestroy() override { return 0; }
    nsTessaro::CMediaProcess* GetMediaProcess() override { return nullptr; }
    nsTessaro::CTransportLayer* GetPort() override { return nullptr; }
    nsTessaro::CDeviceEventGrab* GetEventGrab() override { return nullptr; }
    nsTessaro::CZtRender* GetRender() override { return nullptr; }
    uint32_t GetGenICamXML(uint8_t*, uint32_t, uint32_t*, bool) override { return 0; }
    uint32_t LocalUpgrade(const char*) override { return 0; }
    uint32_t GetUpgradeProcess(uint32_t*) override { return 0; }
    uint32_t FeatureLoad(const char*, ZT_FEATURE_ERROR_LIST*) override { return 0; }
    uint32_t FeatureSave(const char*, ZT_FEATURE_NODE_LIST*) override { return 0; }
    nsTessaro::CSerialPortManager* GetSerialPortManager() override { return nullptr; }
    void* GetTlProxy() override { return nullptr; }
    void SetParamsGUIOpen(bool) override {}
    bool IsParamsGUIOpen() override { return false; }
    uint32_t OpenDevice(uint32_t, uint16_t) override { return 0; }
    uint32_t CloseDevice() override { return 0; }
    // Reports success but leaves the caller's structure as it was. A test whose code reads the
    // result has to override this.
    uint32_t GetDeviceInfo(ZT_TS_DEVICE_INFO*) override { return 0; }
    bool IsDeviceConnected() override { return true; }
    uint32_t GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST*) override { return 0; }
    uint32_t OpenDeviceForUpgrade(uint32_t, uint16_t) override { return 0; }
    uint32_t GetAllMatchInfoEx(ZT_TS_MATCH_INFO_REQUEST*, uint32_t) override { return 0; }
    uint32_t GetOptimalPacketSize(int32_t*, uint32_t) override { return 0; }
    uint32_t GetOptimalPacketSize(int32_t*) override { return 0; }
    // Follows m_vecGrab, so a fake with two engines reports 2, and one that has not filled it yet
    // reports 0. The pointer is written unchecked and must be valid.
    uint32_t GetStreamChannelNum(uint32_t* p) override {
        *p = static_cast<uint32_t>(m_vecGrab.size());
        return 0;
    }
    uint32_t GetStreamHandle(uint32_t, nsTessaro::CStreamGrab**) override { return 0; }
    // The default stream is channel 0. With no engines loaded, at() throws std::out_of_range
    // instead of returning null.
    nsTessaro::CStreamGrab* GetStreamGrab() override { return m_vecGrab.at(0); }
    uint32_t StartMultiGrabbing(uint32_t, uint32_t*) override { return 0; }
    uint32_t StopMultiGrabbing() override { return 0; }
    uint32_t GetTLayerType() override { return m_nLayerType; }
    void* GetDevHandle() override { return nullptr; }
    uint32_t GetCtiIndex() override { return nsTessaro::ZT_NO_CTI_INDEX; }
    // Joins both names, so model "SimCam" with serial "SN1" gives "SimCam(SN1)".
    std::string GetDevID() override { return m_strModel + "(" + m_strSerial + ")"; }
    std::string GetSerialNumber() override { return m_strSerial; }
    std::string GetModelName() override { return m_strModel; }
    // Unlike the other status calls here, this one refuses.
    uint32_t ReservedOperation() override { return ZT_E_NOT_SUPPORTED; }
    bool IsCreatedByGenTL() override { return false; }

  protected:
    // No destructor here calls this, because by then the derived class's node access would already
    // be gone. Clearing the vector makes a second call do nothing and brings the channel count
    // back to 0.
    void DeleteGrabs() {
        for (auto* pGrab : m_vecGrab)
            delete pGrab;
        m_vecGrab.clear();
    }

  private:
    uint32_t m_nLayerType;
    std::string m_strModel;
    std::string m_strSerial;
};

}  // namespace tessaro_test
