// Device file access: a device file copied into a local file and back; the progress counters
// both forms publish. The device side is in XmlParseFileTransfer.cpp.
#include <unistd.h>

#include <climits>
#include <memory>
#include <new>

#include "BasicComponent/Tools/LocalFileIo.h"
#include "BasicComponent/Tools/XmlParse.h"
#include "BasicComponent/Tools/XmlParseFileTransfer.h"
#include "BasicComponent/Tools/XmlParseLog.h"
#include "Modules/Base/CacheXmlToFileIo.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {

// Memory for a whole device file, not touched until the blocks fill it.
std::unique_ptr<char[]> AllocFileBuffer(uint64_t nSize) {
    // Larger sizes cannot be addressed as one array, and the check also precedes any narrowing of
    // the 64-bit size. A size of 0 still gets one byte, so a null result means failure and not an
    // empty file.
    if (nSize > static_cast<uint64_t>(PTRDIFF_MAX))
        return nullptr;
    return std::unique_ptr<char[]>(new (std::nothrow) char[nSize > 0 ? nSize : 1]);
}

}  // namespace

// The pointer is kept, not the counters, so the caller's object must outlive its use here. Null
// switches back to the object's own counters, which keeps m_pFileAccess valid.
void CZtXmlParse::SetFileAccessCounters(FileAccessCounters* pCounters) {
    m_pFileAccess = pCounters != nullptr ? pCounters : &m_fileAccessOwn;
}

// The return value is the stored result of the transfer, except for a null argument. The counters
// are loaded one by one, so during a running transfer they can come from slightly different
// moments.
uint32_t CZtXmlParse::GetFileAccessProgress(ZT_TS_FILE_ACCESS_PROGRESS* pProgress) const {
    if (pProgress == nullptr)
        return ZT_E_INVALID_PARAM;
    pProgress->nCompleted = static_cast<int64_t>(m_pFileAccess->nDone.load());
    pProgress->nTotal = static_cast<int64_t>(m_pFileAccess->nTotal.load());
    return m_pFileAccess->nResult.load();
}

// Called by ReadDeviceFileBlocks once the file is open, inside its try block, so both exceptions
// end as a status code there. A negative size must not reach the cast: -1 would become
// 18446744073709551615.
uint64_t CZtXmlParse::DeviceFileSize() {
    auto* pSize = FindAs<GenApi::IInteger>("FileSize");
    if (pSize == nullptr)
        throw GenApi::LogicalErrorException("The feature FileSize is missing");
    const int64_t nSize = pSize->GetValue(false, false);
    if (nSize < 0)
        throw GenApi::OutOfRangeException("FileSize is negative");
    return static_cast<uint64_t>(nSize);
}

// The result is stored after the transfer has returned, and for refused arguments too, so
// GetFileAccessProgress reports the same code as this call.
uint32_t CZtXmlParse::FileAccessRead(const char* pUserFileName, const char* pDevFileName) {
    ResetFileAccessProgress(*m_pFileAccess, true);
    const uint32_t nRet = ReadDeviceFile(pUserFileName, pDevFileName);
    m_pFileAccess->nResult.store(nRet);
    return nRet;
}

uint32_t CZtXmlParse::FileAccessWrite(const char* pUserFileName, const char* pDevFileName) {
    ResetFileAccessProgress(*m_pFileAccess, true);
    const uint32_t nRet = WriteDeviceFile(pUserFileName, pDevFileName);
    m_pFileAccess->nResult.store(nRet);
    return nRet;
}

// Supplies the local side as callbacks, which ReadDeviceFileBlocks runs in the order fnBuffer,
// fnKeep, fnCommit. They capture locals by reference, which is valid because that call ends before
// this method does.
uint32_t CZtXmlParse::ReadDeviceFile(const char* pUserFileName, const char* pDevFileName) {
    if (pUserFileName == nullptr || *pUserFileName == '\0' || pDevFileName == nullptr ||
        *pDevFileName == '\0')
        return ZT_E_INVALID_PARAM;
    // Nothing reaches the user file's name before the whole read has succeeded.
    CLocalFileReplace local;
    // Opened before the device is used, so a bad local path costs no transfer.
    if (!local.Open(pUserFileName)) {
        XP_LOG(ZT_LOG_ERROR, "FileAccessRead", "open file failed");
        return ZT_E_NO_RESOURCE;
    }
    std::unique_ptr<char[]> pBuffer;
    SFileReadTarget target;
    target.pMethod = "FileAccessRead";
    // The size is known only once the device file is open, so the memory is allocated from inside
    // the transfer. pBuffer lives out here to keep it until the method returns.
    target.fnBuffer = [&](uint64_t nSize) {
        pBuffer = AllocFileBuffer(nSize);
        if (!pBuffer)
            throw static_cast<uint32_t>(ZT_E_NO_RESOURCE);
        return pBuffer.get();
    };
    // Only the bytes the device gave.
    target.fnKeep = [&](const char* pData, uint64_t nGot) {
        if (!local.Write(pData, nGot))
            throw static_cast<uint32_t>(ZT_E_OVERFLOW);
    };
    // This one returns its code where the others throw, because it is called outside the
    // transfer's try block.
    target.fnCommit = [&]() -> uint32_t {
        if (local.Commit())
            return ZT_OK;
        XP_LOG(ZT_LOG_ERROR, "FileAccessRead", "write file [%s] failed", pUserFileName);
        return ZT_E_OVERFLOW;
    };
    uint64_t nGot = 0;
    return ReadDeviceFileBlocks(pDevFileName, target, &nGot);
}

uint32_t CZtXmlParse::WriteDeviceFile(const char* pUserFileName, const char* pDevFileName) {
    if (pUserFileName == nullptr || *pUserFileName == '\0' || pDevFileName == nullptr ||
        *pDevFileName == '\0')
        return ZT_E_INVALID_PARAM;
    uint64_t nSize = 0;
    const int fd = OpenLocalFileForReading(pUserFileName, &nSize);
    if (fd < 0) {
        XP_LOG(ZT_LOG_ERROR, "FileAccessWrite", "open file [%s]failed", pUserFileName);
        return ZT_E_FILE;
    }
    // An empty file is refused before the device is contacted, since opening the device file for
    // writing truncates it.
    if (nSize == 0) {
        close(fd);
        XP_LOG(ZT_LOG_ERROR, "FileAccessWrite", "file size is 0, [%s]", pUserFileName);
        return ZT_E_FILE;
    }
    m_pFileAccess->nTotal.store(nSize);
    std::unique_ptr<char[]> pBuffer = AllocFileBuffer(nSize);
    if (!pBuffer) {
        close(fd);
        XP_LOG(ZT_LOG_ERROR, "FileAccessWrite", "File Buf malloc failed");
        return ZT_E_NO_RESOURCE;
    }
    // The whole local file first: a local failure leaves the device untouched.
    const bool bRead = ReadExactly(fd, pBuffer.get(), nSize);
    // Closed before the result is looked at, so both outcomes release the descriptor.
    close(fd);
    if (!bRead) {
        XP_LOG(ZT_LOG_ERROR, "FileAccessWrite", "Read file [%s] failed", pUserFileName);
        return ZT_E_NO_RESOURCE;
    }
    const SFileWriteForm form{"FileAccessWrite", true, "FileAccess write failed"};
    return WriteDeviceFileBlocks(pDevFileName, form, pBuffer.get(), nSize);
}

}  // namespace nsTessaro
