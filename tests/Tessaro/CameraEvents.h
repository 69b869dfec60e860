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
#include "GrabEndToEnd.h"

namespace events_test {

using tessaro_test::EventCamera;

// Polls until the condition holds or the limit passes.
template <class Fn>
bool WaitUntil(Fn condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What one callback saw: the records, in order.
struct EventSink {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<ZT_TS_EVENT_INFO> records;
    std::vector<void*> envs;

    void Add(const ZT_TS_EVENT_INFO* pInfo, void* pEnv) {
        std::lock_guard<std::mutex> lock(mutex);
        records.push_back(*pInfo);
        envs.push_back(pEnv);
        cv.notify_all();
    }
    static void OnEvent(ZT_TS_EVENT_INFO* pInfo, void* pUser) {
        static_cast<EventSink*>(pUser)->Add(pInfo, nullptr);
    }
    static void OnEventJava(ZT_TS_EVENT_INFO* pInfo, void* pEnv, void* pUser) {
        static_cast<EventSink*>(pUser)->Add(pInfo, pEnv);
    }
    bool WaitFor(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, limit, [&] { return records.size() >= n; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return records.size();
    }
    std::vector<uint16_t> Ids() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<uint16_t> ids;
        for (const auto& r : records)
            ids.push_back(r.nEventID);
        return ids;
    }
};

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
