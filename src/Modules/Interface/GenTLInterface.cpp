/*
 * Binds an interface object to one enumerated or producer record, opens it and brings up its node
 * map, then takes all of that down again. One of the two Init methods must succeed first, because
 * it supplies the ID and producer index that the later calls use. OpenInterface then stores the
 * handle, gives it to the port, loads the description and binds the event object. CloseInterface
 * undoes this, and DeInit also releases display and image processing. The atomic handle doubles as
 * the open state: null means closed.
 */
#include "Modules/Interface/GenTLInterface.h"

#include <cstring>

#include "Modules/Base/TextField.h"
#include "Modules/LoadLibrary/GUILoadLibrary.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Tessaro/ZtErrorCode.h"
#include "Tessaro/ZtNodeRecords.h"
#include "log/ZtLog.h"

namespace nsTessaro {

CGenTLInterface::CGenTLInterface() : m_event(this), m_proxy(this) {}

// Does not close the producer interface itself; that happens in CloseInterface, which OnDestroy
// reaches through DeInit. The event member's own destructor still stops its delivery thread.
CGenTLInterface::~CGenTLInterface() = default;

// Runs with the interface lock held and needs m_strID already set, since the log tag, display and
// image processing are all keyed by it.
uint32_t CGenTLInterface::BindCommon() {
    m_state.m_strLogTag = m_strID;
    m_render.Init(m_strID);
    m_mediaProcess.Init(m_strID);
    return ZT_OK;
}

uint32_t CGenTLInterface::Init(const ZT_INTERFACE_INFO* pInfo) {
    if (pInfo == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_state.m_deviceLock);
    // The index goes to a local first, so a failed lookup leaves the earlier binding of this
    // object unchanged.
    uint32_t nIndex = 0;
    const uint32_t nRet = m_proxy.Init(pInfo, &nIndex);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, std::string(FieldView(pInfo->chInterfaceID)).c_str(),
               "Init failed! Ret[0x%x]", nRet);
        return nRet;
    }
    m_nCtiIndex = nIndex;
    m_bOpenedByGenTL = false;
    std::memcpy(&m_stInfo, pInfo, sizeof(m_stInfo));
    m_nInterfaceType = pInfo->nTLayerType;
    m_strID = std::string(FieldView(pInfo->chInterfaceID));
    return BindCommon();
}

uint32_t CGenTLInterface::InitByGenTL(const ZT_GENTL_IF_INFO* pInfo) {
    if (pInfo == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_state.m_deviceLock);
    uint32_t nIndex = 0;
    const uint32_t nRet = m_proxy.Init(pInfo, &nIndex);
    if (nRet != ZT_OK)
        return nRet;
    m_nCtiIndex = nIndex;
    // Makes GetGenTLInterfaceInfo answer with the record copied below; after the other Init it
    // refuses.
    m_bOpenedByGenTL = true;
    m_strID = std::string(FieldView(pInfo->chInterfaceID));
    std::memcpy(&m_stGenTLInfo, pInfo, sizeof(m_stGenTLInfo));
    return BindCommon();
}

// The handle is cleared after the proxy's close, so IsOpen stays true until that call has
// returned.
void CGenTLInterface::UndoOpen() {
    m_proxy.CloseInterface();
    m_hInterface.store(nullptr);
}

uint32_t CGenTLInterface::OpenInterface(const char* /*pConfig*/) {
    ScopedLock guard(&m_state.m_deviceLock);
    if (m_hInterface.load() != nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(),
               "IFHandle is not null, This Interface may already opened");
        return ZT_E_BAD_STATE;
    }
    IF_HANDLE hInterface = nullptr;
    uint32_t nRet = m_proxy.OpenInterface(&hInterface);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(), "Open Interface failed [%#x]", nRet);
        return nRet;
    }
    m_hInterface.store(hInterface);
    // The port needs the handle before the description is loaded, because LoadXml is given this
    // port for the node map.
    m_port.SetHandle(m_nCtiIndex, hInterface);
    nRet = GetXmlInfo();
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(), "Get Interface xml failed [%#x]", nRet);
        // The event object is not bound yet at this point, so resetting the port and closing the
        // producer interface undoes everything done so far.
        m_port.ResetHandle();
        UndoOpen();
        return nRet;
    }
    // CloseInterface does not reset this flag, so a reopened interface keeps the node map it
    // already has and skips the load.
    if (!m_state.m_bXmlLoaded.load()) {
        nRet = LoadDescription();
        if (nRet != ZT_OK) {
            m_port.ResetHandle();
            UndoOpen();
            return nRet;
        }
    }
    m_state.m_genICam.SetDeviceOpen();
    // From here on callbacks can be registered; the event object refuses them while its handle is
    // null.
    m_event.Init(m_strID, hInterface, &m_state.m_genICam, m_nCtiIndex);
    m_state.m_bOpened.store(true);
    LogOpenInfo();
    return ZT_OK;
}

uint32_t CGenTLInterface::LoadDescription() {
    uint32_t nCapacity = 0;
    const uint8_t* pBuffer = m_xmlCacheInfo.GetBufferAdapter(nCapacity);
    // The length must lie between 1 and the buffer's capacity. With a capacity of 4096, a length
    // of 5000 is refused, as LoadXml would otherwise read past the buffer.
    if (pBuffer == nullptr || m_nXmlLength == 0 || m_nXmlLength > nCapacity) {
        ZT_LOG(ZT_LOG_INFO, m_strID.c_str(), "XmlCacheInfo'Buffer is null, nRet[0x%x]",
               ZT_E_NO_RESOURCE);
        return ZT_E_NO_RESOURCE;
    }
    const uint32_t nRet = m_state.m_genICam.LoadXml(&m_port, m_strID.c_str(), pBuffer, m_nXmlLength,
                                                    m_xmlCacheInfo.GetXmlType(), true);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(), "Open Interface failed [%#x]", nRet);
        m_xmlCacheInfo.UpdateFlags(false, false);
        return nRet;
    }
    m_state.m_bXmlLoaded.store(true);
    ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(), "Load XML success");
    return ZT_OK;
}

// Serves the log only: the values start zeroed and read failures are not passed on, so a node that
// cannot be read never makes the open fail.
void CGenTLInterface::LogOpenInfo() {
    ZT_TS_INT_VALUE_EX stUptime{};
    m_state.m_genICam.GetIntValueEx("DeviceUptime", &stUptime);
    ZT_TS_STRING_VALUE stFirmware{};
    m_state.m_genICam.GetStringValue("DeviceFirmwareVersion", &stFirmware);
    ZT_TS_STRING_VALUE stType{};
    uint32_t nAccess = 0;
    if (m_state.m_genICam.XML_GetNodeAccessMode("FirmwareVersionType", &nAccess) == ZT_OK &&
        (nAccess == ZT_XML_ACCESS_RO || nAccess == ZT_XML_ACCESS_RW))
        m_state.m_genICam.GetStringValue("FirmwareVersionType", &stType);
    ZT_LOG(ZT_LOG_INFO, m_strID.c_str(),
           "Open interface success! DeviceUptime[%lld], DeviceFirmwareVersion[%s], "
           "FirmwareVersionType[%s]",
           static_cast<long long>(stUptime.nValue),
           std::string(FieldView(stFirmware.strValue)).c_str(),
           std::string(FieldView(stType.strValue)).c_str());
}

uint32_t CGenTLInterface::CloseInterface() {
    // Deliveries end before the lock is taken: a callback in progress may call into this
    // interface and would wait for the lock while the close waits for it.
    m_event.Deinit();
    ScopedLock guard(&m_state.m_deviceLock);
    // Of two closes running at once, the second waits for the lock, then finds the handle null and
    // returns ZT_E_BAD_STATE.
    if (m_hInterface.load() == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(),
               "IFHandle is null, This Interface may already closed");
        return ZT_E_BAD_STATE;
    }
    m_state.m_genICam.SetDeviceClosed();
    m_xmlCacheInfo.UpdateXmlFile();
    m_event.Deinit();  // a registration made meanwhile
    m_port.ResetHandle();
    UndoOpen();
    m_state.m_bOpened.store(false);
    if (m_state.m_bParamsGUIOpen.load()) {
        // Loaded once into a local, so the null test and the call use the same pointer. The call
        // is made with the interface lock still held.
        PFN_ZT_TG_ParamCfg_CloseGUI pClose = g_pZT_TG_ParamCfg_CloseGUI.load();
        if (pClose != nullptr)
            pClose(this);
        m_state.m_bParamsGUIOpen.store(false);
    }
    ZT_LOG(ZT_LOG_INFO, m_strID.c_str(), "Close interface success");
    return ZT_OK;
}

int32_t CGenTLInterface::DeInit() {
    // The test spares an interface that is already closed the error log of a second close.
    if (IsOpen())
        CloseInterface();
    m_render.DeInit();
    m_mediaProcess.Close();
    return 0;
}

int32_t CGenTLInterface::OnDestroy() {
    DeInit();
    return 0;
}

uint32_t CGenTLInterface::GetGenTLInterfaceInfo(ZT_GENTL_IF_INFO* pInfo) const {
    if (pInfo == nullptr || !m_bOpenedByGenTL)
        return ZT_E_INVALID_PARAM;
    *pInfo = m_stGenTLInfo;
    return ZT_OK;
}

// Takes no interface lock and passes the handle as it is, null when the interface is not open. The
// listed records belong to the proxy.
uint32_t CGenTLInterface::EnumDevices(ZT_TS_DEVICE_INFO_LIST* pList) {
    return m_proxy.EnumDevices(m_nCtiIndex, m_hInterface.load(), pList);
}

}  // namespace nsTessaro
