// The stream endpoint of a handle: the receive thread pulls frames from the camera's stream
// interface (leader, payload, trailer), checks them and fills the buffers that the library
// borrows; the extra stream gets a copy of each frame's first bytes.
#pragma once

#include "Modules/LoadLibrary/SiblingCallbacks.h"
#include "U3vBus.h"
#include "U3vRecords.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ztsim {

struct StreamSettings {
    uint32_t nodeNum = 3;
    uint32_t transferSize = 0x100000;
    uint32_t strategy = ZTSIM_U3V_GRAB_ONE_BY_ONE;
    uint32_t outputQueueSize = 1;
};

// The device side: leader and trailer of one frame as the camera sends them.
struct WireFrame {
    uint8_t leader[BootstrapDevice::kLeaderSize];
    uint8_t trailer[BootstrapDevice::kTrailerSize];
};
void BuildWireFrame(const simcam::Frame& frame, uint64_t blockId, bool corrupt, WireFrame* out);

// Host side: what the leader and trailer say, or false when they are malformed.
struct FrameHeader {
    uint64_t blockId = 0;
    uint64_t timestamp = 0;
    uint32_t pixelFormat = 0;
    uint32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
    bool chunks = false;
    uint64_t validPayload = 0;
    uint16_t status = 0;
};
bool ParseWireFrame(const uint8_t* leader, size_t leaderSize, const uint8_t* trailer,
                    size_t trailerSize, FrameHeader* out);
// Chunk blocks found walking back from the end of a chunked payload; stops at the image block
// or at the first trailer that does not fit. Returns the number written into the table.
uint32_t ParseChunks(uint8_t* data, uint64_t length, ChunkDataInfo* table, uint32_t capacity,
                     U3vFrameInfo* info);

class U3vStream {
  public:
    U3vStream() = default;
    ~U3vStream();
    U3vStream(const U3vStream&) = delete;
    U3vStream& operator=(const U3vStream&) = delete;

    void bind(std::shared_ptr<SimU3vCamera> camera);
    void unbind();

    uint32_t start(uint32_t chunkCapacity, const StreamSettings& settings);
    uint32_t stop();
    bool started();
    uint32_t getImage(void* pFrameOut, void* pFrameInfo, uint64_t* pUserValue, uint32_t timeoutMs);
    uint32_t freeImage(void* pBuffer);
    uint32_t clear();
    uint32_t validCount(uint32_t* pCount);
    uint32_t registerBuffer(void* pBuffer, uint64_t length, uint64_t userValue);
    uint32_t unregisterBuffer(void* pBuffer);
    void setAcquisitionState(uint32_t state);
    void setStrategy(uint32_t strategy, uint32_t outputQueueSize);

    uint32_t setExConfig(uint32_t port, uint32_t payloadSize);
    uint32_t getExImage(void* pFrameOut, void* pFrameInfo, uint32_t timeoutMs);
    uint32_t freeExImage(void* pBuffer);

    // Slot 0: the device's registration, slot 1: the stream's.
    void setExceptionCallback(int slot, ZT_SIB_STREAM_EXCEPTION_CB cb, void* user);
    void raise(uint32_t code);
    ZTSIM_U3V_TRANSFER_INFO stats();

  private:
    struct Buffer {
        uint8_t* data = nullptr;
        uint64_t capacity = 0;
        uint64_t userValue = 0;
        std::vector<uint8_t> own;
        std::vector<ChunkDataInfo> chunks;
        U3vFrameInfo info{};
    };
    void receiveLoop();
    bool deliver(SimU3vCamera& cam, const simcam::Frame& frame, Buffer* buffer);
    void copyOut(Buffer* buffer, void* pFrameOut, void* pFrameInfo);

    std::mutex m_lock;
    std::condition_variable m_cv;
    std::shared_ptr<SimU3vCamera> m_pCamera;
    bool m_bStarted = false;
    bool m_bStopping = false;
    uint32_t m_nAcqState = 1;
    uint32_t m_nStrategy = ZTSIM_U3V_GRAB_ONE_BY_ONE;
    uint32_t m_nOutputQueue = 1;
    std::thread m_thread;
    std::vector<std::unique_ptr<Buffer>> m_pool;     // buffers of the current start
    std::vector<std::unique_ptr<Buffer>> m_retired;  // buffers of earlier starts still lent
    std::deque<Buffer*> m_free, m_ready;
    std::vector<Buffer*> m_lent;
    struct UserBuffer {
        void* address;
        uint64_t length;
        uint64_t userValue;
    };
    std::vector<UserBuffer> m_userBuffers;
    uint64_t m_nLastBlock = 0;
    ZTSIM_U3V_TRANSFER_INFO m_stats{};
    // Extra stream.
    uint32_t m_nExPayload = 0;
    std::vector<std::unique_ptr<Buffer>> m_exPool;
    std::deque<Buffer*> m_exFree, m_exReady;
    std::vector<Buffer*> m_exLent;
    // Exception callbacks.
    std::mutex m_cbLock;
    ZT_SIB_STREAM_EXCEPTION_CB m_cb[2] = {nullptr, nullptr};
    void* m_cbUser[2] = {nullptr, nullptr};
};

}  // namespace ztsim
