// A GigE Vision camera that sends events, for the tests: a GVCP responder on 127.0.0.1:3956
// (taken in turn with every other camera of the suite, through the port's lock file) in front
// of the simulated camera of siblings/simcam. It answers DISCOVERY and register and memory
// access (bootstrap registers below 0x10000 are its own, the camera's features are the
// simulated camera's), sends the camera's events as EVENT (no data) or EVENTDATA messages to
// the message channel the host set up, serves the camera's serial tunnel, and can be told to
// fall silent (unplugged).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "PortLock.h"
#include "SimCam.h"
#include "proto/UdpSocket.h"

namespace tessaro_test {

class EventCamera {
  public:
    static constexpr const char* kSerial = "EVTCAM01";

    explicit EventCamera(const simcam::Config& config = simcam::Config(),
                         uint32_t nHeartbeatTimeoutMs = 3000);
    ~EventCamera();
    EventCamera(const EventCamera&) = delete;
    EventCamera& operator=(const EventCamera&) = delete;

    bool Ok() const { return m_bOk; }
    simcam::Camera& Sim() { return m_cam; }

    // Sends one message on the message channel now, outside the simulated camera: EVENTDATA
    // when data is given, else EVENT. False while no channel is set up or the camera is silent.
    bool SendEvent(uint16_t nId, uint64_t nTimestamp, const std::vector<uint8_t>& data = {},
                   uint16_t nStreamChannel = 0xFFFF, uint16_t nBlockId = 0);
    // The host has pointed the message channel at a port of its own.
    bool MessageChannelReady();
    // Stops answering anything and sending events: the camera is unplugged.
    void Unplug() { m_bSilent.store(true); }
    uint64_t EventsSent() const { return m_nSent.load(); }
    uint32_t Word(uint32_t nAddress);

  private:
    void Serve();
    void Pump();
    bool ReadBytes(uint32_t nAddress, uint8_t* pOut, uint32_t nLength);
    bool WriteBytes(uint32_t nAddress, const uint8_t* pData, uint32_t nLength);
    void PutLocal(uint32_t nAddress, const void* pData, size_t nLength);
    void SetLocalWord(uint32_t nAddress, uint32_t nValue);

    simgige::PortLock m_lock;
    bool m_bOk = false;
    simcam::Camera m_cam;
    std::mutex m_memMutex;  // the bootstrap memory
    std::map<uint32_t, uint8_t> m_mem;
    std::vector<uint8_t> m_discovery;
    gevproto::UdpSocket m_control;
    std::mutex m_sendMutex;  // the message socket and its request ids
    gevproto::UdpSocket m_message;
    uint16_t m_nReqId = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bSilent{false};
    std::atomic<uint64_t> m_nSent{0};
    std::thread m_serve;
    std::thread m_pump;
};

}  // namespace tessaro_test
