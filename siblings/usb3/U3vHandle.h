// One handle of the USB3 Vision stand-in: the control channel to one camera, its settings,
// stream, events, exceptions and firmware upgrade.
#pragma once

#include "U3vEvents.h"
#include "U3vStream.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace ztsim {

// set() handles each of these; get() reads back five of them and answers ZT_E_NOT_SUPPORTED for
// the rest.
enum class U3vSetting {
    ImageNodeNum,
    TransferSize,
    TransferWays,
    EventBufferNum,
    StreamPayloadTimeout,
    SIControlRegTimeout,
    SyncTimeout,
    GrabStrategy,
    OutputQueueSize,
    AcquisitionState,
    FastQuit,
};

class U3vHandle {
  public:
    U3vHandle(uint32_t logSwitch, std::string key)
        : m_nLogSwitch(logSwitch), m_key(std::move(key)) {}
    // Disconnects, because destroying m_watcher while it is still joinable would end the process.
    ~U3vHandle();
    // Not copyable: the camera's owner field stores this object's address, and the watcher thread
    // captures it.
    U3vHandle(const U3vHandle&) = delete;
    U3vHandle& operator=(const U3vHandle&) = delete;

    uint32_t connect(const ZT_U3V_LIB_DEVICE_INFO* pInfo, bool forUpgrade);
    uint32_t disconnect();
    bool connected();
    std::shared_ptr<SimU3vCamera> camera();

    uint32_t readMem(void* pBuffer, uint64_t address, uint64_t length);
    uint32_t writeMem(const void* pBuffer, uint64_t address, uint64_t length);
    uint32_t readEp0(uint32_t address, void* pBuffer, uint32_t length);
    uint32_t writeEp0(uint32_t address, const void* pBuffer, uint32_t length);
    uint32_t description(bool zip, void* pBuffer, uint32_t size, uint32_t* pLength);
    uint32_t transferInfo(void* pInfo);
    uint32_t payloadSize(uint64_t* pPayload, uint32_t* pAlignment);

    uint32_t set(U3vSetting which, uint32_t value);
    uint32_t get(U3vSetting which, uint32_t* pValue);

    uint32_t startStream(uint32_t chunkCapacity);
    // Handed out without m_lock. The reference is good only as long as the handle, so callers keep
    // their shared reference while using it.
    U3vStream& stream() { return m_stream; }
    U3vEvents& events() { return m_events; }

    uint32_t setExceptionCallback(ZT_SIB_EXCEPTION_CB cb, void* user);
    // The bus took the camera away.
    void notifyUnplug();

    uint32_t upgrade(const char* path);
    uint32_t upgradeProgress(uint32_t* pProgress);

  private:
    void watch();
    uint32_t access(bool write, void* pBuffer, uint64_t address, uint64_t length);

    const uint32_t m_nLogSwitch;
    const std::string m_key;
    std::mutex m_lock;  // connection state and settings
    std::condition_variable m_cv;
    // Null while not connected. It stays set when the camera is unplugged, until disconnect().
    std::shared_ptr<SimU3vCamera> m_pCamera;
    bool m_bUpgradeOnly = false;
    // The values for the next start; startStream() passes the stream a copy.
    StreamSettings m_stream0;
    uint32_t m_nTransferWays = 4;
    uint32_t m_nPayloadTimeout = 3000;
    uint32_t m_nSiTimeout = 1000;
    uint32_t m_nSyncTimeout = 1000;
    uint32_t m_nFastQuit = 0;
    U3vStream m_stream;
    U3vEvents m_events;
    std::thread m_watcher;
    bool m_bStopWatch = false;
    // Like m_bStopWatch, it is read and written under m_lock, with m_cv notified after it is set.
    bool m_bUnplugged = false;
    // Separate from m_lock; keeps the callback and its user pointer a matching pair.
    std::mutex m_cbLock;
    ZT_SIB_EXCEPTION_CB m_exceptionCb = nullptr;
    void* m_exceptionUser = nullptr;
    std::mutex m_upgradeLock;  // one upgrade at a time
    // Atomic, so progress can be read while upgrade() holds m_upgradeLock.
    std::atomic<uint32_t> m_nProgress{0};
};

}  // namespace ztsim
