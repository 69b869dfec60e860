/*
 * Binds a device object to one enumeration record and answers the identity, stream and teardown
 * calls that build on that binding. Either init path has the proxy look up the producer index and
 * interface handle, then stores the record, names and log tag, and finally initialises the stream
 * grabber. The flag set by the init path later decides which of the two stored records gives the
 * layer type. There is one stream channel, so the multi-channel calls all end at the same grabber.
 */
#include "Modules/Device/GenTLDevice.h"

#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/Base/TextField.h"
#include "Modules/Device/MultiGrab.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

CGenTLDevice::CGenTLDevice() : m_streamGrab(this, 0), m_proxy(this) {}

CGenTLDevice::~CGenTLDevice() {
    // Closed here when not through a handle, so the debug manager never keeps a pointer to it.
    if (m_state.m_bOpened.load()) {
        // In a destructor this call resolves to this class's own CloseDevice, and the members it
        // uses are still alive because they are destroyed after the body.
        CloseDevice();
    }
}

// Reads at most the field size, so a field filled to its last byte without a terminator stays in
// bounds. m_strDeviceID must be set before the call, because the log tag is built from it here:
// with an empty ID, model "A" and serial "123" give the tag "A(123)".
void CGenTLDevice::BindNames(const char* pModel, size_t nModelSize, const char* pSerial,
                             size_t nSerialSize) {
    m_state.m_strModelName.assign(pModel, strnlen(pModel, nModelSize));
    m_state.m_strSerialNumber.assign(pSerial, strnlen(pSerial, nSerialSize));
    // The device ID is the context of every line of the device; an offline one has none.
    m_state.m_strLogTag = !m_strDeviceID.empty()
                              ? m_strDeviceID
                              : m_state.m_strModelName + "(" + m_state.m_strSerialNumber + ")";
}

uint32_t CGenTLDevice::Init(const ZT_TS_DEVICE_INFO* pInfo) {
    if (pInfo == nullptr)
        return ZT_E_INVALID_PARAM;
    // The proxy writes its outputs just before it succeeds, so a failed lookup leaves the index,
    // IDs and interface handle as they were.
    const uint32_t nRet =
        m_proxy.Init(pInfo, &m_nCtiIndex, m_strDeviceID, m_strInterfaceID, &m_hInterface);
    if (nRet != ZT_OK)
        return nRet;
    m_bCreatedByGenTL = false;
    m_nTLayerType = pInfo->nTLayerType;
    std::memcpy(&m_state.m_stDeviceInfo, pInfo, sizeof(m_state.m_stDeviceInfo));
    switch (pInfo->nTLayerType) {
        case ZT_TLAYER_GIGE:
        case ZT_TLAYER_VIR_GIGE:
        case ZT_TLAYER_FG_GIGE: {
            const ZT_GIGE_DEVICE_INFO& gige = pInfo->SpecialInfo.stGigEInfo;
            BindNames(gige.chModelName, sizeof(gige.chModelName), gige.chSerialNumber,
                      sizeof(gige.chSerialNumber));
            break;
        }
        case ZT_TLAYER_USB3:
        case ZT_TLAYER_VIR_USB3: {
            const ZT_U3V_DEVICE_INFO& u3v = pInfo->SpecialInfo.stUsb3VInfo;
            BindNames(u3v.chModelName, sizeof(u3v.chModelName), u3v.chSerialNumber,
                      sizeof(u3v.chSerialNumber));
            break;
        }
        // The proxy has already refused unknown layer types, so what arrives here is a frame
        // grabber record.
        default: {
            const ZT_FG_DEVICE_INFO& fg = pInfo->SpecialInfo.stFGInfo;
            BindNames(fg.chModelName, sizeof(fg.chModelName), fg.chSerialNumber,
                      sizeof(fg.chSerialNumber));
            break;
        }
    }
    m_streamGrab.Init();
    return ZT_OK;
}

uint32_t CGenTLDevice::InitByGenTL(const ZT_GENTL_DEV_INFO* pInfo) {
    if (pInfo == nullptr)
        return ZT_E_INVALID_PARAM;
    m_proxy.Init(pInfo, &m_nCtiIndex, &m_hInterface);  // binds in every case
    static const struct {
        const char* pName;
        uint32_t nType;
    } kTypes[] = {{"GEV", ZT_TLAYER_FG_GIGE},
                  {"CXP", ZT_TLAYER_FG_CXP},
                  {"CL", ZT_TLAYER_FG_CAML},
                  {"XoF", ZT_TLAYER_FG_XOF}};
    // A text that matches none of the four names leaves 0 and does not fail the binding.
    m_nTLayerType = 0;
    for (const auto& entry : kTypes)
        if (FieldEquals(pInfo->chTLType, entry.pName))
            m_nTLayerType = entry.nType;
    m_bCreatedByGenTL = true;
    // The ID has to be in place before BindNames, which uses it as the log tag.
    m_strDeviceID = FieldView(pInfo->chDeviceID);
    m_strInterfaceID = FieldView(pInfo->chInterfaceID);
    m_stGenTLInfo = *pInfo;
    BindNames(pInfo->chModelName, sizeof(pInfo->chModelName), pInfo->chSerialNumber,
              sizeof(pInfo->chSerialNumber));
    m_streamGrab.Init();
    return ZT_OK;
}

EDeviceAccess CGenTLDevice::IsDeviceAccessible(const ZT_TS_DEVICE_INFO* pInfo,
                                               uint32_t nAccessMode) {
    return CGenTLDeviceProxy::IsDeviceAccessible(pInfo, nAccessMode);
}

// A caller-named record fills m_stGenTLInfo and not m_stDeviceInfo, so its type has to come from
// the layer name.
uint32_t CGenTLDevice::GetTLayerType() {
    return m_bCreatedByGenTL ? TLayerTypeFromName(&m_stGenTLInfo)
                             : GetDeviceTLayerType(&m_state.m_stDeviceInfo);
}

void CGenTLDevice::OnDestroyBegin() {
    m_serialPort.WakeForDestroy();
    CStreamDeviceDefaults::OnDestroyBegin();
}

// Returns 0 even when the close reports an error. The description flag is dropped for a device
// that was already closed too.
int32_t CGenTLDevice::OnDestroy() {
    if (m_state.m_bOpened.load())
        CloseDevice();
    m_state.m_bXmlLoaded.store(false);
    return 0;
}

uint32_t CGenTLDevice::GetStreamChannelNum(uint32_t* pCount) {
    if (pCount == nullptr)
        return ZT_E_INVALID_PARAM;
    *pCount = 1;
    return ZT_OK;
}

// The pointer refers to a member, so it is valid no longer than the device itself.
uint32_t CGenTLDevice::GetStreamHandle(uint32_t nIndex, CStreamGrab** ppGrab) {
    if (ppGrab == nullptr || nIndex != 0)
        return ZT_E_INVALID_PARAM;
    *ppGrab = &m_streamGrab;
    return ZT_OK;
}

CStreamGrab* CGenTLDevice::GetStreamGrab() {
    return &m_streamGrab;
}

uint32_t CGenTLDevice::StartMultiGrabbing(uint32_t nChannelMask, uint32_t* pFailedChannel) {
    // FeatureLoad and FeatureSave hold the same lock, so a start through this call cannot slip in
    // between their not-grabbing check and the end of the file work.
    ScopedLock guard(&m_state.m_deviceLock);
    return StartSingleChannel(&m_streamGrab, nChannelMask, pFailedChannel);
}

uint32_t CGenTLDevice::StopMultiGrabbing() {
    ScopedLock guard(&m_state.m_deviceLock);
    return StopSingleChannel(&m_streamGrab);
}

// Fills in names the enumeration record left empty by reading them from the camera, so the node
// map must be loaded. A failed read is logged and leaves the name empty without stopping the open.
// The log tag is not rebuilt.
void CGenTLDevice::GetDeviceBasicInfo() {
    CGenICam& genICam = m_state.m_genICam;
    ZT_TS_STRING_VALUE stValue;
    if (m_state.m_strSerialNumber.empty()) {
        std::memset(&stValue, 0, sizeof(stValue));
        const uint32_t nRet = genICam.GetStringValue("DeviceSerialNumber", &stValue);
        if (nRet == ZT_OK) {
            m_state.m_strSerialNumber = FieldView(stValue.strValue);
        } else {
            ZT_LOG(ZT_LOG_WARNING, m_state.Tag(), "Get Serial Number fail, Ret[0x%x]", nRet);
        }
    }
    if (m_state.m_strModelName.empty()) {
        std::memset(&stValue, 0, sizeof(stValue));
        const uint32_t nRet = genICam.GetStringValue("DeviceModelName", &stValue);
        if (nRet == ZT_OK) {
            m_state.m_strModelName = FieldView(stValue.strValue);
        } else {
            ZT_LOG(ZT_LOG_WARNING, m_state.Tag(), "Get device model name fail, Ret[0x%x]", nRet);
        }
    }
}

// Returns 0 for a device that is not entered in the shared debug table; OpenDeviceWhithDebug skips
// the table update then.
uint32_t CGenTLDevice::DebugRegistrationType() const {
    if (m_bCreatedByGenTL)
        return 0;
    const uint32_t nType = GetDeviceTLayerType(&m_state.m_stDeviceInfo);
    return nType == ZT_TLAYER_FG_GIGE || nType == ZT_TLAYER_FG_CAML || nType == ZT_TLAYER_FG_CXP ||
                   nType == ZT_TLAYER_FG_XOF
               ? nType
               : 0;
}

// Reads the enumeration record and not the bound name, which GetDeviceBasicInfo may fill in later,
// so the key stays the same before and after an open.
std::string CGenTLDevice::RecordSerialNumber() const {
    const ZT_TS_DEVICE_INFO& info = m_state.m_stDeviceInfo;
    if (GetDeviceTLayerType(&info) == ZT_TLAYER_FG_GIGE)
        return std::string(FieldView(info.SpecialInfo.stGigEInfo.chSerialNumber));
    return std::string(FieldView(info.SpecialInfo.stFGInfo.chSerialNumber));
}

}  // namespace nsTessaro
