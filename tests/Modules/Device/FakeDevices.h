// A stream device and transport streams of the tests' own that write what is done to them
// into one shared journal, so a test can check the order of the calls across objects. The
// device's node access runs over the shared simulated camera.
#pragma once

#include <SimCam.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Modules/Device/StreamDevice.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/GenICam/TransportLayer.h"
#include "Modules/Stream/DeviceStream.h"
#include "Modules/Stream/StreamGrab.h"
#include "kit/StubStreamDevice.h"

namespace tessaro_test {

// The list of steps sits behind a mutex, so fakes may record from several threads and still get
// one common order. failAt is read outside the mutex; set it before other threads start to record.
class Journal {
  public:
    void Add(const std::string& step) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_steps.push_back(step);
    }
    // Returns a copy made under the lock, so a test can compare it while steps are still being
    // added.
    std::vector<std::string> Steps() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_steps;
    }
    // Forgets the steps but keeps failAt, so failures armed before a Clear stay armed.
    void Clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_steps.clear();
    }
    // Status to answer at a step instead of 0.
    std::map<std::string, uint32_t> failAt;
    // The step is added before its status is looked up, so a failing step appears in the list too.
    // With failAt["s0.start"] = ZT_E_COMM the call records "s0.start" and returns ZT_E_COMM. The
    // lookup uses find, which adds no entry for steps without one.
    uint32_t Answer(const std::string& step) {
        Add(step);
        auto it = failAt.find(step);
        return it == failAt.end() ? 0u : it->second;
    }

  private:
    std::mutex m_lock;
    std::vector<std::string> m_steps;
};

// Handle, close, start and stop are recorded under the stream's name, as in "s0.start", so steps
// of several streams can be told apart in one journal. The remaining calls return fixed answers
// and leave no trace, and image requests report that there is no data.
class CFakeStream : public nsTessaro::IDeviceStream {
  public:
    CFakeStream(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
    uint32_t SetDevHandle(void*) override { return m_journal.Answer(m_name + ".handle"); }
    uint32_t Close() override { return m_journal.Answer(m_name + ".close"); }
    uint32_t StartAcquisition(const nsTessaro::DeviceKeyParams*) override {
        return m_journal.Answer(m_name + ".start");
    }
    uint32_t StopAcquisition() override { return m_journal.Answer(m_name + ".stop"); }
    uint32_t GetImageBuffer(ZT_TS_FRAME_OUT*, uint32_t) override { return ZT_E_NO_DATA; }
    uint32_t FreeImageBuffer(ZT_TS_FRAME_OUT*) override { return 0; }
    uint32_t ClearImageBuffer() override { return 0; }
    uint32_t GetValidImageNum(uint32_t*) override { return 0; }
    uint32_t RegisterStreamExceptionCallBack(std::shared_ptr<nsTessaro::CExceptionDispatch>,
                                             const std::string&) override {
        return 0;
    }
    uint32_t SetImageNodeNum(uint32_t, bool) override { return 0; }
    uint32_t SetGrabStrategy(uint32_t) override { return 0; }
    uint32_t GetGrabStrategy(uint32_t*) override { return 0; }
    uint32_t SetOutputQueueSize(uint32_t) override { return 0; }
    uint32_t SetFastQuit(uint32_t) override { return 0; }
    uint32_t SetAcquisitionState(uint32_t) override { return 0; }
    uint32_t UpdateStreamPayloadTimeout(uint32_t, float) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetTransferInfo(ZT_TS_NET_DETECT_INFO*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetPayloadSize(const nsTessaro::DeviceKeyParams*, uint64_t*, uint32_t*) override {
        return 0;
    }
    uint32_t RegisterBuffer(void*, uint64_t, uint64_t) override { return 0; }
    uint32_t UnRegisterBuffer(void*) override { return 0; }

  private:
    Journal& m_journal;
    std::string m_name;
};

// Register port to the simulated camera. Each write of the camera's AcquisitionStart or
// AcquisitionStop command is journalled as "camera" and answers what the journal says.
class CJournalCameraPort : public nsTessaro::CTransportLayer {
  public:
    // The two command addresses are looked up from the simulated camera by feature name, so the
    // port follows the camera's register layout. The length is required by the call but not used.
    CJournalCameraPort(Journal& journal, simcam::Camera& camera)
        : m_journal(journal), m_camera(camera) {
        uint32_t nLength = 0;
        simcam::Camera::registerOf("AcquisitionStart", &m_nStart, &nLength);
        simcam::Camera::registerOf("AcquisitionStop", &m_nStop, &nLength);
    }
    uint32_t ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) override {
        return m_camera.readMemory(static_cast<uint64_t>(nAddress), pBuffer,
                                   static_cast<uint32_t>(nLength));
    }
    uint32_t WriteMem(const void* pBuffer, int64_t nAddress, int64_t nLength) override {
        const uint64_t nAt = static_cast<uint64_t>(nAddress);
        // Only a write that starts exactly at one of the two command addresses is recorded. Reads
        // and other writes go straight to the camera, so node access during set-up or a test adds
        // no steps.
        if (nAt == m_nStart || nAt == m_nStop) {
            // An armed failure is returned before the write, so the simulated camera doesn't see
            // the command and its state stays as it was.
            const uint32_t nAnswer = m_journal.Answer("camera");
            if (nAnswer != 0)
                return nAnswer;
        }
        return m_camera.writeMemory(nAt, pBuffer, static_cast<uint32_t>(nLength));
    }

  private:
    Journal& m_journal;
    simcam::Camera& m_camera;
    uint64_t m_nStart = 0;
    uint64_t m_nStop = 0;
};

// A stream device of any layer type with as many opened channels as asked, its node access
// over a simulated camera.
class CFakeStreamDevice : public StubStreamDevice {
  public:
    CFakeStreamDevice(Journal& journal, uint32_t nLayerType, uint32_t nChannels)
        : StubStreamDevice(nLayerType, "Fake", "0001"), m_journal(journal) {
        // The node map is loaded from the simulated camera's zipped description and bound to
        // m_port, so feature access on this device ends in that port's ReadMem and WriteMem.
        const auto& zip = simcam::Camera::descriptionZip();
        m_genICam.LoadXml(&m_port, "Fake(0001)", zip.data(), static_cast<uint32_t>(zip.size()), 1,
                          false);
        m_genICam.SetDeviceOpen();
        // Channel i gets a stream named "s" plus its index: two channels give "s0" and "s1". The
        // stream is attached before the grab is opened, and the grab is then kept in m_vecGrab,
        // which the destructor empties through DeleteGrabs.
        for (uint32_t i = 0; i < nChannels; ++i) {
            auto* pGrab = new nsTessaro::CStreamGrab(this, i);
            pGrab->AttachStream(new CFakeStream(journal, "s" + std::to_string(i)));
            pGrab->Open();
            m_vecGrab.push_back(pGrab);
        }
        // Drops whatever attaching and opening recorded, so a test's journal starts with its own
        // first step. A journal shared with another device loses that one's steps as well.
        journal.Clear();
    }
    // The grabs were given a pointer to this device, so they are deleted here, while the journal
    // reference, the port and the node map are still alive; the base destructor would run after
    // those are gone.
    ~CFakeStreamDevice() override { DeleteGrabs(); }

    nsTessaro::CGenICam* GetGenICam() override { return &m_genICam; }
    simcam::Camera& Camera() { return m_camera; }

  private:
    Journal& m_journal;
    // Camera, port and node map stand in this order because the port refers to the camera and the
    // node map uses the port; destruction runs the other way round.
    simcam::Camera m_camera;
    CJournalCameraPort m_port{m_journal, m_camera};
    nsTessaro::CGenICam m_genICam;
};

}  // namespace tessaro_test
