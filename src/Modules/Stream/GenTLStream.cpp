// The GenTL stream's data stream, buffer pool and acquisition.
#include "Modules/Stream/GenTLStream.h"

#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Tessaro/ZtNodeRecords.h"
#include "Tessaro/ZtDeviceApi.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {

constexpr int32_t kFlushOutputToInput = 1001;
constexpr uint32_t kRevokeAttempts = 5;
// With this many buffers announced, a start goes on even if a later announcement failed.
constexpr uint32_t kMinAnnouncedToRun = 3;
constexpr uint64_t kDefaultAlignment = 4096;

CGenTLLibrary* Lib() {
    return CGenTLLibrary::GetInstance();
}

// Dereferences pGenICam without a test, so callers must pass a live object.
bool IsReadable(CGenICam* pGenICam, const char* pName) {
    uint32_t nMode = 0;
    return pGenICam->XML_GetNodeAccessMode(pName, &nMode) == ZT_OK &&
           (nMode == ZT_XML_ACCESS_RO || nMode == ZT_XML_ACCESS_RW);
}

}  // namespace

CGenTLStream::~CGenTLStream() {
    FreeBufferNodes();
}

// The size passed is sizeof(T), so T must have the width of the value the command returns, such as
// uint8_t for a flag and uint64_t for a size.
template <typename T>
static uint32_t ReadStreamInfo(uint32_t nCti, DS_HANDLE hStream, STREAM_INFO_CMD nCmd, T* pValue) {
    INFO_DATATYPE nType = 0;
    size_t nSize = sizeof(T);
    return Lib()->DSGetInfo(nCti, hStream, nCmd, &nType, pValue, &nSize);
}

// Opens the data stream once and returns ZT_OK at once while it is open. The callers hold
// m_streamLock, which keeps two threads from both finding a null handle and opening it twice. The
// handle stays until StopAndCloseStream or Close takes it.
uint32_t CGenTLStream::OpenDevStreamChannel() {
    if (m_hDataStream.load() != nullptr)
        return ZT_OK;
    void* hDevice = m_hDevHandle.load();
    uint32_t nCount = 0;
    uint32_t nRet = Lib()->DevGetNumDataStreams(m_nCtiIndex, hDevice, &nCount);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "DevGetNumDataStreams failed! nRet[0x%x]", nRet);
        return nRet;
    }
    if (nCount == 0) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "DevGetNumDataStreams failed! NumDataStreams[%d]", 0);
        return ZT_E_NOT_SUPPORTED;
    }
    // One byte more than the size passed on, so the identifier is terminated even if all 256 bytes
    // are filled.
    char chID[257] = {};
    size_t nSize = 256;
    // Index 0: a device with several data streams is served through its first one.
    nRet = Lib()->DevGetDataStreamID(m_nCtiIndex, hDevice, 0, chID, &nSize);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "DevGetDataStreamID failed! nRet[0x%x]", nRet);
        return nRet;
    }
    DS_HANDLE hStream = nullptr;
    nRet = Lib()->DevOpenDataStream(m_nCtiIndex, hDevice, chID, &hStream);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "DevOpenDataStream failed! nRet[0x%x]", nRet);
        return nRet;
    }
    m_hDataStream.store(hStream);
    return ZT_OK;
}

uint32_t CGenTLStream::Close() {
    // The exchange hands the handle to one caller, so a repeated Close does not close it twice.
    // The stream is closed before the nodes are freed, because freeing them unmaps memory that the
    // producer was given.
    DS_HANDLE hStream = m_hDataStream.exchange(nullptr);
    if (hStream != nullptr)
        Lib()->DSClose(m_nCtiIndex, hStream);
    FreeBufferNodes();
    DropExceptionTarget();
    ScopedLock guard(&m_userLock);
    // Registered caller buffers are forgotten here and have to be registered again after a reopen.
    m_lExternalRegisterBufList.clear();
    return ZT_OK;
}

uint32_t CGenTLStream::GetPayloadSize(const DeviceKeyParams* /*pParams*/, uint64_t* pPayloadSize,
                                      uint32_t* pAlignment) {
    if (pPayloadSize == nullptr || pAlignment == nullptr)
        return ZT_E_INVALID_PARAM;
    // The work is in a separate function because StartAcquisition needs it while already holding
    // this lock. The query opens the data stream when necessary and leaves it open.
    ScopedLock guard(&m_streamLock);
    return GetPayloadSizeLocked(pPayloadSize, pAlignment);
}

uint32_t CGenTLStream::GetPayloadSizeLocked(uint64_t* pPayloadSize, uint32_t* pAlignment) {
    uint32_t nRet = OpenDevStreamChannel();
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "OpenDevStreamChannel failed! nRet[0x%x]", nRet);
        return nRet;
    }
    DS_HANDLE hStream = m_hDataStream.load();
    // The result of this query is not checked: starting from 0, a query that fails without writing
    // leads to the camera's PayloadSize node instead.
    uint8_t bDefines = 0;
    ReadStreamInfo(m_nCtiIndex, hStream, STREAM_INFO_DEFINES_PAYLOADSIZE, &bDefines);
    uint64_t nPayload = 0;
    if (bDefines != 0) {
        ZT_LOG(ZT_LOG_INFO, Tag(),
               "DSGetInfo (STREAM_INFO_DEFINES_PAYLOADSIZE) success! bPayloadSupported[%d]", 1);
        nRet = ReadStreamInfo(m_nCtiIndex, hStream, STREAM_INFO_PAYLOAD_SIZE, &nPayload);
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "DSGetInfo (STREAM_INFO_PAYLOAD_SIZE) failed! Ret[0x%x]",
                   nRet);
            return nRet;
        }
        ZT_LOG(ZT_LOG_INFO, Tag(),
               "DSGetInfo (STREAM_INFO_PAYLOAD_SIZE) success! nPayloadSize[%llu]",
               static_cast<unsigned long long>(nPayload));
    } else {
        CGenICam* pGenICam = m_pGenICam.load();
        ZT_TS_INT_VALUE_EX stValue;
        std::memset(&stValue, 0, sizeof(stValue));
        nRet =
            pGenICam != nullptr ? pGenICam->GetIntValueEx("PayloadSize", &stValue) : ZT_E_BAD_STATE;
        // A negative size is refused before the cast, which would turn it into a huge unsigned
        // number. A missing camera object also ends here, as ZT_E_NOT_READY.
        if (nRet != ZT_OK || stValue.nValue < 0) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "Get PayloadSize failed! Ret[0x%x]", nRet);
            return ZT_E_NOT_READY;
        }
        nPayload = static_cast<uint64_t>(stValue.nValue);
    }
    uint64_t nAlignment = 0;
    nRet = ReadStreamInfo(m_nCtiIndex, hStream, STREAM_INFO_BUF_ALIGNMENT, &nAlignment);
    if (nRet != ZT_OK) {
        ZT_LOG(
            ZT_LOG_ERROR, Tag(),
            "DSGetInfo (STREAM_INFO_BUF_ALIGNMENT) failed! Ret[0x%x],use nAlignment default 4096",
            nRet);
        // A missing alignment is not fatal. A reported value is passed on as it is, even 0; the
        // functions that divide by it check for that themselves.
        nAlignment = kDefaultAlignment;
    } else {
        ZT_LOG(ZT_LOG_INFO, Tag(),
               "DSGetInfo (STREAM_INFO_BUF_ALIGNMENT) success. nAlignment [%d] ",
               static_cast<int>(nAlignment));
    }
    *pPayloadSize = nPayload;
    *pAlignment = static_cast<uint32_t>(nAlignment);
    return ZT_OK;
}

// Runs as a chain in which each step is skipped once nRet holds an error, so all failures after
// the lock meet in one cleanup block. The order matters: the stream carries the event and the
// payload query, the payload size decides the pool, and the buffers must be queued before the
// acquisition starts.
uint32_t CGenTLStream::StartAcquisition(const DeviceKeyParams* pParams) {
    if (m_hDevHandle.load() == nullptr || m_pGenICam.load() == nullptr)
        return ZT_E_BAD_STATE;
    ScopedLock guard(&m_streamLock);
    // Tested under the lock, so of two simultaneous starts the second sees the flag set by the
    // first.
    if (m_bOpenGrabbing.load())
        return ZT_E_BAD_STATE;
    {
        ScopedLock lent(&m_lentLock);
        // No frame of an earlier run may be returned into this one.
        m_lLentBufferList.clear();
    }
    const uint32_t nChunkCount = pParams != nullptr ? pParams->nChunkCount : 0;
    uint32_t nRet = OpenDevStreamChannel();
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "OpenDevStreamChannel failed! nRet[0x%x]", nRet);
    }
    if (nRet == ZT_OK) {
        EVENT_HANDLE hEvent = nullptr;
        // Registered before the acquisition starts, so that the first filled buffers are already
        // signalled.
        nRet = Lib()->GCRegisterEvent(m_nCtiIndex, m_hDataStream.load(), EVENT_NEW_BUFFER, &hEvent);
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, Tag(),
                   "GCRegisterEvent\xA3\xA8"
                   "EVENT_NEW_BUFFER\xA3\xA9"
                   "failed! nRet[0x%x]",
                   nRet);
        } else {
            m_hNewBufferEvent.store(hEvent);
        }
    }
    uint64_t nPayload = 0;
    if (nRet == ZT_OK) {
        uint32_t nAlignment = static_cast<uint32_t>(m_nAlignment);
        nRet = GetPayloadSizeLocked(&nPayload, &nAlignment);
        // A size of 0 is treated as a camera that is not ready, since no pool can be built from
        // it.
        if (nRet == ZT_OK && nPayload == 0)
            nRet = ZT_E_NOT_READY;
        if (nRet == ZT_OK) {
            m_nPayloadSize = nPayload;
            m_nAlignment = nAlignment;
        }
    }
    if (nRet == ZT_OK) {
        size_t nUserBuffers = 0;
        {
            ScopedLock user(&m_userLock);
            // One registered buffer is enough to select the caller's memory; the two kinds are not
            // mixed in one pool.
            nUserBuffers = m_lExternalRegisterBufList.size();
        }
        const double dStart = GetHighResTimeMs();
        if (nUserBuffers == 0) {
            CalculateBufferNodeNum(nPayload);
            nRet = RegisterInnerMemory(m_nBufferNodeNum.load(), nPayload, nChunkCount);
            ZT_LOG(ZT_LOG_DEBUG, Tag(), "AllocBufferList cost[%f]", GetHighResTimeMs() - dStart);
            if (nRet != ZT_OK) {
                ZT_LOG(ZT_LOG_ERROR, Tag(),
                       "AllocBufferList failed! BufferCount[%d], BufferSize[%llu], ChunkCount[%d]",
                       static_cast<int>(m_nBufferNodeNum.load()),
                       static_cast<unsigned long long>(nPayload), static_cast<int>(nChunkCount));
            }
        } else {
            ZT_LOG(ZT_LOG_INFO, Tag(),
                   "Geg  PayloadSize[%llu] Alignment [%d], chuncount[%d] and User Register Memory "
                   "node [%d], and try "
                   "to announce to sdk .",
                   static_cast<unsigned long long>(nPayload), static_cast<int>(m_nAlignment),
                   static_cast<int>(nChunkCount), static_cast<int>(nUserBuffers));
            nRet = RegisterExternalMemory(nPayload, m_nAlignment, nChunkCount);
            if (nRet != ZT_OK) {
                ZT_LOG(ZT_LOG_ERROR, Tag(), "Register Memory failed! ");
            } else {
                ZT_LOG(ZT_LOG_INFO, Tag(), " RegisterMemoryProc success");
            }
        }
    }
    // A start without a single buffer could never deliver a frame.
    if (nRet == ZT_OK && m_nBufferNodeNum.load() == 0) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "No buffer for the stream, PayloadSize[%llu]",
               static_cast<unsigned long long>(nPayload));
        nRet = ZT_E_NO_RESOURCE;
    }
    if (nRet == ZT_OK) {
        const double dStart = GetHighResTimeMs();
        // Must follow the registration, as it announces the nodes now in the list with the size
        // stored in m_nBufferSize.
        nRet = AnounceAndQueueBufferToCTI();
        ZT_LOG(ZT_LOG_DEBUG, Tag(), "AnounceAndQueueBufferToCTI cost[%f]",
               GetHighResTimeMs() - dStart);
    }
    if (nRet == ZT_OK) {
        nRet = Lib()->DSStartAcquisition(m_nCtiIndex, m_hDataStream.load(), ACQ_START_FLAGS_DEFAULT,
                                         GENTL_INFINITE);
        if (nRet != ZT_OK)
            ZT_LOG(ZT_LOG_ERROR, Tag(), "DSStartAcquisition failed! Ret[0x%x]", nRet);
    }
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StartGrabbing failed! Ret[0x%x]", nRet);
        // Works from any stage reached above: a null stream skips the producer calls, and nodes
        // without a buffer handle are not revoked. Unlike a normal stop, a failed start also gives
        // up the pool.
        StopAndCloseStream();
        FreeBufferNodes();
        return nRet;
    }
    // Set last, so GetImageBuffer and FreeImageBuffer refuse calls until the acquisition runs.
    m_bOpenGrabbing.store(true);
    m_pGenICam.load()->SetGrabbingState(true);
    return ZT_OK;
}

uint32_t CGenTLStream::StopAcquisition() {
    ScopedLock guard(&m_streamLock);
    // The exchange lets one stop do the work; a repeated one, or one without a start, returns
    // ZT_OK. The nodes stay allocated, so a next start with equal parameters can reuse them.
    if (m_bOpenGrabbing.exchange(false)) {
        StopAndCloseStream();
        CGenICam* pGenICam = m_pGenICam.load();
        if (pGenICam != nullptr)
            pGenICam->SetGrabbingState(false);
    }
    return ZT_OK;
}

// Undoes a start in reverse. The engine is stopped first, so nothing more is filled; the queues
// are then emptied, because a buffer that is still queued cannot be revoked. Only after revoking
// is the handle taken away, since RevokeAllBuffers reads it from the member.
void CGenTLStream::StopAndCloseStream() {
    DS_HANDLE hStream = m_hDataStream.load();
    if (hStream != nullptr) {
        Lib()->DSStopAcquisition(m_nCtiIndex, hStream, ACQ_STOP_FLAGS_DEFAULT);
        Lib()->GCUnregisterEvent(m_nCtiIndex, hStream, EVENT_NEW_BUFFER);
        m_hNewBufferEvent.store(nullptr);
        Lib()->DSFlushQueue(m_nCtiIndex, hStream, ACQ_QUEUE_ALL_DISCARD);
    }
    RevokeAllBuffers();
    hStream = m_hDataStream.exchange(nullptr);
    if (hStream != nullptr)
        Lib()->DSClose(m_nCtiIndex, hStream);
}

// Takes m_nodeLock and then m_lentLock, so a caller must have released both. The nodes themselves
// survive; they just lose their producer handles.
void CGenTLStream::RevokeAllBuffers() {
    ScopedLock nodes(&m_nodeLock);
    ScopedLock lent(&m_lentLock);
    DS_HANDLE hStream = m_hDataStream.load();
    for (GenTLBufferNode* pNode : m_lBufferNodeList) {
        if (pNode->hBuffer == nullptr)
            continue;
        // Up to five tries, ending at the first success.
        for (uint32_t i = 0; i < kRevokeAttempts; ++i) {
            void* pBuffer = nullptr;
            if (Lib()->DSRevokeBuffer(m_nCtiIndex, hStream, pNode->hBuffer, &pBuffer, nullptr) ==
                ZT_OK)
                break;
        }
        // Null marks the node as not announced, so a second pass skips it and the next start
        // announces it anew.
        pNode->hBuffer = nullptr;
    }
    // Frames still held by the application lose their entry: FreeImageBuffer no longer finds them
    // after a restart, unless the same buffer has been lent again.
    m_lLentBufferList.clear();
}

void CGenTLStream::CalculateBufferNodeNum(uint64_t nPayloadSize) {
    // With 10 image nodes, area scan and 30 frames per second, 5 are added and the pool has 15
    // before the memory check.
    uint32_t nCount = m_nImageNodeNum + (m_bAddAsyncNode ? CalculateAsyncNodeNum(nPayloadSize) : 0);
    m_nBufferNodeNum.store(nCount);
    AdjustBufferNodeNumByPhyMemory(nPayloadSize);
    ZT_LOG(ZT_LOG_INFO, Tag(), "BufferNodeNum[%d]", static_cast<int>(m_nBufferNodeNum.load()));
}

// Chooses the extra nodes by scan type and load. It needs the camera object, which
// StartAcquisition has checked.
uint32_t CGenTLStream::CalculateAsyncNodeNum(uint64_t nPayloadSize) {
    CGenICam* pGenICam = m_pGenICam.load();
    if (IsReadable(pGenICam, "DeviceScanType")) {
        ZT_TS_ENUM_VALUE stScan;
        std::memset(&stScan, 0, sizeof(stScan));
        if (pGenICam->GetEnumValue("DeviceScanType", &stScan, false) == ZT_OK &&
            stScan.nValue != 0) {
            // A non-zero scan type gets as many extra nodes as fit in 1 GiB, at most 3: payloads
            // of 400 MiB give 2, and one above 1 GiB gives none. The test for 0 avoids a division
            // by zero.
            const uint64_t nFit = nPayloadSize != 0 ? 0x40000000ull / nPayloadSize : 0;
            const uint32_t nAsync = static_cast<uint32_t>(nFit < 3 ? nFit : 3);
            ZT_LOG(ZT_LOG_INFO, Tag(), "2-Line scan, AsyncNodeNum[%d]", static_cast<int>(nAsync));
            return nAsync;
        }
    }
    // Stays in force when the frame rate cannot be read.
    uint32_t nAsync = 5;
    ZT_TS_FLOAT_VALUE stRate;
    std::memset(&stRate, 0, sizeof(stRate));
    if (IsReadable(pGenICam, "ResultingFrameRate") &&
        pGenICam->GetFloatValue("ResultingFrameRate", &stRate, false) == ZT_OK) {
        const float r = stRate.fValue;
        // Faster cameras get more nodes to bridge the same delay in the application: 30 frames per
        // second give 5, 60 give 10, and more than 200 give 50.
        nAsync = r <= 5 ? 2 : r <= 20 ? 3 : r <= 50 ? 5 : r <= 100 ? 10 : r <= 200 ? 20 : 50;
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "1-Area scan, AsyncNodeNum[%d]", static_cast<int>(nAsync));
    return nAsync;
}

void CGenTLStream::AdjustBufferNodeNumByPhyMemory(uint64_t nPayloadSize) {
    if (nPayloadSize == 0)
        return;
    // The present pool counts as available, since it is either reused or freed before a new one is
    // made. Without it, a restart with unchanged settings could shrink the pool.
    uint64_t nHeld = 0;
    {
        ScopedLock nodes(&m_nodeLock);
        nHeld = m_lBufferNodeList.size() * m_nBufferSize.load();
    }
    const uint64_t nAvailable = ZT_GetAvailablePhysicalMemory() + nHeld;
    const uint64_t nCount = m_nBufferNodeNum.load();
    if (nCount * nPayloadSize > nAvailable) {
        // With 500 MB free, 300 MB held and payloads of 100 MB, a wish for 10 nodes becomes 8. A
        // payload larger than the available memory gives 0, which StartAcquisition reports as
        // ZT_E_NO_RESOURCE.
        m_nBufferNodeNum.store(static_cast<uint32_t>(nAvailable / nPayloadSize));
        ZT_LOG(ZT_LOG_WARNING, Tag(),
               "Adjust buffer node num according to system memory! nAvailableSize[%lld], "
               "Adjust BufferNodeNum[%d]",
               static_cast<long long>(nAvailable), static_cast<int>(m_nBufferNodeNum.load()));
    }
}

uint32_t CGenTLStream::RegisterInnerMemory(uint32_t nCount, uint64_t nSize, uint32_t nChunkCount) {
    {
        ScopedLock nodes(&m_nodeLock);
        // Reuse needs an exact match of mode, node count, buffer size and chunk count, because
        // node buffers and tables are not resized here.
        if (m_nBufferMode == 0 && m_lBufferNodeList.size() == nCount && m_nBufferSize == nSize &&
            m_nMaxChunkCount == nChunkCount) {
            return ZT_OK;  // the pool of the last start fits: nothing to allocate
        }
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "RegisterInnerMemory: param change ,and register it.");
    // Takes m_nodeLock itself, which is why the comparison above has a scope of its own.
    FreeBufferNodes();
    ScopedLock nodes(&m_nodeLock);
    m_nBufferMode = 0;
    for (uint32_t i = 0; i < nCount; ++i) {
        std::unique_ptr<GenTLBufferNode> pNode = AllocBufferNode(nSize, nChunkCount);
        if (!pNode) {
            ZT_LOG(ZT_LOG_ERROR, Tag(),
                   "Alloc buffer failed! Index[%d], BufSize[%llu], ChunkCount[%d]",
                   static_cast<int>(i), static_cast<unsigned long long>(nSize),
                   static_cast<int>(nChunkCount));
            m_nBufferSize = nSize;
            // Nodes made so far remain in the list; the cleanup in StartAcquisition frees them.
            return ZT_E_NO_RESOURCE;
        }
        ZT_LOG(ZT_LOG_DEBUG, Tag(), "Alloc buffer! Index[%d], BufferPtr[%p]", static_cast<int>(i),
               static_cast<void*>(pNode->pBuffer));
        // The list holds plain pointers and owns them from here on; FreeBufferNodes deletes them.
        m_lBufferNodeList.push_back(pNode.release());
    }
    m_nMaxChunkCount = nChunkCount;
    m_nBufferSize = nSize;
    return ZT_OK;
}

// Checks all registered buffers before it touches the pool, then keeps the nodes if they describe
// the same buffers or else builds new ones. It works on a copy of the list, so m_userLock is not
// held during the checks and allocations.
uint32_t CGenTLStream::RegisterExternalMemory(uint64_t nPayloadSize, uint64_t nAlignment,
                                              uint32_t nChunkCount) {
    std::list<ExternalBufferInfo> users;
    {
        ScopedLock user(&m_userLock);
        users = m_lExternalRegisterBufList;
    }
    for (const ExternalBufferInfo& buf : users) {
        // RegisterBuffer made the same check, but the payload may have grown since, for example
        // through a larger image size.
        if (buf.nLength < nPayloadSize) {
            ZT_LOG(ZT_LOG_ERROR, Tag(),
                   "RegisterMemoryProc failed! User Data Size [%d] <  nNeedSize [%d] ",
                   static_cast<int>(buf.nLength), static_cast<int>(nPayloadSize));
            return ZT_E_BUFFER_TOO_SMALL;
        }
        // Zero is tested first, because the remainder would divide by it.
        if (nAlignment == 0 || reinterpret_cast<uintptr_t>(buf.pAddress) % nAlignment != 0) {
            ZT_LOG(ZT_LOG_ERROR, Tag(),
                   "RegisterMemoryProc failed! User pdate [%#xp] < nNeedSize [%d] ",
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(buf.pAddress)),
                   static_cast<int>(nAlignment));
            return ZT_E_BUFFER_ALIGN;
        }
    }
    ZT_LOG(ZT_LOG_INFO, Tag(),
           "RegisterExternalMemory: nChunkCount[%d] m_nMaxChunkCount [%d] m_nBufferNodeNum[%d] "
           "m_lExternalRegisterBufList size[%d] .",
           static_cast<int>(nChunkCount), static_cast<int>(m_nMaxChunkCount),
           static_cast<int>(m_nBufferNodeNum.load()), static_cast<int>(users.size()));
    {
        ScopedLock nodes(&m_nodeLock);
        // Equal counts plus a match for every node mean equal sets, because RegisterBuffer refuses
        // an address that is already listed.
        bool bKeep = m_nBufferMode == 1 && m_nMaxChunkCount == nChunkCount &&
                     m_lBufferNodeList.size() == users.size();
        for (GenTLBufferNode* pNode : m_lBufferNodeList) {
            if (!bKeep)
                break;
            bool bFound = false;
            for (const ExternalBufferInfo& buf : users)
                bFound = bFound || buf.pAddress == pNode->pBuffer;
            if (!bFound) {
                ZT_LOG(ZT_LOG_ERROR, Tag(), "RegisterExternalMemory no find address[%p].",
                       static_cast<void*>(pNode->pBuffer));
                bKeep = false;
            }
        }
        if (bKeep) {
            // The payload may differ from the last run even with the same buffers, and this size
            // is what gets announced.
            m_nBufferSize = nPayloadSize;
            return ZT_OK;
        }
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "RegisterExternalMemory: param change ,and register it.");
    FreeBufferNodes();
    ScopedLock nodes(&m_nodeLock);
    m_nBufferMode = 1;
    for (const ExternalBufferInfo& buf : users) {
        // A null address passes the alignment test above, since 0 leaves no remainder, so it is
        // caught here.
        if (buf.pAddress == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, Tag(),
                   "RegisterExternalMemory  ExternalRegisterBufList param error .");
            return ZT_E_INVALID_PARAM;
        }
        // Size 0 gives a node with tables but no memory of its own; pOwned stays empty, and the
        // caller's address is set below.
        std::unique_ptr<GenTLBufferNode> pNode = AllocBufferNode(0, nChunkCount);
        if (!pNode) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "AnnounceBuffer malloc failed .");
            return ZT_E_NO_RESOURCE;
        }
        pNode->pBuffer = static_cast<uint8_t*>(buf.pAddress);
        pNode->nUserValue = buf.nUserValue;
        m_lBufferNodeList.push_back(pNode.release());
    }
    // Here the count follows from the registered buffers; the image node setting and the memory
    // check play no part.
    m_nBufferNodeNum.store(static_cast<uint32_t>(m_lBufferNodeList.size()));
    m_nMaxChunkCount = nChunkCount;
    m_nBufferSize = nPayloadSize;
    return ZT_OK;
}

uint32_t CGenTLStream::AnounceAndQueueBufferToCTI() {
    ScopedLock nodes(&m_nodeLock);
    DS_HANDLE hStream = m_hDataStream.load();
    uint32_t nRet = ZT_OK;
    uint32_t nAnnounced = 0;
    for (GenTLBufferNode* pNode : m_lBufferNodeList) {
        BUFFER_HANDLE hBuffer = nullptr;
        // The node's address travels as the buffer's private pointer and comes back with the
        // new-buffer event, which is how GetImageBuffer finds the node without a search.
        nRet = Lib()->DSAnnounceBuffer(m_nCtiIndex, hStream, pNode->pBuffer,
                                       static_cast<size_t>(m_nBufferSize.load()), pNode, &hBuffer);
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, Tag(),
                   "DSAnnounceBuffer failed! Index[%d], nBufSize[%llu], Ret[0x%x]",
                   static_cast<int>(nAnnounced),
                   static_cast<unsigned long long>(m_nBufferSize.load()), nRet);
            break;
        }
        pNode->hBuffer = hBuffer;
        ++nAnnounced;
    }
    // If the fourth of five announcements fails, the three before it are enough and the error is
    // dropped; if the third fails, the two before it are revoked. A pool of one or two nodes is
    // accepted when all its announcements succeed.
    if (nRet != ZT_OK && nAnnounced >= kMinAnnouncedToRun)
        nRet = ZT_OK;
    if (nRet == ZT_OK) {
        // One call moves all announced buffers to the input queue, so they need no DSQueueBuffer
        // each.
        nRet = Lib()->DSFlushQueue(m_nCtiIndex, hStream, ACQ_QUEUE_ALL_TO_INPUT);
        if (nRet != ZT_OK)
            ZT_LOG(ZT_LOG_ERROR, Tag(), "DSFlushQueue[ACQ_QUEUE_ALL_TO_INPUT] failed! Ret[0x%x]",
                   nRet);
    }
    if (nRet != ZT_OK) {
        // RevokeAllBuffers takes this lock itself. It is taken again afterwards because the guard
        // unlocks it at the end of the scope.
        m_nodeLock.Unlock();
        RevokeAllBuffers();
        m_nodeLock.Lock();
    }
    return nRet;
}

// The nodes must be revoked, or their stream closed, before this runs, as library memory is
// unmapped with them. The size is cleared as well, so the memory check counts nothing as held.
void CGenTLStream::FreeBufferNodes() {
    ScopedLock nodes(&m_nodeLock);
    for (GenTLBufferNode* pNode : m_lBufferNodeList)
        delete pNode;  // a caller's memory is never freed
    m_lBufferNodeList.clear();
    m_nBufferSize = 0;
}

// Gives a node back to the producer's input queue. The node must be announced and must not be in
// the lent list, or it could be filled while the application reads it.
uint32_t CGenTLStream::FreeBufferToCti(GenTLBufferNode* pNode) {
    const uint32_t nRet = Lib()->DSQueueBuffer(m_nCtiIndex, m_hDataStream.load(), pNode->hBuffer);
    if (nRet != ZT_OK)
        ZT_LOG(ZT_LOG_ERROR, Tag(), "DSQueueBuffer failed! Ret[0x%x]", nRet);
    return nRet;
}

// Waits for a filled buffer, builds the frame record from it and notes the node as lent until
// FreeImageBuffer. It does not take m_streamLock, because the wait may last the whole timeout and
// would hold up a stop for that long.
uint32_t CGenTLStream::GetImageBuffer(ZT_TS_FRAME_OUT* pFrame, uint32_t nTimeoutMs) {
    if (pFrame == nullptr)
        return ZT_E_INVALID_PARAM;
    if (!m_bOpenGrabbing.load())
        return ZT_E_BAD_STATE;
    // Laid out as GenTL defines the data of a new-buffer event: the buffer handle, then the
    // private pointer given at the announcement.
    struct {
        BUFFER_HANDLE hBuffer;
        void* pPrivate;
    } stData = {nullptr, nullptr};
    size_t nSize = sizeof(stData);
    const uint32_t nRet =
        Lib()->EventGetData(m_nCtiIndex, m_hNewBufferEvent.load(), &stData, &nSize, nTimeoutMs);
    if (nRet != ZT_OK) {
        // An aborted wait or a closed event (both only mapped codes here) would come back at
        // once: a short pause keeps a waiting thread from spinning.
        if (nRet == ZT_E_UNKNOWN || nRet == ZT_E_BAD_STATE)
            ZT_Sleep(5);
        // A timeout and any other failed wait look the same to the caller.
        return ZT_E_NO_DATA;
    }
    if (stData.pPrivate == nullptr) {
        // Not one of our nodes: the producer keeps the buffer only if it is queued again.
        if (stData.hBuffer != nullptr)
            Lib()->DSQueueBuffer(m_nCtiIndex, m_hDataStream.load(), stData.hBuffer);
        return ZT_E_NO_DATA;
    }
    GenTLBufferNode* pNode = static_cast<GenTLBufferNode*>(stData.pPrivate);
    const uint32_t nFrame = GetOneFrameInter(pNode, pFrame);
    if (nFrame != ZT_OK) {
        // A node whose record could not be built goes straight back to the producer; otherwise the
        // pool would lose one buffer with each such frame.
        FreeBufferToCti(pNode);
        return nFrame;
    }
    ScopedLock lent(&m_lentLock);
    // Without this entry, FreeImageBuffer would refuse the frame and its buffer would not be
    // queued again.
    m_lLentBufferList.push_back(pNode);
    return ZT_OK;
}

uint32_t CGenTLStream::FreeImageBuffer(ZT_TS_FRAME_OUT* pFrame) {
    if (pFrame == nullptr)
        return ZT_E_INVALID_PARAM;
    if (!m_bOpenGrabbing.load())
        return ZT_E_BAD_STATE;
    GenTLBufferNode* pNode = nullptr;
    {
        ScopedLock lent(&m_lentLock);
        for (auto it = m_lLentBufferList.begin(); it != m_lLentBufferList.end(); ++it) {
            // The buffer address alone identifies the frame, so a copy of the record can be passed
            // in as well.
            if ((*it)->pBuffer == pFrame->pBufAddr) {
                pNode = *it;
                // Search and removal happen under one lock: when the same frame is freed twice,
                // the second call finds nothing and returns ZT_E_INVALID_PARAM, so the buffer is
                // not queued twice.
                m_lLentBufferList.erase(it);
                break;
            }
        }
    }
    if (pNode == nullptr)
        return ZT_E_INVALID_PARAM;
    return FreeBufferToCti(pNode);
}

// The flush value lies in the range that GenTL leaves to producers, so a producer may not know it;
// its error code is then returned to the caller.
uint32_t CGenTLStream::ClearImageBuffer() {
    const uint32_t nRet =
        Lib()->DSFlushQueue(m_nCtiIndex, m_hDataStream.load(), kFlushOutputToInput);
    if (nRet != ZT_OK)
        ZT_LOG(ZT_LOG_ERROR, Tag(), "DSFlushQueue[ACQ_QUEUE_OUTPUT_TO_INPUT] failed! Ret[0x%x]",
               nRet);
    return nRet;
}

uint32_t CGenTLStream::GetValidImageNum(uint32_t* pCount) {
    if (pCount == nullptr)
        return ZT_E_INVALID_PARAM;
    // The value is read with 64 bits and narrowed below; on failure the caller's count is left
    // untouched.
    uint64_t nCount = 0;
    const uint32_t nRet =
        ReadStreamInfo(m_nCtiIndex, m_hDataStream.load(), STREAM_INFO_NUM_AWAIT_DELIVERY, &nCount);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "DSGetInfo[STREAM_INFO_NUM_AWAIT_DELIVERY] failed! Ret[0x%x]",
               nRet);
        return nRet;
    }
    *pCount = static_cast<uint32_t>(nCount);
    return ZT_OK;
}

uint32_t CGenTLStream::RegisterStreamExceptionCallBack(
    std::shared_ptr<CExceptionDispatch> pDispatch, const std::string& strSerialNumber) {
    ScopedLock guard(&m_streamLock);
    // Opens the stream when needed, so a callback can be registered before the first start.
    uint32_t nRet = OpenDevStreamChannel();
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "OpenDevStreamChannel failed! nRet[0x%x]", nRet);
        return nRet;
    }
    // The cast fixes the pointer type that passes through void*, since a base class address may
    // differ from that of the derived object.
    nRet = Lib()->DSRegisterExceptionCallback(m_nCtiIndex, m_hDataStream.load(),
                                              &IDeviceStream::ExceptionTrampoline,
                                              static_cast<IDeviceStream*>(this));
    // A producer library without this entry point is reported as a missing feature, not as a
    // library that was not loaded.
    if (nRet == ZT_E_NOT_LOADED)
        nRet = ZT_E_NOT_SUPPORTED;
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Register StreamException CallBack failed! Ret[0x%x]", nRet);
        return nRet;
    }
    m_strSerialNumber = strSerialNumber;
    // Kept after the producer has accepted the callback, so a failed registration leaves the
    // previous target in place.
    KeepExceptionTarget(std::move(pDispatch), strSerialNumber, 0);
    return ZT_OK;
}

// Stores the wish for the next start, where CalculateBufferNodeNum uses it. It has no effect on a
// pool made of the caller's buffers.
uint32_t CGenTLStream::SetImageNodeNum(uint32_t nCount, bool bAddAsync) {
    if (m_bOpenGrabbing.load())
        return ZT_E_BAD_STATE;
    if (nCount == 0)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_streamLock);
    m_nImageNodeNum = nCount;
    m_bAddAsyncNode = bAddAsync;
    return ZT_OK;
}

uint32_t CGenTLStream::GetTransferInfo(ZT_TS_NET_DETECT_INFO* pInfo) {
    DS_HANDLE hStream = m_hDataStream.load();
    if (hStream == nullptr)
        return ZT_E_BAD_STATE;
    if (pInfo == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), " Input param is null  return[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // The order of the rows is the order of nValues, and the assignments at the end use fixed
    // indexes, so both must change together.
    static const struct {
        int32_t nCmd;
        const char* pName;
    } kReads[] = {{1001, "STREAM_INFO_RECEIVE_DATA_SIZE"},
                  {1002, "STREAM_INFO_REQUEST_RESEND_PACKET"},
                  {1003, "STREAM_INFO_RESEND_PACKET"},
                  {1004, "STREAM_INFO_NUM_LOST_FRAME"},
                  {1005, "STREAM_INFO_NUM_LOST_PACKET"},
                  {STREAM_INFO_NUM_DELIVERED, "STREAM_INFO_NUM_DELIVERED"}};
    uint64_t nValues[6] = {};
    for (size_t i = 0; i < 6; ++i) {
        const uint32_t nRet = ReadStreamInfo(m_nCtiIndex, hStream, kReads[i].nCmd, &nValues[i]);
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "DSGetInfo[%s] failed! Ret[0x%x]", kReads[i].pName, nRet);
            // The first failed read ends the call, and pInfo is filled only after all six have
            // succeeded, so the caller does not see a mix of old and new counters.
            return nRet;
        }
    }
    pInfo->nReceiveDataSize = static_cast<int64_t>(nValues[0]);
    pInfo->nRequestResendPacketCount = static_cast<int64_t>(nValues[1]);
    pInfo->nResendPacketCount = static_cast<int64_t>(nValues[2]);
    pInfo->nLostFrameCount = static_cast<uint32_t>(nValues[3]);
    pInfo->nLostPacketCount = static_cast<int64_t>(nValues[4]);
    pInfo->nNetRecvFrameCount = static_cast<uint32_t>(nValues[5]);
    return ZT_OK;
}

// Checks a caller's buffer against the current payload size and alignment and adds it to the list.
// The memory is not announced here; that happens at the next StartAcquisition, so it must stay
// valid beyond this call.
uint32_t CGenTLStream::RegisterBuffer(void* pAddress, uint64_t nLength, uint64_t nUserValue) {
    if (m_hDevHandle.load() == nullptr)
        return ZT_E_BAD_STATE;
    uint64_t nPayload = 0;
    uint32_t nAlignment = 0;
    // Called before m_userLock is taken: it acquires m_streamLock, and StartAcquisition takes
    // those two in the same order.
    const uint32_t nRet = GetPayloadSize(nullptr, &nPayload, &nAlignment);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Get payloadsize and Alignment failed! Ret[0x%x].", nRet);
        return nRet;
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "Get payloadsize [%d] and Alignment [%d].",
           static_cast<int>(nPayload), static_cast<int>(nAlignment));
    if (pAddress == nullptr)
        return ZT_E_INVALID_PARAM;
    if (nPayload > nLength)
        return ZT_E_BUFFER_TOO_SMALL;
    if (nAlignment == 0) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Get Alignment [%d] invalid.", 0);
        return ZT_E_BUFFER_ALIGN;
    }
    // With an alignment of 4096, address 0x10001000 is accepted and 0x10000800 is refused.
    if (reinterpret_cast<uintptr_t>(pAddress) % nAlignment != 0)
        return ZT_E_BUFFER_ALIGN;
    ScopedLock user(&m_userLock);
    for (const ExternalBufferInfo& buf : m_lExternalRegisterBufList) {
        // RegisterExternalMemory compares buffers by address and relies on there being no
        // duplicates.
        if (buf.pAddress == pAddress) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "RegisterStreamBuffer failed! pdate is already announced.");
            return ZT_E_BUFFER_REGISTERED;
        }
    }
    m_lExternalRegisterBufList.push_back({pAddress, nLength, nUserValue});
    return ZT_OK;
}

uint32_t CGenTLStream::UnRegisterBuffer(void* pAddress) {
    if (m_hDevHandle.load() == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "UnRegisterBuffer  m_hDevHandle is null, invalid");
        return ZT_E_BAD_STATE;
    }
    // While grabbing, the producer may still be writing into the buffer, so it cannot be
    // withdrawn.
    if (m_bOpenGrabbing.load()) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "UnRegisterBuffer  m_bOpenGrabbing is [%d], invalid", 1);
        return ZT_E_BAD_STATE;
    }
    ScopedLock user(&m_userLock);
    for (auto it = m_lExternalRegisterBufList.begin(); it != m_lExternalRegisterBufList.end();
         ++it) {
        if (it->pAddress == pAddress) {
            // This removes just the registration. A node from the last run may keep the address
            // until the next start finds that the pool no longer matches, or until Close.
            m_lExternalRegisterBufList.erase(it);
            ZT_LOG(ZT_LOG_INFO, Tag(), "UnRegisterBuffer  success find and delete  [%p].",
                   pAddress);
            return ZT_OK;
        }
    }
    ZT_LOG(ZT_LOG_ERROR, Tag(), "UnRegisterBuffer  no find  [%p].", pAddress);
    return ZT_E_BUFFER_NOT_FOUND;
}

}  // namespace nsTessaro
