/*
 * Keeps one device description in memory and mirrors it to a data file with a digest companion.
 * Init comes first, then ReadCacheFile; when that fails, the owner fills the buffer from
 * GetBufferAdapter and reports it through UpdateFlags. UpdateXmlFile, an Init with another key or
 * DeInit then writes it out. m_bCached says that the buffer holds a description and m_bNeedUpdate
 * that it still has to be written; a save needs both.
 */
#include "Modules/Base/CacheXmlToFile.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Modules/Base/CacheXmlToFileIo.h"
#include "Modules/Base/Md5.h"
#include "Modules/Base/ZipReader.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {

constexpr uint32_t kZipLocalHeaderSignature = 0x04034B50;
// Longer than the 32 hex digits of an MD5, so an overlong first line fails the comparison instead
// of being cut down to a match.
constexpr size_t kMd5LineMax = 63;

}  // namespace

std::string CXmlCacheInfo::BuildFileName(const XmlCacheKey& key) {
    std::string strName =
        "SchemaVersion." + MakeSafeFileNamePart(key.schemaVersion) + "@" +
        MakeSafeFileNamePart(key.deviceA) + "#" + MakeSafeFileNamePart(key.transportTag) + "#" +
        MakeSafeFileNamePart(key.deviceB) + "#" + MakeSafeFileNamePart(key.deviceC) + "@" +
        "XMLVersion." + MakeSafeFileNamePart(key.xmlVersion);
    if (!key.contentId.empty()) {
        // Part of the content's digest keeps descriptions of one model apart.
        std::string strDigest;
        Md5HexDigest(strDigest, key.contentId.data(), key.contentId.size());
        strName += "." + strDigest.substr(0, 16);
    }
    // Once more over the whole name: a part that starts with '.' must not meet the '.' before it.
    return MakeSafeFileNamePart(strName) + (key.fileType == 1 ? ".zip" : ".xml");
}

// "/c/x.1.0.zip" gives "/c/x.1.0.md5": only the text after the last dot is replaced.
std::string CXmlCacheInfo::CompanionPath(const std::string& strFullPath) {
    size_t dot = strFullPath.rfind('.');
    return (dot == std::string::npos ? strFullPath : strFullPath.substr(0, dot)) + ".md5";
}

CXmlCacheInfo::CXmlCacheInfo(CFileUtils* pFiles)
    : m_pFiles(pFiles != nullptr ? pFiles : &CFileUtils::GetInstance()) {
    m_key.fileType = 1;
    m_key.xmlLength = 0;
}

// May still write a file through m_pFiles, so that object must outlive the record.
CXmlCacheInfo::~CXmlCacheInfo() {
    DeInit();
}

ZT_STATUS CXmlCacheInfo::Init(const XmlCacheKey& key) {
    // DeInit leaves m_bInited set but frees the buffer and zeroes the key's length, so an Init
    // after it runs in full even for the same key.
    if (m_bInited && m_pBuffer != nullptr && key == m_key)
        return ZT_OK;
    // Tested before any state changes, so a refused key leaves the record as it was. The upper
    // bound also keeps the casts to uint32_t lossless.
    if (key.xmlLength == 0 || key.xmlLength > kXmlCacheMaxLength) {
        ZT_LOG(ZT_LOG_ERROR, "", "Invalid xml length, xmlLength[%llu], nRet[%x]",
               static_cast<unsigned long long>(key.xmlLength), ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // A description read under the old key is still that key's: save it before moving on.
    if (m_bInited)
        UpdateXmlFile();
    // Cleared only after the save above, which needs both flags. From here the buffer is meant for
    // the new key and holds nothing for it yet.
    m_bCached = false;
    m_bNeedUpdate = false;
    // After a failure the record counts as not initialised: ReadCacheFile answers ZT_E_BAD_STATE
    // until a later Init succeeds.
    if (ZT_RellocBufferAdapt(&m_pBuffer, static_cast<uint32_t>(key.xmlLength), &m_nCapacity) != 0) {
        m_pBuffer = nullptr;
        m_nCapacity = 0;
        m_bInited = false;
        ZT_LOG(ZT_LOG_ERROR, "", "Alloc xml buffer failed, xmlLength[%llu], nRet[%x]",
               static_cast<unsigned long long>(key.xmlLength), ZT_E_NO_RESOURCE);
        return ZT_E_NO_RESOURCE;
    }
    m_strFileName = BuildFileName(key);
    const std::string& strDir = m_pFiles->GetDirectory();
    m_strFullPath = strDir.empty() ? std::string() : strDir + m_strFileName;
    m_pFiles->SetValidPattern(kXmlCacheFilePattern);
    // The empty name records nothing; the call only makes sure that the directory has been listed.
    // Its result is ignored, so without a usable directory Init still succeeds and the description
    // lives in memory alone.
    m_pFiles->ScanDir(std::string(), false);
    m_key = key;
    m_bInited = true;
    return ZT_OK;
}

ZT_STATUS CXmlCacheInfo::ReadCacheFile() {
    if (!m_bInited || m_pBuffer == nullptr)
        return ZT_E_BAD_STATE;
    std::string strPath;
    // A miss is the normal case for a new device. The path is still set to where the file would
    // go, because SaveBufferToFile accepts only that value.
    if (m_pFiles->Find(m_strFileName, strPath) != ZT_OK) {
        const std::string& strDir = m_pFiles->GetDirectory();
        m_strFullPath = strDir.empty() ? std::string() : strDir + m_strFileName;
        return ZT_E_INVALID_PARAM;
    }
    m_strFullPath = strPath;
    if (m_strFullPath.empty())
        return ZT_E_INVALID_PARAM;
    ZT_STATUS nRet = ReadLocalFile(m_strFullPath);
    if (nRet != ZT_OK)
        return nRet;
    // Uses m_strFullPath to find the companion and hashes the buffer, so it must follow both the
    // path assignment and the read.
    if (!CheckMD5()) {
        ZT_LOG(ZT_LOG_WARNING, "", "CheckMD5 failed XMLPath[%s]", m_strFileName.c_str());
        return ZT_E_INVALID_PARAM;
    }
    if (m_key.fileType == 1) {
        // Assembled low byte first: 50 4B 03 04 at the start of the data gives 0x04034B50. Data
        // shorter than four bytes leaves zero and is rejected.
        uint32_t nSignature = 0;
        if (m_key.xmlLength >= 4)
            nSignature = static_cast<uint32_t>(m_pBuffer[0]) |
                         (static_cast<uint32_t>(m_pBuffer[1]) << 8) |
                         (static_cast<uint32_t>(m_pBuffer[2]) << 16) |
                         (static_cast<uint32_t>(m_pBuffer[3]) << 24);
        if (nSignature != kZipLocalHeaderSignature) {
            ZT_LOG(ZT_LOG_WARNING, "", "ZIP header error XMLPath[%s]", m_strFileName.c_str());
            return ZT_E_INVALID_PARAM;
        }
        // Opened only to see that the archive can be read; the buffer keeps the zipped bytes.
        ZipHandle* pZip =
            ZipOpenFromMemory(m_pBuffer, static_cast<uint32_t>(m_key.xmlLength), nullptr);
        if (pZip == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, "", "Check zip file failed, Can't open zip file");
            return ZT_E_INVALID_PARAM;
        }
        ZipClose(pZip);
    }
    // Set only after every check. ReadLocalFile cleared it before overwriting the buffer, so after
    // a failed check IsSameKey does not offer the rejected bytes.
    m_bCached = true;
    m_bNeedUpdate = false;
    ZT_LOG(ZT_LOG_INFO, "", "ReadLocalFile XMLPath[%s]", m_strFileName.c_str());
    return ZT_OK;
}

ZT_STATUS CXmlCacheInfo::ReadLocalFile(const std::string& strPath) {
    int fd = OpenCacheFileForReading(strPath);
    if (fd < 0) {
        ZT_LOG(ZT_LOG_ERROR, "", "Open file failed, chFilePath[%s], nRet[%d], errorCode[%d]",
               strPath.c_str(), static_cast<int>(ZT_E_FILE), errno);
        return ZT_E_FILE;
    }
    struct stat st;
    uint64_t nFileSize = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    // Compared before the first byte is read, so a mismatch leaves the buffer and m_bCached
    // untouched; a failed fstat counts as size 0 and ends here too. Equality also bounds the read
    // by the length Init sized the buffer for.
    if (nFileSize != m_key.xmlLength) {
        close(fd);
        ZT_LOG(ZT_LOG_ERROR, "",
               "Size of cached xml file doesn't match, fileSize[%#llx], xmlSize[%#llx], nRet[%x]",
               static_cast<unsigned long long>(nFileSize),
               static_cast<unsigned long long>(m_key.xmlLength), ZT_E_NOT_READY);
        return ZT_E_NOT_READY;
    }
    // The buffer is overwritten from here on: it no longer holds a description.
    m_bCached = false;
    bool bRead = ReadExactly(fd, m_pBuffer, static_cast<size_t>(m_key.xmlLength));
    close(fd);
    if (!bRead) {
        ZT_LOG(ZT_LOG_ERROR, "", "Read file error, nRet[%d]", static_cast<int>(ZT_E_NOT_READY));
        return ZT_E_NOT_READY;
    }
    return ZT_OK;
}

bool CXmlCacheInfo::CheckMD5() {
    std::string strMd5Path = CompanionPath(m_strFullPath);
    int fd = OpenCacheFileForReading(strMd5Path);
    if (fd < 0) {
        ZT_LOG(ZT_LOG_ERROR, "", "MD5 file open failed, fileName[%s], nRet[%x], error[%d]",
               strMd5Path.c_str(), ZT_E_FILE, errno);
        return false;
    }
    char line[kMd5LineMax];
    size_t nLength = 0;
    // One read may return less than asked for, so it is repeated until the line buffer is full,
    // the file ends or an error occurs. A digest cut short by an error simply fails the
    // comparison.
    while (nLength < kMd5LineMax) {
        ssize_t n = read(fd, line + nLength, kMd5LineMax - nLength);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nLength += static_cast<size_t>(n);
    }
    close(fd);
    // Only the first line counts, so a companion ending in a newline also matches;
    // SaveBufferToFile writes none.
    std::string strLine(line, nLength);
    size_t eol = strLine.find('\n');
    if (eol != std::string::npos)
        strLine.resize(eol);
    std::string strDigest;
    Md5HexDigest(strDigest, m_pBuffer, m_key.xmlLength);
    return strLine == strDigest;
}

ZT_STATUS CXmlCacheInfo::SaveBufferToFile() {
    const std::string& strDir = m_pFiles->GetDirectory();
    // Written only inside the cache directory, under the name the key gave.
    if (strDir.empty() || m_strFileName.find('/') != std::string::npos ||
        m_strFullPath != strDir + m_strFileName) {
        ZT_LOG(ZT_LOG_ERROR, "", "Create file failed, fileName[%s], nRet[%x], error[%d]",
               m_strFullPath.c_str(), ZT_E_FILE, ENOENT);
        return ZT_E_FILE;
    }
    std::string strMd5Path = CompanionPath(m_strFullPath);
    std::string strDigest;
    Md5HexDigest(strDigest, m_pBuffer, m_key.xmlLength);

    // Both files are complete before either replaces the old pair, so a failure leaves the
    // old pair as it was; readers in other processes never see a half-written file.
    std::string strTempData;
    std::string strTempMd5;
    int nError =
        WritePrivateTempFile(strDir, m_pBuffer, static_cast<size_t>(m_key.xmlLength), strTempData);
    if (nError != 0) {
        ZT_LOG(ZT_LOG_ERROR, "", "Create file failed, fileName[%s], nRet[%x], error[%d]",
               m_strFullPath.c_str(), ZT_E_FILE, nError);
        return ZT_E_FILE;
    }
    nError = WritePrivateTempFile(strDir, strDigest.data(), strDigest.size(), strTempMd5);
    if (nError != 0) {
        unlink(strTempData.c_str());
        ZT_LOG(ZT_LOG_ERROR, "", "Create md5 file failed, fileName[%s], nRet[%x], error[%d]",
               strMd5Path.c_str(), ZT_E_FILE, nError);
        return ZT_E_FILE;
    }
    // Both temporary files lie in the cache directory because rename cannot cross file systems.
    // Within one it replaces the old name in a single step.
    if (rename(strTempData.c_str(), m_strFullPath.c_str()) != 0) {
        nError = errno;
        unlink(strTempData.c_str());
        unlink(strTempMd5.c_str());
        ZT_LOG(ZT_LOG_ERROR, "", "Create file failed, fileName[%s], nRet[%x], error[%d]",
               m_strFullPath.c_str(), ZT_E_FILE, nError);
        return ZT_E_FILE;
    }
    // From here a failure leaves the new data beside the old digest: rejected on the next read.
    if (rename(strTempMd5.c_str(), strMd5Path.c_str()) != 0) {
        nError = errno;
        unlink(strTempMd5.c_str());
        ZT_LOG(ZT_LOG_ERROR, "", "Create md5 file failed, fileName[%s], nRet[%x], error[%d]",
               strMd5Path.c_str(), ZT_E_FILE, nError);
        return ZT_E_FILE;
    }
    return ZT_OK;
}

// The record keeps ownership; the pointer must be fetched again after an Init with another key or
// a DeInit. nSize is the capacity, which can exceed the current description after a longer one was
// held.
uint8_t* CXmlCacheInfo::GetBufferAdapter(uint32_t& nSize) {
    nSize = m_nCapacity;
    return m_pBuffer;
}

void CXmlCacheInfo::UpdateFlags(bool bCached, bool bNeedUpdate) {
    m_bCached = bCached;
    m_bNeedUpdate = bNeedUpdate;
}

ZT_STATUS CXmlCacheInfo::UpdateXmlFile() {
    if (m_pBuffer != nullptr && m_bCached && m_bNeedUpdate) {
        // Recorded only once written, so that this process does not look for a file it lacks.
        if (SaveBufferToFile() == ZT_OK)
            m_pFiles->ScanDir(m_strFileName, false);
        // Cleared after a failed save too, so a full disk costs one attempt per description and
        // not one on each call.
        m_bNeedUpdate = false;
    }
    return ZT_OK;
}

bool CXmlCacheInfo::IsSameKey(const XmlCacheKey& key) const {
    return m_pBuffer != nullptr && m_bCached && key == m_key;
}

// Saving comes first because it needs the buffer, the flags and the key. When the destructor
// follows an explicit call, the null buffer makes the second save do nothing.
ZT_STATUS CXmlCacheInfo::DeInit() {
    UpdateXmlFile();
    ZT_Aligned_Free(m_pBuffer);
    m_pBuffer = nullptr;
    m_nCapacity = 0;
    m_bCached = false;
    m_key.xmlLength = 0;
    return ZT_OK;
}

}  // namespace nsTessaro
