// Shared helpers of the description-cache tests: environment guards, a cache directory in a
// temporary directory, and an owner that follows the devices' calling order.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Modules/Base/CacheXmlToFile.h"
#include "Modules/Base/Md5.h"
#include "kit/ScopedEnv.h"
#include "kit/TempDir.h"

namespace tessaro_test {

inline nsTessaro::XmlCacheKey MakeKey(const std::string& model, uint64_t length,
                                      uint32_t fileType = 0,
                                      const std::string& contentId = std::string()) {
    nsTessaro::XmlCacheKey key;
    key.deviceA = "Maker";
    key.transportTag = "GEV";
    key.deviceB = model;
    key.deviceC = "V1.0";
    key.schemaVersion = "1.0";
    key.xmlVersion = "1.0.0";
    key.fileType = fileType;
    key.xmlLength = length;
    key.contentId = contentId;
    return key;
}

inline std::string Md5Of(const std::string& data) {
    std::string digest;
    nsTessaro::Md5HexDigest(digest, data.data(), data.size());
    return digest;
}

inline std::string Description(size_t length, char fill) {
    std::string text = "<RegisterDescription/>";
    text.resize(length, fill);
    return text;
}

// Where the description came from.
enum class Source { Memory, Cache, Device };

// The owner's calling order: the buffer when the key matches, else the cache, else the
// device (whose bytes are given). The description the owner would load is returned.
inline Source Fetch(nsTessaro::CXmlCacheInfo& record, const nsTessaro::XmlCacheKey& key,
                    const std::string& deviceBytes, std::string& out) {
    Source source = Source::Memory;
    if (!record.IsSameKey(key)) {
        EXPECT_EQ(record.Init(key), ZT_OK);
        if (record.ReadCacheFile() == ZT_OK) {
            source = Source::Cache;
        } else {
            uint32_t capacity = 0;
            uint8_t* buffer = record.GetBufferAdapter(capacity);
            EXPECT_NE(buffer, nullptr);
            EXPECT_GE(capacity, deviceBytes.size());
            if (buffer == nullptr || capacity < deviceBytes.size())
                return Source::Device;
            memcpy(buffer, deviceBytes.data(), deviceBytes.size());
            record.UpdateFlags(true, true);
            source = Source::Device;
        }
    }
    uint32_t capacity = 0;
    uint8_t* buffer = record.GetBufferAdapter(capacity);
    out.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(key.xmlLength));
    return source;
}

// Every regular file under a directory, recursively.
inline std::vector<std::string> FilesUnder(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file())
            files.push_back(it->path().string());
    }
    return files;
}

inline mode_t ModeOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// A temporary ALLUSERSPROFILE and a directory object reading it.
class CacheDirTest : public ::testing::Test {
  protected:
    CacheDirTest()
        : m_all(tmp.Path() + "/all"),
          m_env("ALLUSERSPROFILE", m_all.c_str()),
          m_cacheDir(m_all + "/GenICam/xml/cache/") {}

    // A fresh directory object, as a new process would have.
    nsTessaro::CFileUtils& NewFiles() {
        m_files.push_back(std::make_unique<nsTessaro::CFileUtils>());
        return *m_files.back();
    }
    nsTessaro::CFileUtils& Files() {
        if (m_files.empty())
            NewFiles();
        return *m_files.front();
    }
    std::string CachePath(const nsTessaro::XmlCacheKey& key) const {
        return m_cacheDir + nsTessaro::CXmlCacheInfo::BuildFileName(key);
    }
    std::string CompanionOf(const nsTessaro::XmlCacheKey& key) const {
        return nsTessaro::CXmlCacheInfo::CompanionPath(CachePath(key));
    }
    // Saves a description the way an owner that read it from the device does.
    void Save(const nsTessaro::XmlCacheKey& key, const std::string& bytes) {
        nsTessaro::CXmlCacheInfo record(&NewFiles());
        std::string out;
        ASSERT_EQ(Fetch(record, key, bytes, out), Source::Device);
        EXPECT_EQ(record.UpdateXmlFile(), ZT_OK);
    }

    TempDir tmp;
    std::string m_all;
    ScopedEnv m_env;
    std::string m_cacheDir;
    std::vector<std::unique_ptr<nsTessaro::CFileUtils>> m_files;
};

}  // namespace tessaro_test
