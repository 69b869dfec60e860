// A request server over the pipe transport for tests and benchmarks: register reads answer
// with the pattern byte (address + i) & 0xFF, writes are taken, every other understood request
// answers 0. Malformed requests are handled as the library's server does: no answer for a
// message without a valid header or of an unknown main type, an error answer for a request
// out of bounds or of an unknown sub type, a dropped connection when the stream breaks.
#pragma once

#include <unistd.h>

#include <atomic>
#include <vector>

#include "Modules/Pipe/PipeMessage.h"
#include "Modules/Pipe/PipeTransport.h"

namespace tessaro_test {

inline uint8_t PatternByte(uint32_t nAddress, uint32_t i) {
    return static_cast<uint8_t>((nAddress + i) & 0xFF);
}

// Serves until `running` turns false; returns the number of answers sent.
inline uint64_t ServePipePattern(nsTessaro::ZT_PIPE_HANDLE hServer,
                                 const std::atomic<bool>& running, uint32_t nReadTimeoutMs = 200,
                                 uint32_t nMaxMessage = 1 << 20) {
    using namespace nsTessaro;
    std::vector<uint8_t> request(nMaxMessage);
    std::vector<uint8_t> answer(nMaxMessage);
    const uint32_t nAnswerCap = nMaxMessage - static_cast<uint32_t>(sizeof(ZT_PIPE_MSG_HEAD));
    bool bConnected = false;
    uint64_t nAnswers = 0;
    while (running.load()) {
        if (!bConnected) {
            bConnected = ZT_PIPE_WaitForConnect(hServer, 50) == 0;
            continue;
        }
        uint32_t nRead = 0;
        int32_t rc = ZT_PIPE_Read(hServer, request.data(), nMaxMessage, &nRead, nReadTimeoutMs);
        if (rc == 1)
            continue;
        if (rc != 0) {
            ZT_PIPE_Disconnect(hServer);
            bConnected = false;
            continue;
        }
        ZT_PIPE_MSG_HEAD head;
        uint32_t nPayload = 0;
        if (ParsePipeMsg(request.data(), nRead, &head, &nPayload) != ZT_OK)
            continue;
        ZT_STATUS nCheck = CheckPipeRequest(head, nPayload, nAnswerCap);
        if (nCheck == ZT_E_BAD_PACKET)
            continue;
        uint8_t* pBody = answer.data() + sizeof(ZT_PIPE_MSG_HEAD);
        uint32_t nLength = 0;
        if (nCheck == ZT_OK && head.nMainType == ZT_PIPE_MAINTYPE_DEVICE &&
            head.nSubType == ZT_PIPE_SUBTYPE_READMEM) {
            for (uint32_t i = 0; i < head.nLength; ++i)
                pBody[i] = PatternByte(head.nAddress, i);
            nLength = head.nLength;
        }
        ZT_PIPE_MSG_HEAD out;
        BuildPipeAnswer(head, static_cast<uint32_t>(getpid()), nCheck, nLength,
                        nCheck != ZT_E_NOT_SUPPORTED, &out);
        memcpy(answer.data(), &out, sizeof(out));
        uint32_t nWritten = 0;
        if (ZT_PIPE_Write(hServer, answer.data(), static_cast<uint32_t>(sizeof(out)) + nLength,
                          &nWritten, 3000) != 0) {
            ZT_PIPE_Disconnect(hServer);
            bConnected = false;
            continue;
        }
        ++nAnswers;
    }
    return nAnswers;
}

}  // namespace tessaro_test
