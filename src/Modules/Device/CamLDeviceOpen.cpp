// Open and close of the Camera Link device: the shared skeleton driven through its steps. The
// description comes through the library as plain text, read from the camera at every open.
#include "Modules/Device/CamLDevice.h"

#include "Modules/Device/DeviceSkeleton.h"
#include "Modules/LoadLibrary/CamLLoadLibrary.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
constexpr uint32_t kDebugAccessMode = 3;
}  // namespace

class CCamLOpenSteps final : public CStateOpenSteps {
  public:
    explicit CCamLOpenSteps(CCamLDevice& device)
        : CStateOpenSteps(device.m_state, &device), m_dev(device) {}

    // Reached only while the device is closed: a refused debug open leaves an open one alone.
    uint32_t DebugModeOpen(uint32_t /*nAccessMode*/, uint16_t nSwitchoverKey) override {
        return m_dev.OpenDeviceWhithDebug(kDebugAccessMode, nSwitchoverKey);
    }
    uint32_t ConnectTransport(uint32_t /*nAccessMode*/, uint16_t /*nSwitchoverKey*/) override {
        return m_dev.ConnectHandle();
    }
    void GiveHandleToPort() override { m_dev.m_port.SetHandle(m_dev.m_hHandle.load()); }
    // Read at every open: a camera may have been given another description since.
    uint32_t FetchXml() override {
        if (IsXmlLoaded()) {
            return ZT_OK;
        }
        uint32_t nLength = 0;
        const uint32_t nRet = m_dev.GetGenICamXML(nullptr, 0, &nLength, true);
        ZT_LOG(ZT_LOG_INFO, LogTag(), "Get GenICamXML len [0x%x]  ZipLen [0x%x]  GenICamType [%d]",
               nLength, 0u, 0);
        if (nRet == ZT_OK && nLength == 0) {
            return ZT_E_NO_DATA;  // nothing to load a node map from
        }
        return nRet;
    }
    uint32_t LoadXml() override {
        return m_dev.m_state.m_genICam.LoadXml(&m_dev.m_port, LogTag(), m_dev.m_pXml.get(),
                                               m_dev.m_nXmlLength, 0, false);
    }
    void ClearXmlCacheFlags() override {}
    void OpenNodeMap() override { m_dev.m_state.m_genICam.SetDeviceOpen(); }
    uint32_t InvalidateNodes() override { return m_dev.m_state.m_genICam.InvalidateNodes(); }
    // The defaults do not fail the open.
    uint32_t ApplySettingsAndOpenStreams() override {
        const uint32_t nRet = m_dev.LoadDefaultParam();
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, LogTag(), "CamL LoadDefaultParam Ret[0x%x]", nRet);
        }
        return ZT_OK;
    }
    void ReadOpenInfo(int64_t* pUptime, std::string* pFirmwareVersion) override {
        ReadDeviceOpenInfo(m_dev.m_state.m_genICam, LogTag(), pUptime, pFirmwareVersion);
    }
    void BindEventObject() override {
        m_dev.m_event.Init(m_dev.m_state.m_strLogTag, m_dev.m_hHandle.load(),
                           &m_dev.m_state.m_genICam);
    }
    void RestartRecordThread() override {}
    uint32_t DebugRegistrationType() override { return ZT_TLAYER_CAML; }
    std::string RecordSerialNumber() override { return m_dev.m_state.m_strSerialNumber; }
    IDebugTransfer* DebugTransfer() override { return &m_dev.m_debugShare; }

    uint32_t StopTransDebug() override { return m_dev.m_debugShare.StopTransDebug(); }
    void CloseTransportSide() override {
        ZT_TS_INT_VALUE_EX stUptime{};
        if (IsXmlLoaded() &&
            m_dev.m_state.m_genICam.GetIntValueEx("DeviceUptime", &stUptime) == ZT_OK) {
            ZT_LOG(ZT_LOG_INFO, LogTag(), "[CloseDevice]DeviceUptime[%lld]",
                   static_cast<long long>(stUptime.nValue));
        }
        m_dev.m_state.m_genICam.SetDeviceClosed();
        m_dev.ReleaseTransport();
        m_dev.m_state.m_bOpened.store(false);
        m_dev.m_state.m_bXmlLoaded.store(false);
    }

  private:
    CCamLDevice& m_dev;
};

uint32_t CCamLDevice::OpenDevice(uint32_t nAccessMode, uint16_t nSwitchoverKey) {
    CCamLOpenSteps steps(*this);
    return RunOpenSkeleton(steps, nAccessMode, nSwitchoverKey);
}

uint32_t CCamLDevice::CloseDevice() {
    CCamLOpenSteps steps(*this);
    return RunCloseSkeleton(steps);
}

}  // namespace nsTessaro
