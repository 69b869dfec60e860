// Stands in for a camera that another process (the owner) holds open; reached over the
// owner's request pipe. Opening claims the camera in the shared debug table, connects the
// pipe, fetches the description from the owner and loads it over a register port whose reads
// and writes are pipe requests. A heartbeat watches that the owner still holds the camera; on
// its loss the exception callback is told once, and every call through the pipe fails.
//
// Ownership: owns its pipe client, port, event object, registry view and description buffer;
// the destructor stops what OnDestroy left (nothing, normally).
// Locks, in order: the device lock (open, close, description fetch; recursive) -> the event
// object's, the pipe client's and the registry's own locks. The heartbeat thread takes only the
// registry's lock and its own m_beatLock; close stops and joins it under the device lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Modules/Device/DeviceDefaults.h"
#include "Modules/Device/DeviceState.h"
#include "Modules/Device/ZtDevice.h"
#include "Modules/Event/DebugDeviceEvent.h"
#include "Modules/GenICam/DevicePorts.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "Modules/Render/ZtRender.h"
#include "Modules/Pipe/PipeClient.h"
#include "Modules/ShareMemory/DebugRegistry.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

// Model name and serial number of a device record by its transport type; false for a type
// without them (the debug type itself among them). Texts end within their fields.
bool DeviceRecordNames(const ZT_TS_DEVICE_INFO* pInfo, std::string* pModel, std::string* pSerial);

class CDebugDevice : public CZtDeviceDefaults<CZtDevice> {
  public:
    static constexpr uint32_t kXmlBufferSize = 0x300000;
    static constexpr uint32_t kHeartbeatMs = 1000;
    static constexpr int kHeartbeatRetries = 3;

    CDebugDevice() = default;
    ~CDebugDevice() override;

    // Builds the tag by the record's transport type; other types are ZT_E_NOT_SUPPORTED.
    uint32_t Init(const ZT_TS_DEVICE_INFO* pInfo);

    // CDeviceBase
    CMediaProcess* GetMediaProcess() override { return &m_mediaProcess; }
    // The device's own display, for the display exports on its handle.
    CZtRender* GetRender() override { return &m_render; }
    CTransportLayer* GetPort() override { return &m_port; }
    CDeviceEventGrab* GetEventGrab() override { return &m_event; }
    // Fetched anew from the owner at every call: in debug mode 2 its loaded description,
    // otherwise the debug description it reads from the camera.
    uint32_t GetGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength,
                           bool bLengthOnly) override;
    uint32_t FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* pErrorList) override;
    uint32_t FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* pNodeList) override;
    // CZtDevice. A second open is refused with ZT_E_NOT_READY and leaves the first as it is.
    uint32_t OpenDevice(uint32_t nAccessMode, uint16_t nSwitchoverKey) override;
    uint32_t CloseDevice() override;

    // The heartbeat found the owner gone.
    bool IsOwnerLost() const { return m_bOwnerLost.load(); }

  private:
    struct AlignedFree {
        void operator()(uint8_t* p) const { ZT_Aligned_Free(p); }
    };

    CDeviceState& State() override { return m_state; }
    uint32_t FetchXml(uint32_t nDebugMode);
    uint32_t LoadDescription(uint32_t nDebugMode);
    void StartHeartbeat();
    void StopHeartbeat();
    static uint32_t HeartbeatEntry(void* pArg);
    void HeartBeatProcess();

    CDeviceState m_state;
    CDebugDevicePort m_port;
    CDebugDeviceEvent m_event;
    CPipeClient m_pipe;
    CMediaProcess m_mediaProcess;  // owned; its own locks, taken by no other of this class
    CZtRender m_render;            // owned; its render lock, taken by no other of this class
    CDebugRegistry m_registry;

    std::unique_ptr<uint8_t, AlignedFree> m_pXml;  // kXmlBufferSize bytes, made on first use
    uint32_t m_nXmlLength = 0;
    // Which description the node map holds: the owner's own (m_state.m_bXmlLoaded, debug
    // mode 2) or the debug one read from the camera (this flag, debug mode 1).
    std::atomic<bool> m_bDebugXmlLoaded{false};

    ZT_HANDLE m_hHeartbeat = nullptr;
    std::mutex m_beatLock;
    std::condition_variable m_beatWake;
    bool m_bBeatStop = false;
    std::atomic<bool> m_bOwnerLost{false};
};

}  // namespace nsTessaro
