// Stream of a device reached through a GenTL producer: opens the producer's data stream, keeps
// a pool of buffers (its own or the caller's registered ones), announces and queues them, lends
// filled ones to the grabbing engine and queues them again when they come back. The queue
// settings of the transport libraries have no GenTL counterpart.
//
// Ownership: the stream owns its pool nodes, their library buffers (never a caller's) and
// tables, and the chunk descriptor array. Locks: the stream lock serialises start, stop,
// exception registration and payload queries; the node lock guards the pool, the lent lock the
// lent list, the user lock the registered buffers, the chunk lock the descriptor array's
// growth. Order: stream, node, lent; the user and chunk locks are leaves. m_bOpenGrabbing is
// atomic and read without a lock. One thread at a time waits in GetImageBuffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "Modules/LoadLibrary/GenTL.h"
#include "Modules/Stream/DeviceStream.h"
#include "Modules/Stream/GenTLFrameAssembly.h"

namespace nsTessaro {

class CGenICam;

struct ExternalBufferInfo {
    void* pAddress;
    uint64_t nLength;
    uint64_t nUserValue;
};

class CGenTLStream : public IDeviceStream {
  public:
    CGenTLStream(int32_t nProducerIndex, const std::string& strLogTag, uint32_t nTLayerType)
        : m_nCtiIndex(static_cast<uint32_t>(nProducerIndex)),
          m_strDevID(strLogTag),
          m_nTLayerType(nTLayerType) {}
    ~CGenTLStream() override;

    uint32_t SetDevHandle(void* hDevice) override {
        m_hDevHandle.store(hDevice);
        return ZT_OK;
    }
    uint32_t Close() override;
    uint32_t StartAcquisition(const DeviceKeyParams* pParams) override;
    uint32_t StopAcquisition() override;
    uint32_t GetImageBuffer(ZT_TS_FRAME_OUT* pFrame, uint32_t nTimeoutMs) override;
    uint32_t FreeImageBuffer(ZT_TS_FRAME_OUT* pFrame) override;
    uint32_t ClearImageBuffer() override;
    uint32_t GetValidImageNum(uint32_t* pCount) override;
    uint32_t RegisterStreamExceptionCallBack(std::shared_ptr<CExceptionDispatch> pDispatch,
                                             const std::string& strSerialNumber) override;
    uint32_t SetImageNodeNum(uint32_t nCount, bool bAddAsync) override;
    uint32_t SetGrabStrategy(uint32_t) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetGrabStrategy(uint32_t*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t SetOutputQueueSize(uint32_t) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t SetFastQuit(uint32_t) override { return ZT_OK; }
    uint32_t SetAcquisitionState(uint32_t) override { return ZT_OK; }
    uint32_t UpdateStreamPayloadTimeout(uint32_t, float) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetTransferInfo(ZT_TS_NET_DETECT_INFO* pInfo) override;
    uint32_t GetPayloadSize(const DeviceKeyParams* pParams, uint64_t* pPayloadSize,
                            uint32_t* pAlignment) override;
    uint32_t RegisterBuffer(void* pAddress, uint64_t nLength, uint64_t nUserValue) override;
    uint32_t UnRegisterBuffer(void* pAddress) override;

    // The device's node access, for the stream's node reads.
    void SetGenICam(CGenICam* pGenICam) { m_pGenICam.store(pGenICam); }
    CGenICam* GetGenICam() const { return m_pGenICam.load(); }
    int32_t GetProducerIndex() const { return static_cast<int32_t>(m_nCtiIndex); }
    uint32_t GetTLayerType() const { return m_nTLayerType; }
    void* GetDevHandle() const { return m_hDevHandle.load(); }
    const std::string& GetLogTag() const { return m_strDevID; }
    // Buffers of the current pool (tests and the log).
    uint32_t GetBufferNodeNum() const { return m_nBufferNodeNum.load(); }

  private:
    uint32_t OpenDevStreamChannel();
    uint32_t GetPayloadSizeLocked(uint64_t* pPayloadSize, uint32_t* pAlignment);
    void StopAndCloseStream();
    void RevokeAllBuffers();
    void CalculateBufferNodeNum(uint64_t nPayloadSize);
    uint32_t CalculateAsyncNodeNum(uint64_t nPayloadSize);
    void AdjustBufferNodeNumByPhyMemory(uint64_t nPayloadSize);
    uint32_t RegisterInnerMemory(uint32_t nCount, uint64_t nSize, uint32_t nChunkCount);
    uint32_t RegisterExternalMemory(uint64_t nPayloadSize, uint64_t nAlignment,
                                    uint32_t nChunkCount);
    uint32_t AnounceAndQueueBufferToCTI();
    void FreeBufferNodes();
    uint32_t FreeBufferToCti(GenTLBufferNode* pNode);
    // The frame of a filled buffer into the caller's record (GenTLFrameAssembly).
    uint32_t GetOneFrameInter(GenTLBufferNode* pNode, ZT_TS_FRAME_OUT* pFrame);
    // Decodes the frame's chunks into pInfo and lists them in the node's table; the count listed.
    uint32_t ParseChunkData(GenTLBufferNode* pNode, const uint8_t* pBase, uint64_t nCapacity,
                            ZT_TS_FRAME_INFO* pInfo);
    const char* Tag() const { return m_strDevID.c_str(); }

    std::atomic<void*> m_hDevHandle{nullptr};
    const uint32_t m_nCtiIndex;
    const std::string m_strDevID;
    std::string m_strSerialNumber;
    const uint32_t m_nTLayerType;
    std::atomic<DS_HANDLE> m_hDataStream{nullptr};
    std::atomic<CGenICam*> m_pGenICam{nullptr};
    uint32_t m_nImageNodeNum = 1;
    bool m_bAddAsyncNode = true;
    uint64_t m_nPayloadSize = 0;
    uint64_t m_nAlignment = 16;
    std::atomic<EVENT_HANDLE> m_hNewBufferEvent{nullptr};
    std::atomic<uint64_t> m_nBufferSize{0};
    uint32_t m_nMaxChunkCount = 0;
    std::atomic<uint32_t> m_nBufferNodeNum{0};
    CZTMutex m_nodeLock;
    CZTMutex m_lentLock;
    uint32_t m_nBufferMode = 0;  // 0 library buffers, 1 caller-registered buffers
    std::list<GenTLBufferNode*> m_lBufferNodeList;
    std::list<GenTLBufferNode*> m_lLentBufferList;
    CChunkArray m_chunks;
    CZTMutex m_streamLock;
    std::atomic<bool> m_bOpenGrabbing{false};
    CZTMutex m_userLock;
    std::list<ExternalBufferInfo> m_lExternalRegisterBufList;
};

}  // namespace nsTessaro
