// CGenICam over the shared simulated camera, behind a port of the library's own kind that
// journals every direct write and answers the quick-trigger registers itself.
#pragma once

#include <gtest/gtest.h>

#include <SimCam.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/GenICam/TransportLayer.h"
#include "Modules/Stream/DeviceStream.h"
#include "Tessaro/ZtErrorCode.h"
#include "kit/LogCapture.h"

namespace tessaro_test {

// Test support that runs the CGenICam facade against a simulated camera and lets a test compare
// three views of one access. Load hands the facade a description and the port; the facade's
// register traffic then passes through SimCamPort, which notes each write before deciding whether
// the camera gets it. Start addresses from 0x50130 to 0x5022F are acknowledged in the port, so the
// camera's memory stays unchanged there. CamInt and CamFloat ask the camera directly, bypassing
// port and facade. Load has to come before node access, and Open adds the open state on top.
constexpr int64_t kQuickTriggerBase = 0x50130;

class SimCamPort : public nsTessaro::CTransportLayer {
  public:
    struct Write {
        int64_t address;
        std::vector<uint8_t> bytes;
    };
    explicit SimCamPort(simcam::Camera& camera) : m_camera(camera) {}
    uint32_t ReadMem(void* buffer, int64_t address, int64_t length) override {
        return m_camera.readMemory(static_cast<uint64_t>(address), buffer,
                                   static_cast<uint32_t>(length));
    }
    // The write is journalled before it is forwarded, so one the camera refuses still shows up in
    // Writes(). The lock is released before the camera is called.
    uint32_t WriteMem(const void* buffer, int64_t address, int64_t length) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto* p = static_cast<const uint8_t*>(buffer);
            // The bytes are copied because the pointer belongs to the caller and the journal is
            // read later.
            m_writes.push_back({address, std::vector<uint8_t>(p, p + length)});
        }
        // Only the start address decides, over a half-open range: 0x5022F is answered here,
        // 0x50230 goes to the camera.
        if (address >= kQuickTriggerBase && address < kQuickTriggerBase + 0x100)
            return ZT_OK;
        return m_camera.writeMemory(static_cast<uint64_t>(address), buffer,
                                    static_cast<uint32_t>(length));
    }
    // Returns a copy made under the lock, so a test can walk it while other threads go on writing.
    std::vector<Write> Writes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writes;
    }
    // Filters the journal with the same range as WriteMem, so the result is exactly the writes
    // that were kept from the camera, in order of arrival.
    std::vector<Write> QuickWrites() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Write> out;
        for (const Write& w : m_writes)
            if (w.address >= kQuickTriggerBase && w.address < kQuickTriggerBase + 0x100)
                out.push_back(w);
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writes.clear();
    }

  private:
    // Held by reference: the camera must outlive the port.
    simcam::Camera& m_camera;
    std::mutex m_mutex;
    std::vector<Write> m_writes;
};

// A stream that only records what it was told about payload time-outs.
class ObserverStream : public nsTessaro::IDeviceStream {
  public:
    struct Call {
        uint32_t width;
        float exposure;
    };
    std::vector<Call> calls;

    uint32_t UpdateStreamPayloadTimeout(uint32_t nWidth, float fExposureTime) override {
        calls.push_back({nWidth, fExposureTime});
        return ZT_OK;
    }
    // This and the overrides below return 0 without touching their arguments, so output parameters
    // keep what the caller put there.
    uint32_t SetDevHandle(void*) override { return 0; }
    uint32_t Close() override { return 0; }
    uint32_t StartAcquisition(const nsTessaro::DeviceKeyParams*) override { return 0; }
    uint32_t StopAcquisition() override { return 0; }
    uint32_t GetImageBuffer(ZT_TS_FRAME_OUT*, uint32_t) override { return 0; }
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
    uint32_t GetTransferInfo(ZT_TS_NET_DETECT_INFO*) override { return 0; }
    uint32_t GetPayloadSize(const nsTessaro::DeviceKeyParams*, uint64_t*, uint32_t*) override {
        return 0;
    }
    uint32_t RegisterBuffer(void*, uint64_t, uint64_t) override { return 0; }
    uint32_t UnRegisterBuffer(void*) override { return 0; }
};

// The device name given to LoadXml; the record tests look for it in the log lines.
constexpr const char* kSimId = "SimCam(SIM00001)";

// The simulated camera's zipped description loaded into a facade; Open() marks it open.
class GenICamSimTest : public ::testing::Test {
  protected:
    // The argument after the size tells LoadXml the form of the data: 1 with the zip, 0 with plain
    // XML. A failed ASSERT leaves this helper, not the calling test.
    void Load(bool bZip = true, bool bIgnoreCache = false) {
        if (bZip) {
            const auto& zip = simcam::Camera::descriptionZip();
            ASSERT_EQ(genicam.LoadXml(&port, kSimId, zip.data(), static_cast<uint32_t>(zip.size()),
                                      1, bIgnoreCache),
                      ZT_OK);
        } else {
            const std::string& xml = simcam::Camera::descriptionXml();
            ASSERT_EQ(genicam.LoadXml(&port, kSimId, reinterpret_cast<const uint8_t*>(xml.data()),
                                      static_cast<uint32_t>(xml.size()), 0, bIgnoreCache),
                      ZT_OK);
        }
    }
    void Open() {
        Load();
        genicam.SetDeviceOpen();
    }
    // A failed lookup marks the test as failed with the feature's name but lets it run on.
    uint32_t Reg(const char* feature) {
        uint64_t address = 0;
        uint32_t length = 0;
        EXPECT_TRUE(simcam::Camera::registerOf(feature, &address, &length)) << feature;
        return static_cast<uint32_t>(address);
    }
    // The lookup result is not checked here; pair it with Reg, which reports an unknown feature.
    uint32_t RegLength(const char* feature) {
        uint64_t address = 0;
        uint32_t length = 0;
        simcam::Camera::registerOf(feature, &address, &length);
        return length;
    }
    // Reads past the facade, so a stale value cached there cannot hide a write that did not
    // arrive.
    int64_t CamInt(const char* feature) {
        int64_t v = -1;
        EXPECT_EQ(camera.getInt(feature, &v), ZT_OK) << feature;
        return v;
    }
    double CamFloat(const char* feature) {
        double v = -1;
        EXPECT_EQ(camera.getFloat(feature, &v), ZT_OK) << feature;
        return v;
    }

    simcam::Camera camera;
    // Declaration order matters: the port binds to the camera above it, and destruction runs
    // backwards, so the facade goes first, then the port, then the camera.
    SimCamPort port{camera};
    nsTessaro::CGenICam genicam;
};

}  // namespace tessaro_test
