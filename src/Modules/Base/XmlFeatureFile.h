// Reader of the XML feature file of GenTL interfaces: an "InterfaceModule" and a
// "DeviceModule" section, each naming its module and carrying its parameters as feature
// persistence text. The parsed texts are read by the caller directly.
#pragma once

#include <stdint.h>

#include <string>

#include "Tessaro/ZtErrorCode.h"

namespace tinyxml2 {
class XMLElement;
}

namespace nsTessaro {

class CXmlFeatureFile {
  public:
    CXmlFeatureFile();

    // Parses a NUL-terminated document; pContext is the log context (the interface's id).
    ZT_STATUS LoadConfigFile(const char* pText, const char* pContext);
    // Reads the file whole and parses it as LoadConfigFile does; ZT_E_FILE when it cannot be read.
    ZT_STATUS LoadConfigFileFromPath(const char* pPath, const char* pContext);

    uint32_t m_nState;  // 0 after construction or reset, 2 after a successful load

    std::string m_strInterfaceModuleName;       // InterfaceModule, "DeviceModuleName"
    std::string m_strInterfaceType;             // InterfaceModule, "DeviceType"
    std::string m_strInterfaceSerialNumber;     // InterfaceModule, "DeviceSerialNumber"
    std::string m_strInterfaceVersion;          // InterfaceModule, "DeviceVersion"
    std::string m_strInterfaceFirmwareVersion;  // InterfaceModule, "DeviceFirmwareVersion"
    std::string m_strInterfaceParameters;       // InterfaceModule, "InterfaceParameters"

    std::string m_strDeviceID;               // DeviceModule, "DeviceID"
    std::string m_strDeviceModuleName;       // DeviceModule, "DeviceModuleName"
    std::string m_strDeviceType;             // DeviceModule, "DeviceType"
    std::string m_strDeviceSerialNumber;     // DeviceModule, "DeviceSerialNumber"
    std::string m_strDeviceFirmwareVersion;  // DeviceModule, "DeviceFirmwareVersion"
    std::string m_strDeviceParameters;       // DeviceModule, "DeviceParameters"

  private:
    void Reset();
    ZT_STATUS Load(const char* pText, size_t nLength, const char* pContext);
    ZT_STATUS ParseInterfaceInfos(const tinyxml2::XMLElement* pRoot, const char* pContext);
    ZT_STATUS ParseDeviceInfos(const tinyxml2::XMLElement* pRoot, const char* pContext);
    ZT_STATUS ParseNodeValue(const tinyxml2::XMLElement* pSection, const char* pSectionName,
                             const char* pEntryName, std::string& strValue, const char* pContext);
};

}  // namespace nsTessaro
