// Camera events end to end: the real libTessaro.so and GigE stand-in against the
// event-sending camera of the test kit on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <Tessaro/Tessaro.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EventCamera.h"
#include "EventSink.h"
#include "GrabEndToEnd.h"

namespace events_test {

using tessaro_test::EventCamera;

class CameraEventsTest : public ::testing::Test {
  protected:
    std::unique_ptr<EventCamera> m_pCam;
    void* h = nullptr;
    ZT_TS_DEVICE_INFO m_stInfo{};

    void Open(const simcam::Config& config = simcam::Config(), uint32_t nHeartbeatMs = 3000) {
        m_pCam = std::make_unique<EventCamera>(config, nHeartbeatMs);
        ASSERT_TRUE(m_pCam->Ok()) << "the camera could not take 127.0.0.1:3956";
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
        ASSERT_TRUE(e2e_test::FindGigECamera(EventCamera::kSerial, &m_stInfo));
        ASSERT_EQ(ZT_TS_CreateHandle(&h, &m_stInfo), ZT_OK);
        ASSERT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
    }
    void TearDown() override {
        e2e_test::CloseAndFinalize(h, HasFailure());
        m_pCam.reset();
    }
    // Switches the event on in the camera and has the camera send it with these bytes.
    void Emit(const char* pName, uint16_t nId, const std::vector<uint8_t>& data = {1, 2, 3}) {
        ASSERT_EQ(ZT_TS_EventNotificationOn(h, pName), ZT_OK);
        ASSERT_EQ(m_pCam->Sim().emitEvent(nId, data.data(), uint32_t(data.size())), ZT_OK);
    }
    bool WaitChannel() {
        for (int i = 0; i < 300 && !m_pCam->MessageChannelReady(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_pCam->MessageChannelReady();
    }
};

}  // namespace events_test
