// Device file access: a device file copied into a local file or a caller buffer and back, in
// the blocks of the block plan, with the progress published as it goes.
#include <unistd.h>

#include <climits>
#include <memory>
#include <new>

#include "BasicComponent/Tools/FileBlockPlan.h"
#include "BasicComponent/Tools/LocalFileIo.h"
#include "BasicComponent/Tools/XmlParse.h"
#include "BasicComponent/Tools/XmlParseLog.h"
#include "Modules/Base/CacheXmlToFileIo.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {

constexpr std::ios_base::openmode kOpenForRead = std::ios_base::in;
constexpr std::ios_base::openmode kOpenForWrite = std::ios_base::out | std::ios_base::trunc;

using ull = unsigned long long;

void ResetProgress(FileAccessCounters& counters, bool bTotalToo) {
    counters.nDone.store(0);
    if (bTotalToo) counters.nTotal.store(0);
    counters.nResult.store(ZT_OK);
}

// Memory for a whole device file, not touched until the blocks fill it.
std::unique_ptr<char[]> AllocFileBuffer(uint64_t nSize) {
    if (nSize > static_cast<uint64_t>(PTRDIFF_MAX)) return nullptr;
    return std::unique_ptr<char[]>(new (std::nothrow) char[nSize > 0 ? nSize : 1]);
}

}  // namespace

void CZtXmlParse::SetFileAccessCounters(FileAccessCounters* pCounters) {
    m_pFileAccess = pCounters != nullptr ? pCounters : &m_fileAccessOwn;
}

uint32_t CZtXmlParse::GetFileAccessProgress(ZT_TS_FILE_ACCESS_PROGRESS* pProgress) const {
    if (pProgress == nullptr) return ZT_E_INVALID_PARAM;
    pProgress->nCompleted = static_cast<int64_t>(m_pFileAccess->nDone.load());
    pProgress->nTotal = static_cast<int64_t>(m_pFileAccess->nTotal.load());
    return m_pFileAccess->nResult.load();
}

uint64_t CZtXmlParse::DeviceFileSize() {
    auto* pSize = FindAs<GenApi::IInteger>("FileSize");
    if (pSize == nullptr) throw GenApi::LogicalErrorException("The feature FileSize is missing");
    const int64_t nSize = pSize->GetValue(false, false);
    if (nSize < 0) throw GenApi::OutOfRangeException("FileSize is negative");
    return static_cast<uint64_t>(nSize);
}

uint32_t CZtXmlParse::FileAccessRead(const char* pUserFileName, const char* pDevFileName) {
    ResetProgress(*m_pFileAccess, true);
    const uint32_t nRet = ReadDeviceFile(pUserFileName, pDevFileName);
    m_pFileAccess->nResult.store(nRet);
    return nRet;
}

uint32_t CZtXmlParse::FileAccessWrite(const char* pUserFileName, const char* pDevFileName) {
    ResetProgress(*m_pFileAccess, true);
    const uint32_t nRet = WriteDeviceFile(pUserFileName, pDevFileName);
    m_pFileAccess->nResult.store(nRet);
    return nRet;
}

uint32_t CZtXmlParse::ReadDeviceFile(const char* pUserFileName, const char* pDevFileName) {
    if (pUserFileName == nullptr || *pUserFileName == '\0' || pDevFileName == nullptr || *pDevFileName == '\0')
        return ZT_E_INVALID_PARAM;
    // Nothing reaches the user file's name before the whole read has succeeded.
    CLocalFileReplace local;
    if (!local.Open(pUserFileName)) {
        XP_LOG(ZT_LOG_ERROR, "FileAccessRead", "open file failed");
        return ZT_E_NO_RESOURCE;
    }
    GenApi::FileProtocolAdapter adapter;
    bool bOpened = false;
    uint32_t nRet = ZT_OK;
    uint64_t nSize = 0;
    uint64_t nGot = 0;
    try {
        if (!adapter.attach(&Map())) throw static_cast<uint32_t>(ZT_E_GC_GENERIC);
        if (!adapter.openFile(pDevFileName, kOpenForRead)) throw static_cast<uint32_t>(ZT_E_INVALID_PARAM);
        bOpened = true;
        nSize = DeviceFileSize();
        m_pFileAccess->nTotal.store(nSize);
        std::unique_ptr<char[]> pBuffer = AllocFileBuffer(nSize);
        if (!pBuffer) throw static_cast<uint32_t>(ZT_E_NO_RESOURCE);
        nGot = RunFileBlockPlan(nSize, *m_pFileAccess, [&](uint64_t nOffset, uint64_t nLength) {
            return static_cast<uint64_t>(adapter.read(pBuffer.get() + nOffset, static_cast<int64_t>(nOffset),
                                                      static_cast<int64_t>(nLength), pDevFileName));
        });
        // Only the bytes the device gave.
        if (!local.Write(pBuffer.get(), nGot)) throw static_cast<uint32_t>(ZT_E_OVERFLOW);
    } catch (...) {
        const SGcCaught caught = CatchCurrentException();
        nRet = GenICamExceptionToCode(EGcGroup::FileAccess, caught);
        if (caught.eKind == SGcCaught::Status)
            XP_LOG(ZT_LOG_ERROR, "FileAccessRead", "FileAccess read failed, ErrCode[0x%x]", nRet);
        else
            XP_LOG(ZT_LOG_ERROR, "FileAccessRead", "FileAccess read failed");
    }
    if (bOpened && nRet != ZT_E_COMM) {
        try {
            if (!adapter.closeFile(pDevFileName))
                XP_LOG(ZT_LOG_DEBUG, "FileAccessRead", "closeFile failed [%s]", pDevFileName);
        } catch (...) {
            XP_LOG(ZT_LOG_DEBUG, "FileAccessRead", "closeFile exception [%s]", pDevFileName);
        }
    }
    if (nRet == ZT_OK && !local.Commit()) {
        XP_LOG(ZT_LOG_ERROR, "FileAccessRead", "write file [%s] failed", pUserFileName);
        nRet = ZT_E_OVERFLOW;
    }
    if (nRet != ZT_OK) return nRet;
    if (nGot < nSize) {
        XP_LOG(ZT_LOG_WARNING, "FileAccessRead", "Device file [%s] ended early, FileSize[%llu], Read[%llu]",
               pDevFileName, static_cast<ull>(nSize), static_cast<ull>(nGot));
        m_pFileAccess->nTotal.store(nGot);
    }
    m_pFileAccess->nDone.store(nGot);
    return ZT_OK;
}

uint32_t CZtXmlParse::WriteDeviceFile(const char* pUserFileName, const char* pDevFileName) {
    if (pUserFileName == nullptr || *pUserFileName == '\0' || pDevFileName == nullptr || *pDevFileName == '\0')
        return ZT_E_INVALID_PARAM;
    uint64_t nSize = 0;
    const int fd = OpenLocalFileForReading(pUserFileName, &nSize);
    if (fd < 0) {
        XP_LOG(ZT_LOG_ERROR, "FileAccessWrite", "open file [%s]failed", pUserFileName);
        return ZT_E_FILE;
    }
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
    close(fd);
    if (!bRead) {
        XP_LOG(ZT_LOG_ERROR, "FileAccessWrite", "Read file [%s] failed", pUserFileName);
        return ZT_E_NO_RESOURCE;
    }

    GenApi::FileProtocolAdapter adapter;
    bool bOpened = false;
    uint32_t nRet = ZT_OK;
    try {
        if (!adapter.attach(&Map())) {
            XP_LOG(ZT_LOG_ERROR, "FileAccessWrite", "Attach failed");
            throw static_cast<uint32_t>(ZT_E_GC_GENERIC);
        }
        if (!adapter.openFile(pDevFileName, kOpenForWrite)) {
            XP_LOG(ZT_LOG_ERROR, "FileAccessWrite", "openFile [%s] failed", pDevFileName);
            nRet = ZT_E_INVALID_PARAM;
        } else {
            bOpened = true;
            const uint64_t nPut = RunFileBlockPlan(nSize, *m_pFileAccess, [&](uint64_t nOffset, uint64_t nLength) {
                return static_cast<uint64_t>(adapter.write(pBuffer.get() + nOffset, static_cast<int64_t>(nOffset),
                                                           static_cast<int64_t>(nLength), pDevFileName));
            });
            // A device that takes less than it was given has not stored the file.
            if (nPut < nSize) {
                XP_LOG(ZT_LOG_ERROR, "FileAccessWrite", "Device file [%s] took %llu of %llu bytes", pDevFileName,
                       static_cast<ull>(nPut), static_cast<ull>(nSize));
                throw static_cast<uint32_t>(ZT_E_GC_GENERIC);
            }
        }
    } catch (...) {
        const SGcCaught caught = CatchCurrentException();
        nRet = GenICamExceptionToCode(EGcGroup::FileAccess, caught);
        if (caught.eKind == SGcCaught::Status)
            XP_LOG(ZT_LOG_ERROR, "FileAccessWrite", "FileAccess write failed, ErrCode[%x]", nRet);
        else
            XP_LOG(ZT_LOG_ERROR, "FileAccessWrite", "FileAccess write failed");
    }
    if (bOpened && nRet != ZT_E_COMM) {
        // The close commits the file on the device: its failure is the transfer's, unless an
        // earlier step failed already.
        try {
            if (!adapter.closeFile(pDevFileName)) {
                XP_LOG(ZT_LOG_ERROR, "FileAccessWrite", "FileAccess write closeFile failed");
                if (nRet == ZT_OK) nRet = ZT_E_GC_GENERIC;
            }
        } catch (...) {
            const SGcCaught caught = CatchCurrentException();
            const uint32_t nClose = GenICamExceptionToCode(EGcGroup::FileAccess, caught);
            if (caught.eKind == SGcCaught::Status)
                XP_LOG(ZT_LOG_ERROR, "FileAccessWrite", "FileAccess write failed, ErrCode[0x%x]", nClose);
            else
                XP_LOG(ZT_LOG_ERROR, "FileAccessWrite", "FileAccess write failed");
            if (nRet == ZT_OK) nRet = nClose;
        }
    }
    if (nRet == ZT_OK) m_pFileAccess->nDone.store(nSize);
    return nRet;
}

}  // namespace nsTessaro
