// Machine-wide cache of device descriptions: one data file per description and an ".md5"
// companion holding its digest, found again by a name built from the device's identity.
// Each owning device or interface keeps one record and calls it under its own lock.
#pragma once

#include <stdint.h>

#include <string>

#include "Modules/Base/CacheXmlToFileDir.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

struct XmlCacheKey {
    std::string deviceA;        // manufacturer or vendor text
    std::string transportTag;   // "GEV", "U3V", a GenTL TL type ...
    std::string deviceB;        // model
    std::string deviceC;        // version
    std::string schemaVersion;  // "1.0"
    std::string xmlVersion;     // "1.0.0"
    uint32_t fileType = 1;      // 1 zipped description, 0 plain XML
    uint64_t xmlLength = 0;     // bytes of the description
    // What the device tells of its description beyond its length: its XML location text and,
    // when the device offers one, the SHA1 of its manifest entry. A new text means a new
    // description even where model, version and length stay. Empty when the owner knows none.
    std::string contentId;

    bool operator==(const XmlCacheKey&) const = default;
};

// Largest description the record can hold (its buffer size is 32 bits).
constexpr uint64_t kXmlCacheMaxLength = 0xFFFFFFFFu;

class CXmlCacheInfo {
  public:
    // pFiles: the directory object to use; null for the process-wide one.
    explicit CXmlCacheInfo(CFileUtils* pFiles = nullptr);
    ~CXmlCacheInfo();
    CXmlCacheInfo(const CXmlCacheInfo&) = delete;
    CXmlCacheInfo& operator=(const CXmlCacheInfo&) = delete;

    // Adopts the key: file name, buffer (grown, never shrunk), filter, first directory scan.
    // The same key again changes nothing; another key first saves what is pending under the
    // old one, then replaces it, so that a changed description is never taken for the old.
    ZT_STATUS Init(const XmlCacheKey& key);
    // Loads the cached description into the buffer and checks size, digest and zip header.
    ZT_STATUS ReadCacheFile();
    // The buffer and its capacity, for the owner to read the description from the device.
    uint8_t* GetBufferAdapter(uint32_t& nSize);
    void UpdateFlags(bool bCached, bool bNeedUpdate);
    // Saves a description read from the device; always ZT_OK (failures are logged).
    ZT_STATUS UpdateXmlFile();
    // True when the buffer holds a description and its key equals the given one.
    bool IsSameKey(const XmlCacheKey& key) const;
    uint32_t GetXmlType() const { return m_key.fileType; }
    // Saves what is pending and frees the buffer; always ZT_OK.
    ZT_STATUS DeInit();

    // For tests and logs.
    const std::string& GetFileName() const { return m_strFileName; }
    const std::string& GetFullPath() const { return m_strFullPath; }
    bool IsCached() const { return m_bCached; }
    bool NeedsUpdate() const { return m_bNeedUpdate; }

    // The cache file name of a key; every text is reduced to a safe file name part.
    static std::string BuildFileName(const XmlCacheKey& key);
    // The full path up to its last '.', followed by ".md5".
    static std::string CompanionPath(const std::string& strFullPath);

  private:
    ZT_STATUS ReadLocalFile(const std::string& strPath);
    bool CheckMD5();
    ZT_STATUS SaveBufferToFile();

    CFileUtils* m_pFiles;
    uint8_t* m_pBuffer = nullptr;
    uint32_t m_nCapacity = 0;
    bool m_bCached = false;
    bool m_bNeedUpdate = false;
    bool m_bInited = false;
    std::string m_strFileName;
    std::string m_strFullPath;
    XmlCacheKey m_key;
};

}  // namespace nsTessaro
