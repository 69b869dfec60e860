// Device file transfer over the file protocol, in the blocks of the block plan, with the
// progress published as it goes. Both forms (local file, caller buffer) run through here.
#include "BasicComponent/Tools/XmlParseFileTransfer.h"

#include <string>

#include "BasicComponent/Tools/FileBlockPlan.h"
#include "BasicComponent/Tools/XmlParse.h"
#include "BasicComponent/Tools/XmlParseLog.h"

// Inside the transfer methods: the form's method name is known only at run time.
#define XT_LOG(level, ...) \
    ::nsTessaro::LogPrint((level), XP_SOURCE, __LINE__, strFunction.c_str(), m_chDevID, __VA_ARGS__)

namespace nsTessaro {

namespace {

constexpr std::ios_base::openmode kOpenForRead = std::ios_base::in;
// With trunc the old content goes when the file is opened, so a transfer that fails later does not
// bring it back.
constexpr std::ios_base::openmode kOpenForWrite = std::ios_base::out | std::ios_base::trunc;

using ull = unsigned long long;

}  // namespace

// Opens the device file, asks its size, gets a buffer from the target, reads the blocks, closes,
// and commits last. fnBuffer must be set, while fnKeep and fnCommit may be empty. *pnGot stays 0
// unless the whole read succeeded.
uint32_t CZtXmlParse::ReadDeviceFileBlocks(const char* pDevFileName, const SFileReadTarget& target,
                                           uint64_t* pnGot) {
    // XT_LOG uses a local of exactly this name, so it has to be in scope wherever the macro is
    // used.
    const std::string strFunction = std::string("CZtXmlParse::") + target.pMethod;
    GenApi::FileProtocolAdapter adapter;
    bool bOpened = false;
    uint32_t nRet = ZT_OK;
    uint64_t nSize = 0;
    uint64_t nGot = 0;
    *pnGot = 0;
    try {
        if (!adapter.attach(&Map()))
            throw static_cast<uint32_t>(ZT_E_GC_GENERIC);
        if (!adapter.openFile(pDevFileName, kOpenForRead))
            throw static_cast<uint32_t>(ZT_E_INVALID_PARAM);
        bOpened = true;
        nSize = DeviceFileSize();
        m_pFileAccess->nTotal.store(nSize);
        char* pBuffer = target.fnBuffer(nSize);
        // One offset serves both the buffer and the device file, so each block lands at its own
        // position. The block's return value is the number of bytes the device really gave.
        nGot = RunFileBlockPlan(nSize, *m_pFileAccess, [&](uint64_t nOffset, uint64_t nLength) {
            return static_cast<uint64_t>(adapter.read(pBuffer + nOffset,
                                                      static_cast<int64_t>(nOffset),
                                                      static_cast<int64_t>(nLength), pDevFileName));
        });
        if (target.fnKeep)
            target.fnKeep(pBuffer, nGot);
    } catch (...) {
        // Has to run inside the handler, where the exception is still the current one.
        const SGcCaught caught = CatchCurrentException();
        nRet = GenICamExceptionToCode(EGcGroup::FileAccess, caught);
        if (caught.eKind == SGcCaught::Status)
            XT_LOG(ZT_LOG_ERROR, "FileAccess read failed, ErrCode[0x%x]", nRet);
        else
            XT_LOG(ZT_LOG_ERROR, "FileAccess read failed");
    }
    // Only a file that was opened is closed, and after a communication error no close is tried.
    if (bOpened && nRet != ZT_E_COMM) {
        try {
            // The bytes have already arrived, so a failed close after a read is only logged and
            // does not change the result.
            if (!adapter.closeFile(pDevFileName))
                XT_LOG(ZT_LOG_DEBUG, "closeFile failed [%s]", pDevFileName);
        } catch (...) {
            XT_LOG(ZT_LOG_DEBUG, "closeFile exception [%s]", pDevFileName);
        }
    }
    // Runs after the close and only for a clean read; a failed commit becomes the result of the
    // whole call.
    if (nRet == ZT_OK && target.fnCommit)
        nRet = target.fnCommit();
    if (nRet != ZT_OK)
        return nRet;
    // A short read still counts as success. The total is lowered to match: with FileSize 1000 and
    // 600 bytes read, both counters end at 600.
    if (nGot < nSize) {
        XT_LOG(ZT_LOG_WARNING, "Device file [%s] ended early, FileSize[%llu], Read[%llu]",
               pDevFileName, static_cast<ull>(nSize), static_cast<ull>(nGot));
        m_pFileAccess->nTotal.store(nGot);
    }
    m_pFileAccess->nDone.store(nGot);
    *pnGot = nGot;
    return ZT_OK;
}

// Writes the blocks, then closes, and succeeds only when the device took all bytes and the close
// worked. The first failure decides the returned code; later ones are only logged.
uint32_t CZtXmlParse::WriteDeviceFileBlocks(const char* pDevFileName, const SFileWriteForm& form,
                                            const char* pData, uint64_t nSize) {
    const std::string strFunction = std::string("CZtXmlParse::") + form.pMethod;
    GenApi::FileProtocolAdapter adapter;
    bool bOpened = false;
    uint32_t nRet = ZT_OK;
    try {
        if (!adapter.attach(&Map())) {
            if (form.bLogOpenSteps)
                XT_LOG(ZT_LOG_ERROR, "Attach failed");
            throw static_cast<uint32_t>(ZT_E_GC_GENERIC);
        }
        // A refused open sets the code without throwing, so the handler below logs nothing for it
        // and the form's flag alone decides whether a line appears.
        if (!adapter.openFile(pDevFileName, kOpenForWrite)) {
            if (form.bLogOpenSteps)
                XT_LOG(ZT_LOG_ERROR, "openFile [%s] failed", pDevFileName);
            nRet = ZT_E_INVALID_PARAM;
        } else {
            bOpened = true;
            const uint64_t nPut =
                RunFileBlockPlan(nSize, *m_pFileAccess, [&](uint64_t nOffset, uint64_t nLength) {
                    return static_cast<uint64_t>(
                        adapter.write(pData + nOffset, static_cast<int64_t>(nOffset),
                                      static_cast<int64_t>(nLength), pDevFileName));
                });
            // A device that takes less than it was given has not stored the file.
            if (nPut < nSize) {
                XT_LOG(ZT_LOG_ERROR, "Device file [%s] took %llu of %llu bytes", pDevFileName,
                       static_cast<ull>(nPut), static_cast<ull>(nSize));
                throw static_cast<uint32_t>(ZT_E_GC_GENERIC);
            }
        }
    } catch (...) {
        const SGcCaught caught = CatchCurrentException();
        nRet = GenICamExceptionToCode(EGcGroup::FileAccess, caught);
        if (caught.eKind == SGcCaught::Status)
            XT_LOG(ZT_LOG_ERROR, "FileAccess write failed, ErrCode[%x]", nRet);
        else
            XT_LOG(ZT_LOG_ERROR, "FileAccess write failed");
    }
    if (bOpened && nRet != ZT_E_COMM) {
        // The close commits the file on the device: its failure is the transfer's, unless an
        // earlier step failed already.
        try {
            if (!adapter.closeFile(pDevFileName)) {
                XT_LOG(ZT_LOG_ERROR, "FileAccess write closeFile failed");
                if (nRet == ZT_OK)
                    nRet = ZT_E_GC_GENERIC;
            }
        } catch (...) {
            const SGcCaught caught = CatchCurrentException();
            // Kept apart from nRet so the log shows the close's own code even when an earlier
            // failure is the one returned.
            const uint32_t nClose = GenICamExceptionToCode(EGcGroup::FileAccess, caught);
            if (caught.eKind == SGcCaught::Status)
                XT_LOG(ZT_LOG_ERROR, "FileAccess write failed, ErrCode[0x%x]", nClose);
            else
                XT_LOG(ZT_LOG_ERROR, "%s", form.pCloseRaised);
            if (nRet == ZT_OK)
                nRet = nClose;
        }
    }
    // The full size is published only after the close succeeded, so a failed commit on the device
    // does not set the counter to complete.
    if (nRet == ZT_OK)
        m_pFileAccess->nDone.store(nSize);
    return nRet;
}

}  // namespace nsTessaro
