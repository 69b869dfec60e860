// The Camera Link camera in debug mode 1: described by the description the camera keeps in
// its memory behind its debug location text, read from the camera each time.
#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/Device/CamLDevice.h"
#include "Modules/Device/DeviceSkeleton.h"
#include "Modules/Device/DeviceXmlCache.h"
#include "Modules/System/MulProcessDebugManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {
constexpr uint64_t kDebugUrlAddress = 0x11340;
constexpr uint32_t kDebugUrlSize = 64;
constexpr uint32_t kDebugXmlBufferSize = 0x300000;
constexpr uint64_t kDebugAlignment = 32;
constexpr uint32_t kDeviceTypeCamL = 8;

// A buffer of the debug description's size, zeroed; made on first use and kept.
bool MakeDebugBuffer(std::unique_ptr<uint8_t[], AlignedFree>& pBuffer) {
    if (!pBuffer) {
        pBuffer.reset(
            static_cast<uint8_t*>(ZT_Aligned_Malloc(kDebugXmlBufferSize, kDebugAlignment)));
    }
    if (pBuffer) {
        std::memset(pBuffer.get(), 0, kDebugXmlBufferSize);
    }
    return pBuffer != nullptr;
}
}  // namespace

uint32_t CCamLDevice::GetDebugXmlURLInfo(XmlURLInfo* pInfo) {
    if (pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    // One byte more than the field: the text always ends inside the buffer.
    char chUrl[kDebugUrlSize + 1] = {};
    uint32_t nRet = m_port.ReadMem(chUrl, static_cast<int64_t>(kDebugUrlAddress), kDebugUrlSize);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "ReadMemory failed, nRet[0x%x]", nRet);
        return nRet;
    }
    nRet = ParseLocalXmlURL(chUrl, kDebugUrlSize, pInfo);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "ParseXmlURL failed, nRet[0x%x]", nRet);
    }
    return nRet;
}

uint32_t CCamLDevice::GetGenICamDebugXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength) {
    if (pLength == nullptr || (pBuffer == nullptr && nSize != 0)) {
        return ZT_E_INVALID_PARAM;
    }
    ScopedLock guard(&m_state.m_deviceLock);
    if (!MakeDebugBuffer(m_pDebugRead)) {
        return ZT_E_NO_RESOURCE;
    }
    XmlURLInfo stUrl;
    uint32_t nRet = GetDebugXmlURLInfo(&stUrl);
    if (nRet == ZT_OK) {
        nRet = ReadDebugDescription(m_state.Tag(), stUrl, m_port, m_pDebugRead.get(),
                                    kDebugXmlBufferSize, pBuffer, nSize, pLength);
    }
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get Debug XML failed! Ret[0x%x]", nRet);
    } else {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Get Debug XML success!");
    }
    return nRet;
}

uint32_t CCamLDevice::OpenDeviceWhithDebug(uint32_t nAccessMode, uint16_t nSwitchoverKey) {
    const double dStart = GetHighResTimeMs();
    const int nMode = static_cast<int>(nAccessMode);
    const char* pKey = SwitchoverKeyText(nSwitchoverKey);
    uint32_t nRet = ConnectHandle();
    if (nRet != ZT_OK) {
        return nRet;
    }
    m_port.SetHandle(m_hHandle.load());
    if (!m_state.m_bXmlLoaded.load()) {
        if (!MakeDebugBuffer(m_pXml)) {
            nRet = ZT_E_NO_RESOURCE;
            ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Malloc XMLBuf failed, Ret[0x%x]", nRet);
        } else {
            m_nXmlLength = 0;
            nRet = GetGenICamDebugXML(m_pXml.get(), kDebugXmlBufferSize, &m_nXmlLength);
            if (nRet != ZT_OK) {
                ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get GenICamXML falied, nRet[0x%x]", nRet);
            }
        }
        if (nRet == ZT_OK) {
            nRet = m_state.m_genICam.LoadXml(&m_port, m_state.Tag(), m_pXml.get(), m_nXmlLength, 0,
                                             false);
            if (nRet != ZT_OK) {
                ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Load XML data failed, Ret[0x%x]", nRet);
            }
        }
        if (nRet != ZT_OK) {
            // Nothing of this failed open stays: the connection goes with it.
            ReleaseTransport();
            return nRet;
        }
        m_state.m_bXmlLoaded.store(true);  // the close clears it: the next open reads again
    }
    m_state.m_bOpened.store(true);
    OpenNodeMapLogged(m_state.m_genICam, m_state.Tag());
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Open device success! PrivilegeMode[%d], SwitchoverKey[%s]",
           nMode, pKey);
    m_event.Init(m_state.m_strLogTag, m_hHandle.load(), &m_state.m_genICam);
    nRet = LoadDefaultParam();
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "CamL LoadDefaultParam Ret[0x%x]", nRet);
    }
    // This process is the camera's debug process in the table the owner and the tools share.
    CMulProcessDebugManager::GetInstance()->UpdateShareMemoryCameraInfo(
        kDeviceTypeCamL, m_state.m_strSerialNumber.c_str(), true);
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "OpenDevice debug mode, cost time %fms ",
           GetHighResTimeMs() - dStart);
    return ZT_OK;
}

}  // namespace nsTessaro
