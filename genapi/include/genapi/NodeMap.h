// The node map: a GenICam description loaded once, connected to a port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "genapi/Exceptions.h"
#include "genapi/Nodes.h"
#include "genapi/Port.h"
#include "genapi/Types.h"

namespace GenApi {

// Attributes of the description's RegisterDescription element.
class CDeviceInfo {
  public:
    std::string GetModelName() const { return m_strModelName; }
    std::string GetVendorName() const { return m_strVendorName; }
    std::string GetToolTip() const { return m_strToolTip; }
    std::string GetStandardNameSpace() const { return m_strStandardNameSpace; }
    std::string GetProductGuid() const { return m_strProductGuid; }
    std::string GetVersionGuid() const { return m_strVersionGuid; }
    void GetSchemaVersion(uint16_t& nMajor, uint16_t& nMinor, uint16_t& nSubMinor) const;
    void GetDeviceVersion(uint16_t& nMajor, uint16_t& nMinor, uint16_t& nSubMinor) const;

  private:
    friend class CNodeMap;
    std::string m_strModelName, m_strVendorName, m_strToolTip, m_strStandardNameSpace;
    std::string m_strProductGuid, m_strVersionGuid;
    uint16_t m_nSchema[3] = {0, 0, 0};
    uint16_t m_nDevice[3] = {0, 0, 0};
};

class CNodeMap {
  public:
    explicit CNodeMap(std::string strDeviceName = "Device");
    ~CNodeMap();
    CNodeMap(const CNodeMap&) = delete;
    CNodeMap& operator=(const CNodeMap&) = delete;

    // Parse a description of exactly nLength bytes. Once per map: a second load throws
    // RuntimeException("Node map already created"); bad text throws RuntimeException.
    void LoadXMLFromString(const char* pText, size_t nLength);
    // The same from a zip archive in memory: its first ".xml" item is the description.
    void LoadXMLFromZIPData(const void* pData, size_t nLength);
    bool IsLoaded() const;

    // Connect the port to the port node of that name; false when the description has no such
    // port node. The port must outlive the map or a later Connect.
    bool Connect(IPort* pPort, const std::string& strPortName = "Device");

    // Null when no node has that name; AccessException when nothing is loaded.
    INode* GetNode(const std::string& strName) const;
    void GetNodes(NodeList_t& nodes) const;
    void InvalidateNodes();

    std::string GetDeviceName() const;
    const CDeviceInfo& GetDeviceInfo() const;  // AccessException when nothing is loaded

    // The engine's handle (an ArvGc*), for measurements against the engine itself.
    void* GetEngineHandle() const;

    struct CImpl;

  private:
    std::unique_ptr<CImpl> m_pImpl;
};

}  // namespace GenApi
