// Host end of a camera's serial-port tunnel: the camera's UART travels over its control
// channel through two register windows (transmit and receive buffer) and the queue-count
// features, and received characters are announced by the serial-port data event.
//
// Ownership: a member of its device; Init binds it to the device's node access and event
// object at open, DeInit unbinds it at close and in the destructor.
// Locks, in this order: m_controlLock serialises Open, Close, ClearBuffer and DeInit;
// m_ioLock serialises Write and Read (held through the transmit poll and the read wait) and
// guards the frame buffer against DeInit; m_dataMutex guards only the data signal. DeInit and
// a destroy's first step clear the opened flag and wake a waiting Read before they take
// m_ioLock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Modules/Event/SerialObserver.h"
#include "platform/ZtMutex.h"

namespace nsTessaro {

class CGenICam;
class CDeviceEventGrab;

class CSerialPortManager : public ISerialObserver {
  public:
    static constexpr uint32_t kMaxWriteLength = 512;
    static constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

    CSerialPortManager() = default;
    ~CSerialPortManager() override;

    uint32_t Init(const std::string& strName, CGenICam* pGenICam, CDeviceEventGrab* pEventGrab);
    uint32_t DeInit();
    // The owner's destruction begins: a Read waiting (even without a limit) ends.
    void WakeForDestroy();

    uint32_t Open();
    uint32_t Close();
    uint32_t Write(const uint8_t* pData, uint32_t nLength, uint32_t* pWritten);
    uint32_t Read(uint8_t* pBuffer, uint32_t nLength, uint32_t* pRead, uint32_t nTimeoutMs);
    uint32_t ClearBuffer();
    // ISerialObserver: signals the data event.
    int32_t Notify() override;

  private:
    bool CheckSerialNodeAccessable();
    bool IsDataInDeviceCache();
    uint32_t ReadBuffer(uint8_t* pBuffer, uint32_t nLength, uint32_t nTimeoutMs);
    uint32_t SmallBufferWrite(const uint8_t* pData, uint32_t nLength, uint32_t* pWritten);
    uint32_t SerialPacketReassembly(const uint8_t* pData, uint32_t nLength);
    uint32_t ReadCount(const char* pName, int64_t* pValue);
    // Waits for the data signal up to nMs (kWaitForever: no limit); true when signalled.
    bool WaitData(uint32_t nMs);

    std::string m_strDeviceName;
    std::atomic<bool> m_bOpened{false};
    std::atomic<bool> m_bStopping{false};
    std::atomic<CGenICam*> m_pGenICam{nullptr};
    std::atomic<CDeviceEventGrab*> m_pEventGrab{nullptr};
    std::atomic<uint32_t> m_nRecvQueueMax{0};
    std::atomic<uint32_t> m_nTransQueueMax{0};
    uint64_t m_nTransBuffAddr = 0;  // written by Open before opened is set
    uint64_t m_nRecvBuffAddr = 0;
    uint32_t m_nAvailable = 0;  // m_ioLock
    CZTMutex m_controlLock;
    CZTMutex m_ioLock;
    std::unique_ptr<uint8_t[]> m_pFrame;  // m_ioLock
    uint32_t m_nFrameLength = 0;          // m_ioLock
    std::mutex m_dataMutex;
    std::condition_variable m_dataCv;
    bool m_bDataSignalled = false;  // auto-reset
};

}  // namespace nsTessaro
