/*
 * Gets a camera's GenICam description and hands it to callers. FetchDescription fills the cache
 * record, from the cache file if it can and otherwise from device memory through the port;
 * CopyDescription later serves callers from that record, trimming plain text or unzipping. The two
 * are joined by the record's flags and by the length that the caller keeps between them.
 * ReadDebugDescription goes round the record and reads into a buffer its caller supplies.
 */
#include "Modules/Device/DeviceXmlCache.h"

#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/GenICam/TransportLayer.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

uint32_t ReadFromDevice(const char* pTag, const XmlURLInfo& stUrl, CTransportLayer& port,
                        CXmlCacheInfo& cache) {
    uint32_t nCapacity = 0;
    uint8_t* pBuffer = cache.GetBufferAdapter(nCapacity);
    // ReadMem writes the whole located length straight into the record's buffer, so a length above
    // its capacity must be refused first.
    if (pBuffer == nullptr || nCapacity < stUrl.nLength) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "m_XmlCacheInfo buffer is null");
        return ZT_E_NO_RESOURCE;
    }
    const uint32_t nStatus =
        port.ReadMem(pBuffer, static_cast<int64_t>(stUrl.nAddress), stUrl.nLength);
    if (nStatus != ZT_OK) {
        // Part of the buffer may be overwritten: it holds no description now.
        cache.UpdateFlags(false, false);
        ZT_LOG(ZT_LOG_INFO, pTag, "Read Xml Data failed, nRet[0x%x]", nStatus);
    }
    return nStatus;
}

}  // namespace

uint32_t FetchDescription(const char* pTag, const XmlURLInfo& stUrl, const XmlCacheKey& key,
                          const char* pCachedLog, CTransportLayer& port, CXmlCacheInfo& cache,
                          uint32_t* pnXmlLength, bool* pbNew) {
    *pbNew = false;
    // The length output is not written on this path: the caller must still hold the one from the
    // fetch that filled the record.
    if (cache.IsSameKey(key)) {
        return ZT_OK;
    }
    uint32_t nStatus = cache.Init(key);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_INFO, pTag, "XmlCacheInfo init failed, nRet[0x%x]", nStatus);
        return nStatus;
    }
    *pnXmlLength = stUrl.nLength;
    if (cache.ReadCacheFile() == ZT_OK) {
        // The description came from the cache file, so the second flag is false and the close has
        // nothing to save.
        cache.UpdateFlags(true, false);
        ZT_LOG(ZT_LOG_INFO, pTag, pCachedLog, stUrl.nLength, static_cast<int>(stUrl.nFileType));
    } else {
        nStatus = ReadFromDevice(pTag, stUrl, port, cache);
        if (nStatus != ZT_OK) {
            return nStatus;
        }
        cache.UpdateFlags(true, true);  // the close saves it to the cache
        ZT_LOG(ZT_LOG_INFO, pTag, "Get GenICamXML From device, len [0x%x] Type[%d]", stUrl.nLength,
               static_cast<int>(stUrl.nFileType));
    }
    *pbNew = true;
    return ZT_OK;
}

uint32_t CopyDescription(const char* pTag, CXmlCacheInfo& cache, uint32_t nXmlLength,
                         uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength, bool bLengthOnly) {
    uint32_t nCapacity = 0;
    const uint8_t* pCache = cache.GetBufferAdapter(nCapacity);
    // Only a buffer that holds this camera's description is handed out.
    if (pCache == nullptr || !cache.IsCached() || nXmlLength == 0 || nXmlLength > nCapacity) {
        ZT_LOG(ZT_LOG_INFO, pTag, "XmlCacheInfo'Buffer is null, nRet[0x%x]", ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    uint32_t nStatus = ZT_OK;
    if (cache.GetXmlType() != 1) {
        uint32_t nLength = nXmlLength;
        // Zero padding is not part of the text: eight stored bytes of which the last three are
        // zero give a length of 5.
        while (nLength > 0 && pCache[nLength - 1] == 0) {
            --nLength;
        }
        *pLength = nLength;
        // With 500 bytes needed and nSize 200, *pLength is 500 and nothing is copied; the result
        // is ZT_OK with bLengthOnly, otherwise ZT_E_INVALID_PARAM. bLengthOnly does not stop a
        // copy into a buffer that is large enough.
        if (pBuffer == nullptr || nSize < nLength) {
            nStatus = bLengthOnly ? ZT_OK : ZT_E_INVALID_PARAM;
        } else {
            std::memcpy(pBuffer, pCache, nLength);
        }
    } else {
        // A null buffer is passed with size 0, whatever nSize says, so that no room is claimed
        // where there is none.
        nStatus = GetXmlDataFromZipData(pTag, pCache, nXmlLength, pBuffer,
                                        pBuffer != nullptr ? nSize : 0, pLength);
        if (nStatus == ZT_E_BUFFER_TOO_SMALL && bLengthOnly) {
            nStatus = ZT_OK;  // the length is the size the unzipped text needs
        } else if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, pTag, "GetXmlDataFromZipData failed! Ret[0x%x]", nStatus);
        }
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "Get XML failed! Ret[0x%x]", nStatus);
    } else {
        ZT_LOG(ZT_LOG_INFO, pTag, "Get XML success!");
    }
    return nStatus;
}

uint32_t ReadDebugDescription(const char* pTag, const XmlURLInfo& stUrl, CTransportLayer& port,
                              uint8_t* pRead, uint32_t nReadSize, uint8_t* pBuffer, uint32_t nSize,
                              uint32_t* pLength) {
    // The located length decides how many bytes ReadMem puts into pRead, so it must fit there; a
    // length of zero would leave nothing to hand over.
    if (stUrl.nLength == 0 || stUrl.nLength > nReadSize) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "Debug xml length invalid, nLength[0x%x]", stUrl.nLength);
        return ZT_E_NO_RESOURCE;
    }
    uint32_t nRet = port.ReadMem(pRead, static_cast<int64_t>(stUrl.nAddress), stUrl.nLength);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "ReadMemory failed, nRet[0x%x]", nRet);
        return nRet;
    }
    if (stUrl.nFileType == 1) {
        nRet = GetXmlDataFromZipData(pTag, pRead, stUrl.nLength, pBuffer, nSize, pLength);
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, pTag, "getxmldatafromzipdata failed! ret[0x%x]", nRet);
        }
        return nRet;
    }
    // The caller's size is checked before anything is copied into its buffer.
    *pLength = stUrl.nLength;
    if (pBuffer == nullptr || nSize < stUrl.nLength) {
        return ZT_E_BUFFER_TOO_SMALL;
    }
    // Trailing zero bytes stay in, unlike in CopyDescription: the caller gets the full located
    // length.
    std::memcpy(pBuffer, pRead, stUrl.nLength);
    return ZT_OK;
}

}  // namespace nsTessaro
