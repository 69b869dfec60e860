// Extraction of zipped device descriptions.
#include <string.h>

#include "Modules/Base/Common.h"
#include "Modules/Base/ZipReader.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

bool StartsWith(const uint8_t* p, uint32_t n, const uint8_t* pPrefix, uint32_t nPrefix) {
    return n >= nPrefix && memcmp(p, pPrefix, nPrefix) == 0;
}

bool HasByteOrderMark(const uint8_t* p, uint32_t n) {
    static const uint8_t kUtf16Be[] = {0xFE, 0xFF};
    static const uint8_t kUtf16Le[] = {0xFF, 0xFE};  // also the start of the UTF-32 LE mark
    static const uint8_t kUtf8[] = {0xEF, 0xBB, 0xBF};
    static const uint8_t kUtf32Be[] = {0x00, 0x00, 0xFE, 0xFF};
    return StartsWith(p, n, kUtf16Be, 2) || StartsWith(p, n, kUtf16Le, 2) ||
           StartsWith(p, n, kUtf8, 3) || StartsWith(p, n, kUtf32Be, 4);
}

// Closes the archive on every way out.
class ZipGuard {
  public:
    explicit ZipGuard(ZipHandle* pHandle) : m_pHandle(pHandle) {}
    ~ZipGuard() {
        if (m_pHandle != nullptr)
            ZipClose(m_pHandle);
    }
    ZipGuard(const ZipGuard&) = delete;
    ZipGuard& operator=(const ZipGuard&) = delete;

  private:
    ZipHandle* m_pHandle;
};

}  // namespace

uint32_t StripXmlBomAndDeclaration(uint8_t* pBuffer, uint32_t nLength) {
    if (pBuffer == nullptr || nLength < 4)
        return 0;
    if (!HasByteOrderMark(pBuffer, nLength))
        return 0;
    uint32_t i = 4;
    while (i + 1 < nLength && !(pBuffer[i] == '?' && pBuffer[i + 1] == '>'))
        ++i;
    if (i + 1 >= nLength)
        return 0;
    // The declaration's end and one following character (usually a line break), unless the
    // next element follows at once; never more than the data holds.
    uint32_t removed = i + 2;
    if (removed < nLength && pBuffer[removed] != '<')
        ++removed;
    memmove(pBuffer, pBuffer + removed, nLength - removed);
    return removed;
}

ZT_STATUS GetXmlDataFromZipData(const char* pContext, const void* pZipData, uint32_t nZipLength,
                                void* pBuffer, uint32_t nBufferSize, uint32_t* pDataLength) {
    if (pZipData == nullptr || pDataLength == nullptr || (pBuffer == nullptr && nBufferSize != 0))
        return ZT_E_INVALID_PARAM;
    const char* pTag = pContext != nullptr ? pContext : "";

    ZipHandle* pZip = ZipOpenFromMemory(pZipData, nZipLength, nullptr);
    if (pZip == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "GetXmlDataFromZipData failed, Can't open zip file");
        return ZT_E_NO_RESOURCE;
    }
    ZipGuard guard(pZip);

    ZipEntry entry;
    uint32_t r = ZipGetItem(pZip, 0, &entry);
    if (r != ZIP_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "GetXmlDataFromZipData failed, Can't read zip's item, Ret[0x%x]",
               r);
        return ZT_E_NO_RESOURCE;
    }
    if (entry.uncompressedSize < 0) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "GetXmlDataFromZipData failed, zip's item is too large");
        return ZT_E_SIZE_LIMIT;
    }
    if (entry.uncompressedSize == 0) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "GetXmlDataFromZipData failed, zip's item length is 0");
        return ZT_E_NO_RESOURCE;
    }
    const uint32_t nSize = static_cast<uint32_t>(entry.uncompressedSize);
    *pDataLength = nSize;
    if (pBuffer == nullptr || nBufferSize < nSize)
        return ZT_E_BUFFER_TOO_SMALL;

    // Reading exactly the recorded size: an item that ends early, runs on or fails its CRC
    // is refused rather than handed on as a description.
    uint32_t nWritten = 0;
    r = ZipUnzipItemToBuffer(pZip, 0, pBuffer, nSize, &nWritten);
    if (r != ZIP_OK || nWritten != nSize) {
        *pDataLength = 0;
        ZT_LOG(ZT_LOG_ERROR, pTag,
               "GetXmlDataFromZipData failed, Can't unzip zip's item, Ret[0x%x]", r);
        return ZT_E_NO_RESOURCE;
    }
    uint32_t removed = StripXmlBomAndDeclaration(static_cast<uint8_t*>(pBuffer), nSize);
    *pDataLength = nSize - removed;
    return ZT_OK;
}

}  // namespace nsTessaro
