// Feature files and firmware upgrade of the GenTL interface.
#include <cstring>

#include "Modules/Base/TextField.h"
#include "Modules/Base/XmlFeatureFile.h"
#include "Modules/Interface/GenTLInterface.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// Selects the version string that CheckFeatureIsMatch requests from the producer.
constexpr INTERFACE_INFO_CMD kIfInfoVersion = 1006;
}  // namespace

// Hands the file path to the producer, using a handle loaded once so that the null test and the
// call see the same value. Neither this method nor GetUpgradeProcess takes the interface lock, so
// that lock does not hold up a progress query from another thread during the upgrade.
uint32_t CGenTLInterface::LocalUpgrade(const char* pFilePath) {
    if (pFilePath == nullptr)
        return ZT_E_INVALID_PARAM;
    ZT_LOG(ZT_LOG_INFO, m_strID.c_str(), "Local upgrade start, strFilePathName[%s]!", pFilePath);
    const IF_HANDLE hInterface = m_hInterface.load();
    if (hInterface == nullptr)
        return ZT_E_BAD_STATE;
    const uint32_t nRet =
        CGenTLLibrary::GetInstance()->GCLoadUpgradeFile(m_nCtiIndex, hInterface, pFilePath);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(), "GCLoadUpgradeFile failed! Ret[0x%x]", nRet);
        return nRet;
    }
    ZT_LOG(ZT_LOG_INFO, m_strID.c_str(), "Local upgrade success!");
    return ZT_OK;
}

uint32_t CGenTLInterface::GetUpgradeProcess(uint32_t* pProgress) {
    if (pProgress == nullptr)
        return ZT_E_INVALID_PARAM;
    const IF_HANDLE hInterface = m_hInterface.load();
    if (hInterface == nullptr)
        return ZT_E_BAD_STATE;
    // The progress is filled in by the library call, so the caller should use it only when ZT_OK
    // is returned.
    const uint32_t nRet =
        CGenTLLibrary::GetInstance()->GCGetUpgradeProcess(m_nCtiIndex, hInterface, pProgress);
    if (nRet != ZT_OK)
        ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(), "GCGetUpgradeProcess failed! Ret[0x%x]", nRet);
    return nRet;
}

uint32_t CGenTLInterface::FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* pNodeList) {
    if (pFileName == nullptr)
        return ZT_E_INVALID_PARAM;
    return m_state.m_genICam.FeatureSave(pFileName, pNodeList);
}

// Compares the versions recorded in a feature file with those of the open interface: first the
// interface version, asked from the producer, then the firmware version, read from the node map.
// Both must be equal as text, so "1.2" does not match "1.2.0". A mismatch gives
// ZT_E_INVALID_PARAM, while a failed producer query returns its own code.
uint32_t CGenTLInterface::CheckFeatureIsMatch(const std::string& strVersion,
                                              const std::string& strFirmwareVersion) {
    char chVersion[64] = {};
    // One byte less than the buffer is offered. Even if the producer fills all 63 bytes, the last
    // of the 64 stays zero and ends the string.
    size_t nSize = sizeof(chVersion) - 1;
    INFO_DATATYPE nType = 0;
    uint32_t nRet = CGenTLLibrary::GetInstance()->TLGetInterfaceInfo(
        m_nCtiIndex, m_strID.c_str(), kIfInfoVersion, &nType, chVersion, &nSize);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(),
               "TLGetInterfaceInfo[INTERFACE_INFO_VERSION] faild, nRet[0x%x]", nRet);
        return nRet;
    }
    if (strVersion != FieldView(chVersion)) {
        ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(),
               "Check InterfaceModule::DeviceVersion faild, nRet[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    ZT_TS_STRING_VALUE stFirmware{};
    nRet = m_state.m_genICam.GetStringValue("DeviceFirmwareVersion", &stFirmware);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(), "Get interface firmware version failed, nRet[0x%x]",
               nRet);
        // A failed read does not end the check but counts as an empty version: a file that records
        // a firmware version is then refused, and one that records none passes.
        stFirmware.strValue[0] = '\0';
    }
    if (strFirmwareVersion != FieldView(stFirmware.strValue)) {
        ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(),
               "FeatureLoad failed, Check IF:DevFirmVersion faild, nRet[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    return ZT_OK;
}

// Accepts two file formats. The XML form is tried first, and any failure to load it, a missing
// file included, leads to the node map's own loader, whose result is returned. The error list is
// filled only on that second path, as the XML path does not pass it on.
uint32_t CGenTLInterface::FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* pErrorList) {
    if (pFileName == nullptr)
        return ZT_E_INVALID_PARAM;
    CXmlFeatureFile file;
    if (file.LoadConfigFileFromPath(pFileName, m_strID.c_str()) != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, m_strID.c_str(), "Xml parse failed, try load with FeatureBag");
        const uint32_t nRet = m_state.m_genICam.FeatureLoad(pFileName, pErrorList);
        if (nRet != ZT_OK)
            ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(), "FeatureLoad failed, nRet[0x%x]", nRet);
        return nRet;
    }
    if (file.m_strInterfaceParameters.empty()) {
        ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(), "InterfaceParameters in xml is empty");
        return ZT_E_INVALID_PARAM;
    }
    // Checked before anything is applied, so a file from a different version leaves the
    // interface's settings as they were.
    const uint32_t nRet =
        CheckFeatureIsMatch(file.m_strInterfaceVersion, file.m_strInterfaceFirmwareVersion);
    if (nRet != ZT_OK)
        return nRet;
    return m_state.m_genICam.FeatureLoadByString(file.m_strInterfaceParameters);
}

}  // namespace nsTessaro
