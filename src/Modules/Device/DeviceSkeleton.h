// The open and close of every camera class as one fixed sequence of concerns. A transport
// answers each concern through IOpenCloseSteps; RunOpenSkeleton and RunCloseSkeleton call them
// in order, under the device lock, and own the shared log lines and failure paths.
#pragma once

#include <cstdint>
#include <string>

#include "Modules/System/SystemManager.h"
#include "platform/ZtMutex.h"

namespace nsTessaro {

class CZtDevice;
class IDebugTransfer;

class IOpenCloseSteps {
  public:
    virtual ~IOpenCloseSteps() = default;

    virtual CZTMutex* DeviceLock() = 0;
    virtual const char* LogTag() = 0;
    virtual CZtDevice* Device() = 0;
    virtual bool IsOpened() = 0;
    virtual void SetOpened(bool bOpened) = 0;
    virtual bool IsXmlLoaded() = 0;
    virtual void SetXmlLoaded(bool bLoaded) = 0;

    // Open, in order.
    virtual uint32_t DebugModeOpen(uint32_t nAccessMode, uint16_t nSwitchoverKey) = 0;
    virtual uint32_t CheckTransportVersion() { return 0; }
    virtual uint32_t CheckIpConflict() { return 0; }
    virtual uint32_t HandJavaHooks(ZtJavaAttachFunc, ZtJavaDetachFunc, void*) { return 0; }
    virtual uint32_t ConnectTransport(uint32_t nAccessMode, uint16_t nSwitchoverKey) = 0;
    virtual void GiveHandleToPort() = 0;
    virtual uint32_t FetchXml() = 0;
    virtual uint32_t LoadXml() = 0;
    virtual void ClearXmlCacheFlags() = 0;
    virtual void OpenNodeMap() = 0;
    virtual uint32_t InvalidateNodes() = 0;
    virtual uint32_t ApplySettingsAndOpenStreams() = 0;
    virtual void ReadOpenInfo(int64_t* pUptime, std::string* pFirmwareVersion) = 0;
    virtual void BindEventObject() = 0;
    virtual void RestartRecordThread() = 0;
    virtual void ReportOpenCost(double dMs);
    // Type code for the debug manager; 0: this device does not register.
    virtual uint32_t DebugRegistrationType() = 0;
    virtual std::string RecordSerialNumber() = 0;
    // What the debug manager starts and stops for this device; null: listed, never shared.
    virtual IDebugTransfer* DebugTransfer() { return nullptr; }

    // Close, in order.
    virtual uint32_t StopTransDebug() = 0;
    // Streams, record thread, node map closed, port reset, transport handle destroyed, opened
    // cleared, description saved to the cache: in the transport's own order.
    virtual void CloseTransportSide() = 0;
    virtual bool IsParamsGUIOpen() = 0;
    virtual void SetParamsGUIOpen(bool bOpen) = 0;
    virtual void CloseParamsGUI() = 0;
};

struct CDeviceState;

// The steps every camera class answers alike from its state: lock, tag, flags and the
// parameter dialog. A transport's steps derive from it and answer the rest.
class CStateOpenSteps : public IOpenCloseSteps {
  public:
    CStateOpenSteps(CDeviceState& state, CZtDevice* pDevice) : m_state(state), m_pDevice(pDevice) {}

    CZTMutex* DeviceLock() override;
    const char* LogTag() override;
    CZtDevice* Device() override { return m_pDevice; }
    bool IsOpened() override;
    void SetOpened(bool bOpened) override;
    bool IsXmlLoaded() override;
    void SetXmlLoaded(bool bLoaded) override;
    bool IsParamsGUIOpen() override;
    void SetParamsGUIOpen(bool bOpen) override;
    // The parameter dialog library's close, when it is loaded.
    void CloseParamsGUI() override;

  protected:
    CDeviceState& m_state;
    CZtDevice* const m_pDevice;
};

// The switchover key lets another application take the camera over: log lines tell only
// whether one was given, never its value.
inline const char* SwitchoverKeyText(uint16_t nSwitchoverKey) {
    return nSwitchoverKey == 0 ? "0" : "***";
}

class CGenICam;
// DeviceUptime and DeviceFirmwareVersion for the open's log line; a read that fails leaves its
// output as it was (the firmware one is logged under pTag).
void ReadDeviceOpenInfo(CGenICam& genICam, const char* pTag, int64_t* pUptime,
                        std::string* pFirmwareVersion);

// The node map opened on a description just loaded, its nodes invalidated (a failure there is
// only logged under pTag).
void OpenNodeMapLogged(CGenICam& genICam, const char* pTag);

uint32_t RunOpenSkeleton(IOpenCloseSteps& steps, uint32_t nAccessMode, uint16_t nSwitchoverKey);
uint32_t RunCloseSkeleton(IOpenCloseSteps& steps);

}  // namespace nsTessaro
