// The debug tool's end of a device's request pipe: every call is one request and its answer.
//
// Ownership: the client owns its pipe end and its transfer buffer; the buffer is allocated
// at the first open and kept until DeInit (a close keeps it for the next open).
// Locks: m_lock serialises every exchange and guards the pipe end, the buffer and the request
// number; it is held from building a request to the end of its answer and is the innermost
// lock (nothing is called under it but the transport).
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "Modules/GenICam/PipeRegisterClient.h"
#include "Modules/Pipe/PipeMessage.h"
#include "Modules/Pipe/PipeTransport.h"
#include "platform/ZtMutex.h"

namespace nsTessaro {

class CPipeClient : public IPipeRegisterClient {
  public:
    CPipeClient() = default;
    ~CPipeClient() override;
    CPipeClient(const CPipeClient&) = delete;
    CPipeClient& operator=(const CPipeClient&) = delete;

    // The owner name ("Model(Serial)") names the pipe.
    uint32_t Init(const std::string& strOwner);
    // Connects to the owner's server, waiting up to the time-out: ZT_E_NO_RESOURCE when none
    // answers. A failed open also frees the buffer (as DeInit).
    uint32_t PIPE_Open();
    uint32_t PIPE_Close();  // always 0
    uint32_t DeInit();      // always 0
    bool IsOpen();
    // Process id of the owner at the other end; 0 when not open.
    uint32_t ServerProcessId();

    // Register access: ZT_E_INVALID_PARAM for a null buffer, no pipe, an address beyond 32 bits
    // or more than one answer holds; else the exchange's failure or the owner's status. A
    // read copies what arrived, never more than nLength.
    uint32_t PIPE_ReadMem(void* pBuffer, uint64_t nAddress, uint64_t nLength) override;
    uint32_t PIPE_WriteMem(const void* pBuffer, uint64_t nAddress, uint64_t nLength) override;
    // The description: debug mode 2 asks for the device's own file, other modes for the
    // debug one. *pLength = the bytes copied (0 for an answer without one); ZT_E_BUFFER_TOO_SMALL
    // (with the first nSize bytes copied) when more arrived than the buffer holds.
    uint32_t PIPE_GetGenICamXML(void* pBuffer, uint32_t nSize, uint32_t* pLength,
                                uint32_t nDebugMode);
    uint32_t PIPE_RegisterEventCallback(const char* pEventName, bool bOn);
    uint32_t PIPE_RegisterAllEventCallback(bool bOn);

    void SetTimeout(uint32_t nTimeoutMs) {
        m_nTimeOut.store(nTimeoutMs == 0 ? kDefaultTimeoutMs : nTimeoutMs);
    }
    uint32_t NextRequestId();

  private:
    static constexpr uint32_t kDefaultTimeoutMs = 3000;
    struct AlignedFree {
        void operator()(uint8_t* p) const;
    };

    // Starts a request header; the caller holds m_lock.
    void NewRequest(uint8_t nMainType, uint8_t nSubType, ZT_PIPE_MSG_HEAD* pHead);
    // Sends nSize bytes of the transfer buffer and reads the matching answer into it: ZT_OK
    // with the answer header and the payload bytes that arrived. Caller holds m_lock.
    uint32_t PIPE_WriteCmd(uint32_t nSize, ZT_PIPE_MSG_HEAD* pAnswer, uint32_t* pPayload);
    // A simple request (header only) exchanged; the answer's status.
    uint32_t HeaderOnlyRequest(ZT_PIPE_MSG_HEAD& request);
    void CloseLocked();

    std::string m_strOwner;
    ZT_PIPE_HANDLE m_hPipe = nullptr;
    char m_szProcessName[256] = {};
    uint32_t m_nProcessId = 0;
    std::unique_ptr<uint8_t, AlignedFree> m_pBuffer;  // kPipeMaxMessage bytes
    CZTMutex m_lock;
    uint32_t m_nServerProcessId = 0;
    std::atomic<uint32_t> m_nTimeOut{kDefaultTimeoutMs};
    uint32_t m_nReqId = 1;
};

}  // namespace nsTessaro
