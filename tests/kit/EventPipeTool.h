// A debug tool's end of a camera's event pipe in the test's own process: a server that
// collects the batches an owner's forwarder sends.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Modules/Pipe/PipeMessage.h"
#include "Modules/Pipe/PipeTransport.h"

namespace tessaro_test {

class EventPipeTool {
  public:
    explicit EventPipeTool(const std::string& strSerial) : m_buffer(nsTessaro::kPipeMaxMessage) {
        std::string strName;
        nsTessaro::PipeSocketFileName(strSerial, nsTessaro::PipeKind::Event, strName);
        m_hPipe = nsTessaro::ZT_PIPE_CreateServer(strName.c_str(), nsTessaro::kPipeMaxMessage);
    }
    ~EventPipeTool() {
        if (m_hPipe != nullptr)
            nsTessaro::ZT_PIPE_Destory(m_hPipe);
    }
    EventPipeTool(const EventPipeTool&) = delete;
    EventPipeTool& operator=(const EventPipeTool&) = delete;
    bool Ok() const { return m_hPipe != nullptr; }

    // The next batch: its header and entries; false when none came within about 5 s or what
    // came is no batch.
    bool NextBatch(nsTessaro::ZT_PIPE_MSG_HEAD* pHead,
                   std::vector<nsTessaro::ZT_PIPE_EVENT_INFO>* pEntries) {
        using namespace nsTessaro;
        for (int i = 0; i < 100; ++i) {
            if (!m_bConnected) {
                m_bConnected = ZT_PIPE_WaitForConnect(m_hPipe, 50) == 0;
                continue;
            }
            uint32_t nRead = 0;
            const int32_t rc = ZT_PIPE_ReadMessage(
                m_hPipe, m_buffer.data(), static_cast<uint32_t>(m_buffer.size()), &nRead, 50, 3000);
            if (rc == 1)
                continue;
            uint32_t nPayload = 0;
            uint32_t nCount = 0;
            if (rc != 0 || ParsePipeMsg(m_buffer.data(), nRead, pHead, &nPayload) != ZT_OK ||
                CheckPipeEventBatch(*pHead, nPayload, &nCount) != ZT_OK)
                return false;
            pEntries->resize(nCount);
            std::memcpy(pEntries->data(), m_buffer.data() + sizeof(ZT_PIPE_MSG_HEAD),
                        nCount * sizeof(ZT_PIPE_EVENT_INFO));
            return true;
        }
        return false;
    }

  private:
    nsTessaro::ZT_PIPE_HANDLE m_hPipe = nullptr;
    bool m_bConnected = false;
    std::vector<uint8_t> m_buffer;
};

}  // namespace tessaro_test
