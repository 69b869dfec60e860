// Device file access with a caller buffer in place of the local file. The device side is in
// XmlParseFileTransfer.cpp.
#include <cstdint>

#include "BasicComponent/Tools/XmlParse.h"
#include "BasicComponent/Tools/XmlParseFileTransfer.h"
#include "BasicComponent/Tools/XmlParseLog.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

uint32_t CZtXmlParse::FileAccessReadEx(ZT_TS_FILE_ACCESS_EX* pAccess) {
    ResetFileAccessProgress(*m_pFileAccess, true);
    const uint32_t nRet = ReadDeviceFileToBuffer(pAccess);
    m_pFileAccess->nResult.store(nRet);
    return nRet;
}

uint32_t CZtXmlParse::FileAccessWriteEx(ZT_TS_FILE_ACCESS_EX* pAccess) {
    // The total of the last transfer stays until this record has passed its checks.
    ResetFileAccessProgress(*m_pFileAccess, false);
    const uint32_t nRet = WriteDeviceFileFromBuffer(pAccess);
    m_pFileAccess->nResult.store(nRet);
    return nRet;
}

uint32_t CZtXmlParse::ReadDeviceFileToBuffer(ZT_TS_FILE_ACCESS_EX* pAccess) {
    if (pAccess == nullptr || pAccess->pUserFileBuf == nullptr || pAccess->pDevFileName == nullptr)
        return ZT_E_INVALID_PARAM;
    SFileReadTarget target;
    target.pMethod = "FileAccessReadEx";
    target.fnBuffer = [pAccess](uint64_t nSize) {
        // The record's length field is 32 bits: a larger file reports the largest it holds,
        // which no buffer of the record can reach.
        pAccess->nFileBufLen = nSize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(nSize);
        if (pAccess->nFileBufSize < nSize)
            throw static_cast<uint32_t>(ZT_E_BUFFER_TOO_SMALL);
        return reinterpret_cast<char*>(pAccess->pUserFileBuf);
    };
    uint64_t nGot = 0;
    const uint32_t nRet = ReadDeviceFileBlocks(pAccess->pDevFileName, target, &nGot);
    if (nRet == ZT_OK)
        pAccess->nFileBufLen = static_cast<uint32_t>(nGot);
    return nRet;
}

uint32_t CZtXmlParse::WriteDeviceFileFromBuffer(ZT_TS_FILE_ACCESS_EX* pAccess) {
    if (pAccess == nullptr || pAccess->pUserFileBuf == nullptr ||
        pAccess->pDevFileName == nullptr || pAccess->nFileBufLen == 0 ||
        *pAccess->pDevFileName == '\0')
        return ZT_E_INVALID_PARAM;
    // Never read past the caller's buffer.
    if (pAccess->nFileBufLen > pAccess->nFileBufSize) {
        XP_LOG(ZT_LOG_ERROR, "FileAccessWriteEx", "FileBufLen[%u] larger than FileBufSize[%u]",
               pAccess->nFileBufLen, pAccess->nFileBufSize);
        return ZT_E_INVALID_PARAM;
    }
    const uint64_t nSize = pAccess->nFileBufLen;
    m_pFileAccess->nTotal.store(nSize);
    const SFileWriteForm form{"FileAccessWriteEx", false, "FileAccess write closeFile failed"};
    return WriteDeviceFileBlocks(pAccess->pDevFileName, form,
                                 reinterpret_cast<const char*>(pAccess->pUserFileBuf), nSize);
}

}  // namespace nsTessaro
