/*
 * Runs a camera's serial port through its node map: framed writes into the transmit buffer and
 * reads from the receive buffer, both at addresses that the camera reports. Init must supply the
 * node map and the event object before Open; Open fetches capacities and addresses, registers the
 * event and enables the port, and Close reverses that. The control lock serialises the state
 * changes, the I/O lock serialises Read and Write, and where both are needed the control lock
 * comes first. A Read waits on a condition variable with the I/O lock held, so whoever ends the
 * port clears or sets a flag first and then calls Notify.
 */
#include "Modules/Device/SerialPortManager.h"

#include <chrono>
#include <cstring>
#include <new>

#include "Modules/Base/Common.h"
#include "Modules/Event/DeviceEventGrab.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {
constexpr uint32_t kFrameHeader = 4;
// Room for the longest write plus its header. The padding of FramedLength fits as well as long as
// kMaxWriteLength is a multiple of 4.
constexpr uint32_t kFrameCapacity = CSerialPortManager::kMaxWriteLength + kFrameHeader;
constexpr double kTransmitWaitMs = 2000.0;
constexpr uint32_t kTransmitPollMs = 10;
constexpr uint32_t kAccessWriteOnly = 2;
constexpr uint32_t kAccessReadWrite = 4;

// Rounds the data up to whole 4-byte units and adds the header: 4 bytes give 8, 5 bytes give 12.
// The callers bound nLength first, so the addition of 3 does not wrap.
uint32_t FramedLength(uint32_t nLength) {
    return ((nLength + 3u) & ~3u) + kFrameHeader;
}
}  // namespace

// May follow an explicit DeInit: a second run finds the flag down and the pointers null, and
// changes nothing.
CSerialPortManager::~CSerialPortManager() {
    DeInit();
}

// Stores both pointers without taking ownership; they must outlive the use of the port or be
// dropped by DeInit. It also clears the stop flag, so an object woken by WakeForDestroy can be
// used again.
uint32_t CSerialPortManager::Init(const std::string& strName, CGenICam* pGenICam,
                                  CDeviceEventGrab* pEventGrab) {
    ScopedLock control(&m_controlLock);
    m_strDeviceName = strName;
    m_bStopping.store(false);
    m_pGenICam.store(pGenICam);
    m_pEventGrab.store(pEventGrab);
    return ZT_OK;
}

// The order matters. The flag goes down before Notify, or a woken Read would see an open port and
// wait again. Only then is the I/O lock taken, which waits for a running Read or Write to leave
// before the frame buffer and the pointers go.
uint32_t CSerialPortManager::DeInit() {
    ScopedLock control(&m_controlLock);
    m_bOpened.store(false);
    Notify();  // a waiting Read sees the flag and lets the lock go
    ScopedLock io(&m_ioLock);
    m_pFrame.reset();
    m_nFrameLength = 0;
    m_nRecvQueueMax.store(0);
    m_pGenICam.store(nullptr);
    m_pEventGrab.store(nullptr);
    return ZT_OK;
}

// Takes neither lock, so it cannot block behind a waiting Read. The flag is set before the wake
// for the same reason as in DeInit.
void CSerialPortManager::WakeForDestroy() {
    m_bStopping.store(true);
    Notify();
}

int32_t CSerialPortManager::Notify() {
    {
        // The flag is set under the mutex so that a waiter between its test and its sleep cannot
        // miss the wake. It also stays set when nobody waits, and the next WaitData then returns
        // at once.
        std::lock_guard<std::mutex> lock(m_dataMutex);
        m_bDataSignalled = true;
    }
    m_dataCv.notify_all();
    return 0;
}

// Returns true when signalled and false on timeout. The predicate covers spurious wakes, and the
// signal is used up on return, so several Notify calls before one wait count as one. ReadBuffer
// ignores the result and asks the camera again, so a stale signal costs one extra query.
bool CSerialPortManager::WaitData(uint32_t nMs) {
    std::unique_lock<std::mutex> lock(m_dataMutex);
    auto signalled = [&] { return m_bDataSignalled; };
    const bool bSignalled =
        nMs == kWaitForever ? (m_dataCv.wait(lock, signalled), true)
                            : m_dataCv.wait_for(lock, std::chrono::milliseconds(nMs), signalled);
    m_bDataSignalled = false;
    return bSignalled;
}

// A port counts as supported only if its enable node can be written; a read-only node is not
// enough. The node map pointer is not tested here, so Open tests it before calling.
bool CSerialPortManager::CheckSerialNodeAccessable() {
    uint32_t nMode = 0;
    const uint32_t nStatus = m_pGenICam.load()->XML_GetNodeAccessMode("SerialPortEnable", &nMode);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, m_strDeviceName.c_str(),
               "Serial Device get SerialPortEnable node access mode failed, Ret[0x%x]", nStatus);
        return false;
    }
    return nMode == kAccessWriteOnly || nMode == kAccessReadWrite;
}

// *pValue is written in every case and is 0 when there is no node map, so callers must go by the
// status and not by the value.
uint32_t CSerialPortManager::ReadCount(const char* pName, int64_t* pValue) {
    ZT_TS_INT_VALUE_EX stValue;
    std::memset(&stValue, 0, sizeof(stValue));
    CGenICam* pGenICam = m_pGenICam.load();
    const uint32_t nStatus =
        pGenICam != nullptr ? pGenICam->GetIntValueEx2(pName, &stValue, true) : ZT_E_BAD_STATE;
    *pValue = stValue.nValue;
    return nStatus;
}

// Checks everything first, then reads the queue data, allocates the frame, registers the event and
// enables the port. nStatus carries the first failure past the remaining steps to the common
// cleanup at the end. An already open port is refused before any of this, so the cleanup cannot
// disable a port in use.
uint32_t CSerialPortManager::Open() {
    ScopedLock control(&m_controlLock);
    CDeviceEventGrab* pEventGrab = m_pEventGrab.load();
    CGenICam* pGenICam = m_pGenICam.load();
    if (pEventGrab == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(), "m_pEventGrab not init.[0x%x]",
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    if (pGenICam == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(), "m_pGenICam not init.[0x%x]", ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    if (!CheckSerialNodeAccessable()) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(), "Serial Device not supported, Ret[0x%x]",
               ZT_E_NOT_SUPPORTED);
        return ZT_E_NOT_SUPPORTED;
    }
    if (m_bOpened.load()) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(), "Serial Device has been opened, Ret[0x%x]",
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    const char* kNames[] = {"TransmitQueueMaxCharacterCount", "ReceiveQueueMaxCharacterCount",
                            "SerialTransmitBuff_RegAddr", "SerialReceiveBuff_RegAddr"};
    int64_t nValues[4] = {0, 0, 0, 0};
    uint32_t nStatus = ZT_OK;
    // Stops at the first node that fails; the entries after it stay 0 and are not used, since the
    // members are set only on success.
    for (int i = 0; i < 4 && nStatus == ZT_OK; ++i) {
        ZT_TS_INT_VALUE_EX stValue;
        std::memset(&stValue, 0, sizeof(stValue));
        nStatus = pGenICam->GetIntValueEx(kNames[i], &stValue);
        nValues[i] = stValue.nValue;
    }
    bool bRegistered = false;
    if (nStatus == ZT_OK) {
        // Capacities outside 0..u32 are taken as none: nothing then fits.
        auto capacity = [](int64_t n) {
            return n < 0 || n > 0xFFFFFFFFll ? 0u : static_cast<uint32_t>(n);
        };
        m_nTransQueueMax.store(capacity(nValues[0]));
        m_nRecvQueueMax.store(capacity(nValues[1]));
        m_nTransBuffAddr = static_cast<uint64_t>(nValues[2]);
        m_nRecvBuffAddr = static_cast<uint64_t>(nValues[3]);
        ScopedLock io(&m_ioLock);
        // The buffer survives Close and is reused by the next Open; DeInit frees it. The nothrow
        // form turns a lack of memory into a status instead of an exception.
        if (!m_pFrame) {
            m_pFrame.reset(new (std::nothrow) uint8_t[kFrameCapacity]);
            if (!m_pFrame) {
                ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(), "Serial write buffer bad alloc");
                nStatus = ZT_E_NO_RESOURCE;
            }
        }
    }
    if (nStatus == ZT_OK) {
        // Registered before the port is enabled, so that data arriving right after the enable
        // already finds the registration.
        nStatus = pEventGrab->RegisterSerialPortEvent();
        bRegistered = nStatus == ZT_OK;
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(),
                   "Serial Device open serial port failed, Ret[0x%x]", nStatus);
        }
    }
    if (nStatus == ZT_OK) {
        nStatus = pGenICam->SetBoolValue("SerialPortEnable", true);
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(),
                   "Serial Device open serial port failed, Ret[0x%x]", nStatus);
        }
    }
    if (nStatus == ZT_OK) {
        // Set last, so Read and Write are refused until every step has succeeded.
        m_bOpened.store(true);
        return ZT_OK;
    }
    // Reached by every failure after the checks, even one before the port was enabled. A failure
    // to disable is only logged; the caller gets the status that stopped the open.
    const uint32_t nDisable = pGenICam->SetBoolValue("SerialPortEnable", false);
    if (nDisable != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(),
               "Serial Device close serial port failed, Ret[0x%x]", nDisable);
    }
    if (bRegistered) {
        pEventGrab->CancelRegisterSerialPortEvent();  // a failed open leaves no registration
    }
    ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(), "Serial Device open failed, Ret[0x%x]", nStatus);
    return nStatus;
}

// Does not take the I/O lock, because a waiting Read may hold it for its whole timeout. A failing
// step returns with m_bOpened still true.
uint32_t CSerialPortManager::Close() {
    ScopedLock control(&m_controlLock);
    if (!m_bOpened.load()) {
        return ZT_E_BAD_STATE;
    }
    CDeviceEventGrab* pEventGrab = m_pEventGrab.load();
    CGenICam* pGenICam = m_pGenICam.load();
    if (pEventGrab == nullptr || pGenICam == nullptr) {
        ZT_LOG(
            ZT_LOG_ERROR, m_strDeviceName.c_str(),
            pEventGrab == nullptr ? "m_pEventGrab not init.[0x%x]" : "m_pGenICam not init.[0x%x]",
            ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    uint32_t nStatus = pEventGrab->CancelRegisterSerialPortEvent();
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(),
               "Serial Device close serial port failed, Ret[0x%x]", nStatus);
        return nStatus;
    }
    nStatus = pGenICam->SetBoolValue("SerialPortEnable", false);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(),
               "Serial Device Close serial port failed, Ret[0x%x]", nStatus);
        return nStatus;
    }
    // Cleared before Notify, so that the woken Read finds the port closed and returns without
    // data.
    m_bOpened.store(false);
    Notify();  // a Read waiting meanwhile ends
    return ZT_OK;
}

// Accepts a block whole or not at all: *pWritten is nLength on success. The fixed limit is tested
// without the lock, the camera's capacity only under it and with the port open.
uint32_t CSerialPortManager::Write(const uint8_t* pData, uint32_t nLength, uint32_t* pWritten) {
    if (pData == nullptr || nLength == 0 || pWritten == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    if (nLength > kMaxWriteLength) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(),
               "Length[%d] is too long , not support Ret[0x%x]", nLength, ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    ScopedLock io(&m_ioLock);
    if (!m_bOpened.load()) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(), "please open serial first, Ret[0x%x]",
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    // The frame (data rounded up to 4 bytes and the header) must fit the empty queue.
    const uint32_t nCapacity = m_nTransQueueMax.load();
    // The first test alone is not enough: with a capacity of 8, a length of 5 passes it but needs
    // a 12-byte frame. Waiting could never make room for such a frame, so it is refused at once.
    if (nLength > nCapacity || FramedLength(nLength) > nCapacity) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(),
               "Length[%d] is too long , not support Ret[0x%x]", nLength, ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    return SmallBufferWrite(pData, nLength, pWritten);
}

// Needs the I/O lock, which Write holds: the frame buffer and its length are shared members. It
// builds the frame once, then polls until the camera's queue has room. The lock is kept
// throughout, so a Read or DeInit may wait about as long as the poll lasts.
uint32_t CSerialPortManager::SmallBufferWrite(const uint8_t* pData, uint32_t nLength,
                                              uint32_t* pWritten) {
    CGenICam* pGenICam = m_pGenICam.load();
    if (pGenICam == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(), "m_pGenICam not init.[0x%x]", ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    uint32_t nStatus = SerialPacketReassembly(pData, nLength);
    if (nStatus != ZT_OK) {
        return nStatus;
    }
    const double fStart = GetHighResTimeMs();
    for (;;) {
        int64_t nCount = 0;
        nStatus = ReadCount("TransmitQueueCurrentCharacterCount", &nCount);
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(),
                   "serial port write failed, get TransmitQueueCurrentCharacterCount failed, "
                   "Ret[0x%x]",
                   nStatus);
            *pWritten = 0;
            return nStatus;
        }
        // A count the camera reports beyond its capacity leaves no room, not a huge one.
        const int64_t nCapacity = m_nTransQueueMax.load();
        // With a capacity of 1024 and a count of 1000, 24 bytes are free and a 12-byte frame goes
        // out; at 1020 only 4 are free and it waits. A negative count is treated as an empty
        // queue.
        const int64_t nFree = nCount < 0 ? nCapacity : nCount >= nCapacity ? 0 : nCapacity - nCount;
        if (m_nFrameLength <= nFree) {
            break;
        }
        // Tested after the room check, so at least one query is made and room found late still
        // counts. The wait ends after about 2000 ms, in steps of 10 ms.
        if (GetHighResTimeMs() - fStart >= kTransmitWaitMs) {
            ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(),
                   "serial port write failed, TransmitQueueCurrentCharacterCount is full[0x%x]",
                   ZT_E_OVERFLOW);
            *pWritten = 0;
            return ZT_E_OVERFLOW;
        }
        ZT_Sleep(kTransmitPollMs);
    }
    // The whole frame is sent, padding included, while the caller is told only its own byte count.
    nStatus = pGenICam->SetSerialReceivedBuff(
        m_pFrame.get(), static_cast<int64_t>(m_nTransBuffAddr), m_nFrameLength);
    if (nStatus == ZT_OK) {
        *pWritten = nLength;
        return ZT_OK;
    }
    // Only the general communication error is renamed, so callers can tell a failed serial
    // transfer; other statuses pass unchanged.
    return nStatus == ZT_E_COMM ? ZT_E_SERIAL_COMM : nStatus;
}

// Builds the frame in m_pFrame: a 4-byte length, the data, then zeros up to the next multiple of
// 4. The length is that of the data without padding, most significant byte first, so 300 becomes
// 00 00 01 2C. The caller must have limited nLength to kMaxWriteLength, as nothing is checked
// against the buffer here.
uint32_t CSerialPortManager::SerialPacketReassembly(const uint8_t* pData, uint32_t nLength) {
    if (!m_pFrame) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(),
               "serial device write buffer is null, Ret[0x%x]", ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    m_nFrameLength = FramedLength(nLength);
    // Must precede the copies. It clears the padding, so for 5 data bytes the frame bytes 9 to 11
    // are zero and not left over from an earlier write.
    std::memset(m_pFrame.get(), 0, m_nFrameLength);
    m_pFrame[0] = static_cast<uint8_t>(nLength >> 24);
    m_pFrame[1] = static_cast<uint8_t>(nLength >> 16);
    m_pFrame[2] = static_cast<uint8_t>(nLength >> 8);
    m_pFrame[3] = static_cast<uint8_t>(nLength);
    std::memcpy(m_pFrame.get() + kFrameHeader, pData, nLength);
    return ZT_OK;
}

// Holds the I/O lock for the whole wait, so a Write from another thread waits too. Timeout, close
// and a failed transfer all come back as ZT_E_NO_DATA, and *pRead is set only on success.
uint32_t CSerialPortManager::Read(uint8_t* pBuffer, uint32_t nLength, uint32_t* pRead,
                                  uint32_t nTimeoutMs) {
    if (pBuffer == nullptr || nLength == 0 || pRead == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    ScopedLock io(&m_ioLock);
    if (!m_bOpened.load()) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(), "please open serial first, Ret[0x%x]",
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    const uint32_t nRead = ReadBuffer(pBuffer, nLength, nTimeoutMs);
    if (nRead == 0) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(), "read serial data fail, no data [0x%x]",
               ZT_E_NO_DATA);
        return ZT_E_NO_DATA;
    }
    *pRead = nRead;
    return ZT_OK;
}

// Returns the number of bytes copied, 0 for every kind of failure. The camera is asked before the
// first wait, so data already queued is returned without delay. With a timeout of 0 it is asked
// once more and then given up.
uint32_t CSerialPortManager::ReadBuffer(uint8_t* pBuffer, uint32_t nLength, uint32_t nTimeoutMs) {
    CGenICam* pGenICam = m_pGenICam.load();
    if (pGenICam == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(), "m_pGenICam not init.[0x%x]", ZT_E_BAD_STATE);
        return 0;
    }
    uint32_t nRemaining = nTimeoutMs;
    const double fStart = GetHighResTimeMs();
    bool bData = IsDataInDeviceCache();
    while (!bData) {
        WaitData(nRemaining);
        // Tested after every wake and before the node map is used again, since Close, DeInit and
        // WakeForDestroy end a Read this way.
        if (!m_bOpened.load() || m_bStopping.load()) {
            return 0;  // closed or destroyed meanwhile
        }
        bData = IsDataInDeviceCache();
        // An endless wait skips the time arithmetic and leaves nRemaining at kWaitForever, which
        // WaitData recognises.
        if (bData || nTimeoutMs == kWaitForever) {
            continue;
        }
        const double fElapsed = GetHighResTimeMs() - fStart;
        if (fElapsed >= nTimeoutMs) {
            return 0;
        }
        // Each wake without data shortens the next wait, so repeated signals cannot stretch the
        // total. With a timeout of 100 and 30.7 ms gone, 70 ms remain.
        nRemaining = nTimeoutMs - static_cast<uint32_t>(fElapsed);
        if (nRemaining < 1) {
            return 0;
        }
    }
    // The smaller of what is queued and what fits: with 10 bytes available and room for 4, it
    // reads 4.
    const uint32_t nCount = m_nAvailable < nLength ? m_nAvailable : nLength;
    const uint32_t nStatus =
        pGenICam->GetSerialReceivedBuff(pBuffer, static_cast<int64_t>(m_nRecvBuffAddr), nCount);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(), "GetSerialReceivedBuff fail, Ret[0x%x]",
               nStatus);
        return 0;
    }
    return nCount;
}

// True only for a count from 1 up to the receive capacity, which it leaves in m_nAvailable for
// ReadBuffer. On false that member keeps an old value and must not be used. A failed query counts
// as no data, so a waiting Read goes on until its timeout.
bool CSerialPortManager::IsDataInDeviceCache() {
    int64_t nCount = 0;
    const uint32_t nStatus = ReadCount("ReceiveQueueCurrentCharacterCount", &nCount);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(),
               "Get ReceiveQueueCurrentCharacterCount value fail, Ret[0x%x]", nStatus);
        return false;
    }
    if (nCount <= 0) {
        ZT_LOG(ZT_LOG_DEBUG, m_strDeviceName.c_str(),
               "Device no data, ReceiveQueueCurrentCharacterCount value[%d]",
               static_cast<int>(nCount));
        return false;
    }
    const uint32_t nCapacity = m_nRecvQueueMax.load();
    // A count beyond the capacity is rejected and not cut down, so it never becomes a read length.
    // A capacity of 0, which Open stores for an unusable value, rejects every count.
    if (nCount > nCapacity) {
        ZT_LOG(
            ZT_LOG_ERROR, m_strDeviceName.c_str(),
            "Get ReceiveQueueCurrentCharacterCount value invalid, current[%d], max[%d] Ret[0x%x]",
            static_cast<int>(nCount), static_cast<int>(nCapacity), ZT_E_INVALID_PARAM);
        return false;
    }
    m_nAvailable = static_cast<uint32_t>(nCount);
    return true;
}

// Takes the control lock only, so it can run while a Read is waiting, and Close cannot disable the
// port in the middle of it. It clears the camera's receive queue; the transmit side is not
// touched.
uint32_t CSerialPortManager::ClearBuffer() {
    ScopedLock control(&m_controlLock);
    if (!m_bOpened.load()) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(), "please open serial first, Ret[0x%x]",
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    CGenICam* pGenICam = m_pGenICam.load();
    if (pGenICam == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(), "m_pGenICam not init.[0x%x]", ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    const uint32_t nStatus = pGenICam->SetCommandValue("ReceiveQueueClear");
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceName.c_str(), "serial device clear buffer fail, Ret[0x%x]",
               nStatus);
    }
    return nStatus;
}

}  // namespace nsTessaro
