// Open and close of the USB3 Vision camera: the shared skeleton driven through the USB3 steps,
// the open over device memory of the multi-process debug mode and the upgrade-only open.
#include "Modules/Device/U3VDevice.h"

#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/Base/CommonParameters.h"
#include "Modules/Device/DeviceSkeleton.h"
#include "Modules/LoadLibrary/U3VLoadLibrary.h"
#include "Modules/System/MulProcessDebugManager.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "Tessaro/ZtGlobalApi.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {
// Oldest USB3 Vision transport library this library works with.
constexpr int32_t kU3VMinSdkVersion = 0x03050001;
// OpenDeviceWhithDebug writes this type into the shared camera table and DebugRegistrationType
// hands the same value to the skeleton, so both ways of opening name the camera's kind alike.
constexpr uint32_t kDeviceTypeU3V = 4;
// 3 MiB (3 * 1048576 = 3145728 bytes). It is both the allocation size of m_pDebugXml and the limit
// passed to GetGenICamDebugXML, so the two must stay equal.
constexpr uint32_t kDebugXmlBufferSize = 0x300000;
constexpr uint64_t kDebugAlignment = 32;
// Reaches nothing but the log lines of OpenDeviceWhithDebug, because the USB3 connect takes no
// access mode.
constexpr uint32_t kDebugAccessMode = 3;
}  // namespace

// The concerns of the open and close skeleton as the USB3 Vision camera answers them.
class CU3VOpenSteps final : public CStateOpenSteps {
  public:
    // Keeps a reference to the device and owns nothing. OpenDevice and CloseDevice each build one
    // on the stack for a single skeleton run, so it must not outlive that call.
    explicit CU3VOpenSteps(CU3VDevice& device)
        : CStateOpenSteps(device.m_state, &device), m_dev(device) {}

    // Reached only while the device is closed: a refused debug open leaves an open one alone.
    uint32_t DebugModeOpen(uint32_t /*nAccessMode*/, uint16_t nSwitchoverKey) override {
        return m_dev.OpenDeviceWhithDebug(kDebugAccessMode, nSwitchoverKey);
    }
    uint32_t CheckTransportVersion() override {
        return CU3VDevice::IsValidVersion() ? ZT_OK : ZT_E_OLD_VERSION;
    }
    uint32_t HandJavaHooks(ZtJavaAttachFunc pAttach, ZtJavaDetachFunc pDetach,
                           void* pContext) override {
        // The two hooks have to cross the library's interface as plain void pointers, hence the
        // casts. A refusal is logged here and also returned, which leaves the skeleton to decide
        // whether the open goes on.
        const uint32_t nStatus = ZT_U3V_JavaAttachDetach(
            reinterpret_cast<void*>(pAttach), reinterpret_cast<void*>(pDetach), pContext);
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, LogTag(), "U3V Java AttachDetach failed, Ret[0x%x]", nStatus);
        }
        return nStatus;
    }
    uint32_t ConnectTransport(uint32_t /*nAccessMode*/, uint16_t /*nSwitchoverKey*/) override {
        // Mode and key are dropped because connecting over USB3 uses neither. A device that is
        // open or still holds a handle answers ZT_E_BAD_STATE from ConnectU3VHandle.
        return m_dev.OpenU3VHandle();
    }
    // FetchXml reads the manifest through this port, so the port needs the connected handle before
    // that step runs.
    void GiveHandleToPort() override { m_dev.m_port.SetHandle(m_dev.m_hU3VHandle.load()); }
    uint32_t FetchXml() override { return m_dev.GetXmlInfo(); }
    uint32_t LoadXml() override {
        uint32_t nCapacity = 0;
        const uint8_t* pBuffer = m_dev.m_xmlCacheInfo.GetBufferAdapter(nCapacity);
        // The length was recorded by GetXmlInfo and the capacity comes from the cache, so they are
        // compared before the parser gets the pointer. A length equal to the capacity passes; one
        // byte more is refused, as the parser would read past the buffer.
        if (pBuffer == nullptr || m_dev.m_nXmlLength == 0 || m_dev.m_nXmlLength > nCapacity) {
            ZT_LOG(ZT_LOG_ERROR, LogTag(), "Get xml file failed, Ret[0x%x]", ZT_E_NO_RESOURCE);
            return ZT_E_NO_RESOURCE;
        }
        ZT_LOG(ZT_LOG_INFO, LogTag(), "Get GenICamXML len [0x%x] Type[%d]", m_dev.m_nXmlLength,
               static_cast<int>(m_dev.m_xmlCacheInfo.GetXmlType()));
        return m_dev.m_state.m_genICam.LoadXml(&m_dev.m_port, LogTag(), pBuffer, m_dev.m_nXmlLength,
                                               m_dev.m_xmlCacheInfo.GetXmlType(), false);
    }
    void ClearXmlCacheFlags() override { m_dev.m_xmlCacheInfo.UpdateFlags(false, false); }
    void OpenNodeMap() override { m_dev.m_state.m_genICam.SetDeviceOpen(); }
    uint32_t InvalidateNodes() override { return m_dev.m_state.m_genICam.InvalidateNodes(); }
    uint32_t ApplySettingsAndOpenStreams() override {
        // Settings go in before the stream channel opens, since several setters refuse once
        // grabbing runs. None of the three calls can fail the open: the step reports ZT_OK
        // whatever they met.
        m_dev.ApplyU3VConfig();
        m_dev.GetDeviceBasicInfo();
        m_dev.m_streamGrab.Open();  // a channel that does not open leaves the camera open
        return ZT_OK;
    }
    void ReadOpenInfo(int64_t* pUptime, std::string* pFirmwareVersion) override {
        ReadDeviceOpenInfo(m_dev.m_state.m_genICam, LogTag(), pUptime, pFirmwareVersion);
    }
    void BindEventObject() override {
        // The event object receives the raw handle and the node map, which is why CloseU3VDevice
        // deinitialises it before that handle is destroyed.
        m_dev.m_event.Init(LogTag(), m_dev.m_hU3VHandle.load(), &m_dev.m_state.m_genICam);
    }
    void RestartRecordThread() override { m_dev.m_state.m_genICam.RecordNeedInfo(); }
    uint32_t DebugRegistrationType() override { return kDeviceTypeU3V; }
    std::string RecordSerialNumber() override { return m_dev.RecordSerialNumber(); }
    IDebugTransfer* DebugTransfer() override { return &m_dev.m_debugShare; }

    uint32_t StopTransDebug() override { return m_dev.m_debugShare.StopTransDebug(); }
    void CloseTransportSide() override { m_dev.CloseU3VDevice(); }

  private:
    CU3VDevice& m_dev;
};

// The driver only has to report a version, while the transport library's version must also reach
// the minimum. For example, 0x03050000 is one below the limit and fails even if both queries
// succeed.
bool CU3VDevice::IsValidVersion() {
    uint32_t nDriver = 0;
    uint32_t nSdk = 0;
    bool bValid = ZT_U3V_GetDriverVersion(&nDriver) == ZT_OK;
    // The query stands left of the && on purpose: it runs even when the driver query failed, so
    // the log line below can show both versions.
    bValid = ZT_U3V_GetSDKVersion(&nSdk) == ZT_OK && bValid;
    // The comparison is signed, so a version with its top bit set turns negative and counts as too
    // old.
    bValid = bValid && static_cast<int32_t>(nSdk) >= kU3VMinSdkVersion;
    ZT_LOG(ZT_LOG_INFO, "", "Tessaro[0x%x], U3V SDKVersion[0x%x], DriverVersion[0x%x]",
           ZT_SDK_VERSION_UNKNOWN, nSdk, nDriver);
    return bValid;
}

// Creates a library handle, connects it and only then publishes it in m_hU3VHandle. The normal,
// debug and upgrade-only opens all depend on it. It leaves m_bOpened alone: the callers decide
// when the device counts as open.
uint32_t CU3VDevice::ConnectU3VHandle(bool bForUpgrade) {
    // Both tests are needed. OpenDeviceWhithDebug holds a handle well before it sets the flag, and
    // a second connect in that span would overwrite the handle and lose it.
    if (m_state.m_bOpened.load() || m_hU3VHandle.load() != nullptr) {
        return ZT_E_BAD_STATE;
    }
    void* hHandle = nullptr;
    const uint32_t nLogSwitch = GetSdkContext()->IsLogEnabled() ? 1 : 0;
    uint32_t nStatus = ZT_U3V_CreateHandle(&hHandle, nLogSwitch, m_state.Tag());
    // Any failure to create the handle is reported as ZT_E_NO_RESOURCE, whereas a failed connect
    // below passes the library's own status on.
    if (nStatus != ZT_OK || hHandle == nullptr) {
        return ZT_E_NO_RESOURCE;
    }
    ZT_U3V_LIB_DEVICE_INFO stRecord;
    CopyLibraryRecord(&stRecord);
    if (bForUpgrade) {
        nStatus = ZT_U3V_ConnectDeviceForUpgrade(hHandle, &stRecord);
    } else {
        ZT_U3V_SetLogDebugLevel(GetSdkContext()->GetLogLevel());
        nStatus = ZT_U3V_ConnectDevice(hHandle, &stRecord);
    }
    if (nStatus != ZT_OK) {
        // The handle is still a local here, so DestroyU3VHandle would not find it and it has to be
        // destroyed directly.
        ZT_U3V_DestroyHandle(hHandle);
        return nStatus;
    }
    // Kept only once connected: a handle present is a connected one, which every setting needs.
    m_hU3VHandle.store(hHandle);
    // Without it the loss is still seen, at the first access that fails.
    const uint32_t nRegister =
        ZT_U3V_RegisterExceptionCallBack(hHandle, &OnTransportException, this);
    if (nRegister != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, m_state.Tag(), "Register connection exception failed, Ret[0x%x]",
               nRegister);
    }
    return ZT_OK;
}

void CU3VDevice::DestroyU3VHandle() {
    // The exchange takes the handle and clears the member in one atomic step. A second call gets
    // null and does nothing, so one handle is never destroyed twice.
    void* hHandle = m_hU3VHandle.exchange(nullptr);
    if (hHandle != nullptr) {
        // The library calls this object no more before its handle goes.
        ZT_U3V_RegisterExceptionCallBack(hHandle, nullptr, nullptr);
        ZT_U3V_DestroyHandle(hHandle);
    }
}

uint32_t CU3VDevice::OpenU3VHandle() {
    return ConnectU3VHandle(false);
}

// The order of the steps lies in RunOpenSkeleton; the steps object only answers each one for this
// camera.
uint32_t CU3VDevice::OpenDevice(uint32_t nAccessMode, uint16_t nSwitchoverKey) {
    CU3VOpenSteps steps(*this);
    return RunOpenSkeleton(steps, nAccessMode, nSwitchoverKey);
}

// The steps route the transport part to CloseU3VDevice and the end of debug sharing to
// m_debugShare.
uint32_t CU3VDevice::CloseDevice() {
    CU3VOpenSteps steps(*this);
    return RunCloseSkeleton(steps);
}

// Takes the connection down from its users to the handle itself: stream, record thread, port, node
// map and events go first, the handle after them. The device lock is held throughout.
void CU3VDevice::CloseU3VDevice() {
    ScopedLock guard(&m_state.m_deviceLock);
    CGenICam& genICam = m_state.m_genICam;
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Close device begin!");
    m_streamGrab.Close();
    genICam.StopRecordThread();
    // The uptime is read for the log only, and a failed read changes nothing. It has to happen
    // before the port loses its handle, because the node map was loaded on that port.
    if (m_state.m_bXmlLoaded.load() && genICam.IsOpen()) {
        ZT_TS_INT_VALUE_EX stUptime;
        std::memset(&stUptime, 0, sizeof(stUptime));
        if (genICam.GetIntValueEx("DeviceUptime", &stUptime) == ZT_OK) {
            ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "DeviceUptime[%lld]",
                   static_cast<long long>(stUptime.nValue));
        }
    }
    // The port lets go of the handle while it is still valid, so no later register access can use
    // a destroyed one.
    m_port.ResetHandle();
    genICam.SetDeviceClosed();
    // A registration after the close must not reach the destroyed handle.
    m_event.Deinit();
    DestroyU3VHandle();
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Close device success!");
    // Cleared only after the handle is gone. Until both are clear, ConnectU3VHandle refuses, so a
    // new open cannot begin in the middle of this close.
    m_state.m_bOpened.store(false);
    m_xmlCacheInfo.UpdateXmlFile();
}

// Zero in the configuration means "not set" and leaves the library's own value in place: a
// transfer size of 0 is skipped, 1048576 is passed on. The handle must already be connected. The
// results of the setters are dropped, so a refused value is logged but does not stop the open.
void CU3VDevice::ApplyU3VConfig() {
    const CCommonParameters& params = CCommonParameters::GetInstance();
    const int32_t nImageNodeNum = params.GetCommonParams().nImageNodeNum;
    if (nImageNodeNum != 0) {
        ZT_U3V_SetImageNodeNum(m_hU3VHandle.load(), static_cast<uint32_t>(nImageNodeNum));
    }
    const IniU3VParams& u3v = params.GetU3VParams();
    if (u3v.nTransferSize != 0) {
        SetTransferSize(static_cast<uint32_t>(u3v.nTransferSize));
    }
    if (u3v.nTransferWays != 0) {
        SetTransferWays(static_cast<uint32_t>(u3v.nTransferWays));
    }
    if (u3v.nEventBufferNum != 0) {
        SetEventNodeNum(static_cast<uint32_t>(u3v.nEventBufferNum));
    }
    if (u3v.nStreamPayloadTimeout != 0) {
        SetStreamPayloadTimeout(static_cast<uint32_t>(u3v.nStreamPayloadTimeout));
    }
    if (u3v.nSIControlRegTimeout != 0) {
        SetSIControlRegTimeout(static_cast<uint32_t>(u3v.nSIControlRegTimeout));
    }
    if (u3v.nSyncTimeout != 0) {
        SetSyncTimeOut(static_cast<uint32_t>(u3v.nSyncTimeout));
    }
}

// Prefers the texts of the device record and asks the camera's nodes only when one is empty, so
// the node map must be open by then. If the node fails too, the text stays empty and a warning is
// logged.
void CU3VDevice::GetDeviceBasicInfo() {
    CGenICam& genICam = m_state.m_genICam;
    const ZT_U3V_DEVICE_INFO& u3v = m_state.m_stDeviceInfo.SpecialInfo.stUsb3VInfo;
    ZT_TS_STRING_VALUE stValue;
    m_state.m_strSerialNumber = RecordSerialNumber();
    if (m_state.m_strSerialNumber.empty()) {
        std::memset(&stValue, 0, sizeof(stValue));
        const uint32_t nRet = genICam.GetStringValue("DeviceSerialNumber", &stValue);
        if (nRet == ZT_OK) {
            // strnlen stops at the end of the array, so a value that fills it without a terminator
            // is still copied within bounds.
            m_state.m_strSerialNumber.assign(stValue.strValue,
                                             strnlen(stValue.strValue, sizeof(stValue.strValue)));
        } else {
            ZT_LOG(ZT_LOG_WARNING, m_state.Tag(), "Get Serial Number fail, Ret[0x%x]", nRet);
        }
    }
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Device serial number: %s",
           m_state.m_strSerialNumber.c_str());
    m_state.m_strModelName.assign(u3v.chModelName,
                                  strnlen(u3v.chModelName, sizeof(u3v.chModelName)));
    if (m_state.m_strModelName.empty()) {
        std::memset(&stValue, 0, sizeof(stValue));
        const uint32_t nRet = genICam.GetStringValue("DeviceModelName", &stValue);
        if (nRet == ZT_OK) {
            m_state.m_strModelName.assign(stValue.strValue,
                                          strnlen(stValue.strValue, sizeof(stValue.strValue)));
        } else {
            ZT_LOG(ZT_LOG_WARNING, m_state.Tag(), "Get device model name fail, Ret[0x%x]", nRet);
        }
    }
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Device model name: %s", m_state.m_strModelName.c_str());
}

// Does its own short open instead of running the skeleton: version check, connect, description
// from device memory, node map, settings, events. It neither opens the stream channel nor fills in
// serial number and model name. The access mode and key serve the log lines only.
uint32_t CU3VDevice::OpenDeviceWhithDebug(uint32_t nAccessMode, uint16_t nSwitchoverKey) {
    const double dStart = GetHighResTimeMs();
    const int nMode = static_cast<int>(nAccessMode);
    const char* pKey = SwitchoverKeyText(nSwitchoverKey);
    if (!IsValidVersion()) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "PrivilegeMode[%d], SwitchoverKey[%s], Ret[0x%x]",
               nMode, pKey, ZT_E_OLD_VERSION);
        return ZT_E_OLD_VERSION;
    }
    uint32_t nRet = OpenU3VHandle();
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(),
               "Open device failed! PrivilegeMode[%d], SwitchoverKey[%s], Ret[0x%x]", nMode, pKey,
               nRet);
        return nRet;
    }
    // GetGenICamDebugXML reads device memory through this port, so the handle must be in place
    // before it is called.
    m_port.SetHandle(m_hU3VHandle.load());
    // Allocated at the first debug open and kept for later ones; only its content is renewed.
    if (!m_pDebugXml) {
        m_pDebugXml.reset(
            static_cast<uint8_t*>(ZT_Aligned_Malloc(kDebugXmlBufferSize, kDebugAlignment)));
    }
    if (!m_pDebugXml) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Malloc XMLBuf failed, Ret[0x%x]", ZT_E_NO_RESOURCE);
        nRet = ZT_E_NO_RESOURCE;
    } else {
        // Without the clearing, a shorter description would leave the tail of the previous one
        // behind it: after 5000 bytes, a new one of 3000 would be followed by 2000 old bytes.
        std::memset(m_pDebugXml.get(), 0, kDebugXmlBufferSize);
        m_nDebugXmlLength = 0;
        nRet = GetGenICamDebugXML(m_pDebugXml.get(), kDebugXmlBufferSize, &m_nDebugXmlLength);
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get GenICamXML falied, nRet[0x%x]", nRet);
        }
    }
    // Allocation and read failures skip the load and meet in the one cleanup below, so the port
    // and handle are released in a single place.
    if (nRet == ZT_OK) {
        nRet = m_state.m_genICam.LoadXml(&m_port, m_state.Tag(), m_pDebugXml.get(),
                                         m_nDebugXmlLength, 0, false);
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Load XML data failed, Ret[0x%x]", nRet);
        }
    }
    if (nRet != ZT_OK) {
        // Nothing of this failed open stays: the device is as it was before it.
        m_port.ResetHandle();
        DestroyU3VHandle();
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(),
               "Open device failed! PrivilegeMode[%d], SwitchoverKey[%s], Ret[0x%x]", nMode, pKey,
               nRet);
        return nRet;
    }
    m_state.m_bXmlLoaded.store(false);  // not the cached description: the next open loads again
    m_state.m_genICam.SetDeviceOpen();
    ApplyU3VConfig();
    // A failure here is logged and the open still succeeds.
    const uint32_t nInvalidate = m_state.m_genICam.InvalidateNodes();
    if (nInvalidate != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Invalidate Nodes failed, Ret[0x%x]", nInvalidate);
    } else {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Invalidate Nodes success");
    }
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Open device success! PrivilegeMode[%d], SwitchoverKey[%s]",
           nMode, pKey);
    m_event.Init(m_state.Tag(), m_hU3VHandle.load(), &m_state.m_genICam);
    // Set only once nothing more can fail. Until then IsBusy answers true, and feature and upgrade
    // calls are refused.
    m_state.m_bOpened.store(true);
    // This process is the camera's debug process in the table the owner and the tools share.
    CMulProcessDebugManager::GetInstance()->UpdateShareMemoryCameraInfo(
        kDeviceTypeU3V, RecordSerialNumber().c_str(), true);
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "OpenDevice debug mode, cost time %fms ",
           GetHighResTimeMs() - dStart);
    return ZT_OK;
}

// Makes the connection and nothing else: no description, port handle, settings or stream. That is
// enough for LocalUpgrade and GetUpgradeProcess, which need just the flag and the handle.
uint32_t CU3VDevice::OpenDeviceForUpgrade(uint32_t /*nAccessMode*/, uint16_t /*nSwitchoverKey*/) {
    ScopedLock guard(&m_state.m_deviceLock);
    const uint32_t nStatus = ConnectU3VHandle(true);
    if (nStatus == ZT_OK) {
        // Without the flag IsBusy would stay true and LocalUpgrade would answer ZT_E_BAD_STATE on
        // a connected camera.
        m_state.m_bOpened.store(true);
    }
    return nStatus;
}

}  // namespace nsTessaro
