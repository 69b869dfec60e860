// Device file access with a caller buffer in place of the local file.
#include <cstdint>

#include "BasicComponent/Tools/FileBlockPlan.h"
#include "BasicComponent/Tools/XmlParse.h"
#include "BasicComponent/Tools/XmlParseLog.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {
using ull = unsigned long long;
}

uint32_t CZtXmlParse::FileAccessReadEx(ZT_TS_FILE_ACCESS_EX* pAccess) {
    m_pFileAccess->nDone.store(0);
    m_pFileAccess->nTotal.store(0);
    m_pFileAccess->nResult.store(ZT_OK);
    const uint32_t nRet = ReadDeviceFileToBuffer(pAccess);
    m_pFileAccess->nResult.store(nRet);
    return nRet;
}

uint32_t CZtXmlParse::FileAccessWriteEx(ZT_TS_FILE_ACCESS_EX* pAccess) {
    // The total of the last transfer stays until this record has passed its checks.
    m_pFileAccess->nDone.store(0);
    m_pFileAccess->nResult.store(ZT_OK);
    const uint32_t nRet = WriteDeviceFileFromBuffer(pAccess);
    m_pFileAccess->nResult.store(nRet);
    return nRet;
}

uint32_t CZtXmlParse::ReadDeviceFileToBuffer(ZT_TS_FILE_ACCESS_EX* pAccess) {
    if (pAccess == nullptr || pAccess->pUserFileBuf == nullptr || pAccess->pDevFileName == nullptr)
        return ZT_E_INVALID_PARAM;
    const char* pDevFileName = pAccess->pDevFileName;
    GenApi::FileProtocolAdapter adapter;
    bool bOpened = false;
    uint32_t nRet = ZT_OK;
    uint64_t nSize = 0;
    uint64_t nGot = 0;
    try {
        if (!adapter.attach(&Map())) throw static_cast<uint32_t>(ZT_E_GC_GENERIC);
        if (!adapter.openFile(pDevFileName, std::ios_base::in)) throw static_cast<uint32_t>(ZT_E_INVALID_PARAM);
        bOpened = true;
        nSize = DeviceFileSize();
        m_pFileAccess->nTotal.store(nSize);
        // The record's length field is 32 bits: a larger file reports the largest it holds,
        // which no buffer of the record can reach.
        pAccess->nFileBufLen = nSize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(nSize);
        if (pAccess->nFileBufSize < nSize) throw static_cast<uint32_t>(ZT_E_BUFFER_TOO_SMALL);
        char* pBuffer = reinterpret_cast<char*>(pAccess->pUserFileBuf);
        nGot = RunFileBlockPlan(nSize, *m_pFileAccess, [&](uint64_t nOffset, uint64_t nLength) {
            return static_cast<uint64_t>(adapter.read(pBuffer + nOffset, static_cast<int64_t>(nOffset),
                                                      static_cast<int64_t>(nLength), pDevFileName));
        });
    } catch (...) {
        const SGcCaught caught = CatchCurrentException();
        nRet = GenICamExceptionToCode(EGcGroup::FileAccess, caught);
        if (caught.eKind == SGcCaught::Status)
            XP_LOG(ZT_LOG_ERROR, "FileAccessReadEx", "FileAccess read failed, ErrCode[0x%x]", nRet);
        else
            XP_LOG(ZT_LOG_ERROR, "FileAccessReadEx", "FileAccess read failed");
    }
    if (bOpened && nRet != ZT_E_COMM) {
        try {
            if (!adapter.closeFile(pDevFileName))
                XP_LOG(ZT_LOG_DEBUG, "FileAccessReadEx", "closeFile failed [%s]", pDevFileName);
        } catch (...) {
            XP_LOG(ZT_LOG_DEBUG, "FileAccessReadEx", "closeFile exception [%s]", pDevFileName);
        }
    }
    if (nRet != ZT_OK) return nRet;
    if (nGot < nSize) {
        XP_LOG(ZT_LOG_WARNING, "FileAccessReadEx", "Device file [%s] ended early, FileSize[%llu], Read[%llu]",
               pDevFileName, static_cast<ull>(nSize), static_cast<ull>(nGot));
        m_pFileAccess->nTotal.store(nGot);
    }
    m_pFileAccess->nDone.store(nGot);
    pAccess->nFileBufLen = static_cast<uint32_t>(nGot);
    return ZT_OK;
}

uint32_t CZtXmlParse::WriteDeviceFileFromBuffer(ZT_TS_FILE_ACCESS_EX* pAccess) {
    if (pAccess == nullptr || pAccess->pUserFileBuf == nullptr || pAccess->pDevFileName == nullptr ||
        pAccess->nFileBufLen == 0 || *pAccess->pDevFileName == '\0')
        return ZT_E_INVALID_PARAM;
    // Never read past the caller's buffer.
    if (pAccess->nFileBufLen > pAccess->nFileBufSize) {
        XP_LOG(ZT_LOG_ERROR, "FileAccessWriteEx", "FileBufLen[%u] larger than FileBufSize[%u]", pAccess->nFileBufLen,
               pAccess->nFileBufSize);
        return ZT_E_INVALID_PARAM;
    }
    const char* pDevFileName = pAccess->pDevFileName;
    const uint64_t nSize = pAccess->nFileBufLen;
    m_pFileAccess->nTotal.store(nSize);
    GenApi::FileProtocolAdapter adapter;
    bool bOpened = false;
    uint32_t nRet = ZT_OK;
    try {
        if (!adapter.attach(&Map())) throw static_cast<uint32_t>(ZT_E_GC_GENERIC);
        if (!adapter.openFile(pDevFileName, std::ios_base::out | std::ios_base::trunc)) {
            nRet = ZT_E_INVALID_PARAM;
        } else {
            bOpened = true;
            const char* pBuffer = reinterpret_cast<const char*>(pAccess->pUserFileBuf);
            const uint64_t nPut = RunFileBlockPlan(nSize, *m_pFileAccess, [&](uint64_t nOffset, uint64_t nLength) {
                return static_cast<uint64_t>(adapter.write(pBuffer + nOffset, static_cast<int64_t>(nOffset),
                                                           static_cast<int64_t>(nLength), pDevFileName));
            });
            if (nPut < nSize) {
                XP_LOG(ZT_LOG_ERROR, "FileAccessWriteEx", "Device file [%s] took %llu of %llu bytes", pDevFileName,
                       static_cast<ull>(nPut), static_cast<ull>(nSize));
                throw static_cast<uint32_t>(ZT_E_GC_GENERIC);
            }
        }
    } catch (...) {
        const SGcCaught caught = CatchCurrentException();
        nRet = GenICamExceptionToCode(EGcGroup::FileAccess, caught);
        if (caught.eKind == SGcCaught::Status)
            XP_LOG(ZT_LOG_ERROR, "FileAccessWriteEx", "FileAccess write failed, ErrCode[%x]", nRet);
        else
            XP_LOG(ZT_LOG_ERROR, "FileAccessWriteEx", "FileAccess write failed");
    }
    if (bOpened && nRet != ZT_E_COMM) {
        try {
            if (!adapter.closeFile(pDevFileName)) {
                XP_LOG(ZT_LOG_ERROR, "FileAccessWriteEx", "FileAccess write closeFile failed");
                if (nRet == ZT_OK) nRet = ZT_E_GC_GENERIC;
            }
        } catch (...) {
            const SGcCaught caught = CatchCurrentException();
            const uint32_t nClose = caught.eKind == SGcCaught::Status ? caught.nStatus : ZT_E_GC_GENERIC;
            if (caught.eKind == SGcCaught::Status)
                XP_LOG(ZT_LOG_ERROR, "FileAccessWriteEx", "FileAccess write failed, ErrCode[0x%x]", nClose);
            else
                XP_LOG(ZT_LOG_ERROR, "FileAccessWriteEx", "FileAccess write closeFile failed");
            if (nRet == ZT_OK) nRet = nClose;
        }
    }
    if (nRet == ZT_OK) m_pFileAccess->nDone.store(nSize);
    return nRet;
}

}  // namespace nsTessaro
