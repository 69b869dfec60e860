// The owner's end of a device's request pipe: a thread that accepts one debug tool at a time
// and answers its requests through the device's handler.
//
// Ownership: the server owns its thread, its pipe and its two buffers; the handler belongs to
// the caller and must outlive StopTrans. The buffers are allocated at the first StartTrans
// and kept until destruction, so restarting the transfer costs no allocation.
// Locks: none of its own. StartTrans/StopTrans are called by one thread at a time (the debug
// manager's check thread or a device's open/close); the running flag is the only state the
// server thread shares with them. StopTrans joins the thread: never call it under a lock the
// handler takes.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "Modules/Pipe/PipeMessage.h"
#include "Modules/Pipe/PipeRequestHandler.h"
#include "Modules/Pipe/PipeTransport.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

class CPipeServer {
  public:
    explicit CPipeServer(IPipeRequestHandler* pHandler);
    ~CPipeServer();
    CPipeServer(const CPipeServer&) = delete;
    CPipeServer& operator=(const CPipeServer&) = delete;

    // Creates the pipe named after the serial number in the owner name ("Model(Serial)") and
    // starts serving. ZT_E_BAD_STATE when already running; ZT_E_INVALID_PARAM for an owner
    // name without a serial number; ZT_E_NO_RESOURCE when the pipe cannot be created (also
    // when another server holds the same name: two cameras never share a pipe).
    uint32_t StartTrans(const std::string& strOwner);
    // Ends the thread, disconnects and removes the pipe. Always 0.
    uint32_t StopTrans();
    bool IsRunning() const { return m_hThread != nullptr; }
    // The process at the other end of the pipe now, 0 while none is connected. Handlers run
    // on the server's thread and see the client of the request they answer.
    uint32_t ClientProcessId() const { return m_nClientPid.load(); }

    // One request of nReceived bytes answered into pAnswer (header and payload, at least
    // 172 + kPipeMaxAnswer bytes): the bytes to send, 0 for no answer.
    uint32_t AnswerRequest(const uint8_t* pRequest, uint32_t nReceived, uint8_t* pAnswer);

  private:
    static uint32_t ThreadEntry(void* pArg);
    uint32_t WorkingThreadProcess();
    uint32_t Dispatch(const ZT_PIPE_MSG_HEAD& head, const uint8_t* pPayload, uint8_t* pBody,
                      uint32_t* pLength);

    IPipeRequestHandler* m_pHandler;
    char m_szProcessName[256] = {};
    uint32_t m_nProcessId = 0;
    ZT_HANDLE m_hThread = nullptr;
    ZT_PIPE_HANDLE m_hPipe = nullptr;
    std::atomic<bool> m_bRunning{false};
    std::atomic<uint32_t> m_nClientPid{0};
    std::unique_ptr<uint8_t[]> m_pRequest;  // kPipeMaxMessage bytes
    std::unique_ptr<uint8_t[]> m_pAnswer;   // header + kPipeMaxAnswer bytes
    std::string m_strOwner;
};

}  // namespace nsTessaro
