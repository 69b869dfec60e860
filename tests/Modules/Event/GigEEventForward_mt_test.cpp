// A debug tool's forwarding requests on a GigE camera's event object, against the
// event-sending camera of the test kit: the asked-for events reach the tool's event pipe with
// their names, ids and time stamps, the others do not, and the last cancel stops forwarding.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "EventCamera.h"
#include "Modules/Base/HandleFactory.h"
#include "Modules/Device/GigEDevice.h"
#include "Modules/Event/GigEDeviceEvent.h"
#include "SimConstants.h"
#include "Tessaro/GrabEndToEnd.h"
#include "kit/EventPipeTool.h"
#include "kit/IpcTestKit.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// The fixture starts a simulated camera on loopback, opens it through the public C API, and then
// reaches below that API for the event object that the tests call directly. A test sends
// forwarding requests to that object and checks the status and the forwarder's state. The first
// test also emits events from the camera and reads them back from an EventPipeTool in the same
// process. The handle h stands for the open device, and m_pEvent is borrowed from that device, so
// it must not be used once the device is closed.
class GigEEventForwardTest : public IpcDirTest {
  protected:
    void SetUp() override {
        IpcDirTest::SetUp();
        // The camera comes up before the library is initialised and searched, so that
        // FindGigECamera has a device to find.
        m_pCam = std::make_unique<EventCamera>();
        ASSERT_TRUE(m_pCam->Ok()) << "the camera could not take 127.0.0.1:3956";
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
        ZT_TS_DEVICE_INFO info{};
        ASSERT_TRUE(e2e_test::FindGigECamera(EventCamera::kSerial, &info));
        ASSERT_EQ(ZT_TS_CreateHandle(&h, &info), ZT_OK);
        ASSERT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
        uint32_t nStatus = ZT_OK;
        // This lookup also locks the handle object, so UnlockHandleObj has to follow. The raw
        // event pointer is used later without the lock, which relies on no test closing the device
        // before TearDown.
        CGigEDevice* pDevice =
            GetDeviceHandleFactory()->GetHandleObjAndLock<CGigEDevice>(h, &nStatus);
        ASSERT_NE(pDevice, nullptr);
        m_pEvent = dynamic_cast<CGigEDeviceEvent*>(pDevice->GetEventGrab());
        GetDeviceHandleFactory()->UnlockHandleObj(h);
        ASSERT_NE(m_pEvent, nullptr);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so h may still be null
        // here.
        if (h != nullptr) {
            ZT_TS_CloseDevice(h);
            ZT_TS_DestroyHandle(h);
        }
        ZT_TS_Finalize();
        // The camera goes last, so that closing the device still has a peer to talk to.
        m_pCam.reset();
        IpcDirTest::TearDown();
    }
    bool WaitChannel() {
        // Up to 300 waits of 10 ms give the channel about three seconds; the final query then
        // decides the result.
        for (int i = 0; i < 300 && !m_pCam->MessageChannelReady(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_pCam->MessageChannelReady();
    }

    std::unique_ptr<EventCamera> m_pCam;
    void* h = nullptr;
    CGigEDeviceEvent* m_pEvent = nullptr;
};

TEST_F(GigEEventForwardTest, AskedForEventsReachTheToolsPipe) {
    // The first argument selects the request: 3 adds a forward record and 4 removes one, while 7
    // is not accepted at all. Request 3 without an event name is refused as a bad parameter.
    EXPECT_EQ(m_pEvent->UpdatePipeEventInfo(7, nullptr, 0), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(m_pEvent->UpdatePipeEventInfo(3, nullptr, 0), ZT_E_INVALID_PARAM);
    EventPipeTool tool(EventCamera::kSerial);
    ASSERT_TRUE(tool.Ok());
    // The tool runs inside this test, so its process id is our own.
    const uint32_t nSelf = static_cast<uint32_t>(getpid());
    ASSERT_EQ(m_pEvent->UpdatePipeEventInfo(3, "Test", nSelf), ZT_OK);
    EXPECT_TRUE(m_pEvent->GetPipeEventForward().IsStarted());
    ASSERT_TRUE(WaitChannel());

    const uint8_t data[] = {1, 2, 3};
    // FrameStart is switched on and emitted first but has no forward record. If it were passed on,
    // it would show up beside or ahead of Test, and the checks for one entry with the Test id
    // would fail.
    ASSERT_EQ(ZT_TS_EventNotificationOn(h, "FrameStart"), ZT_OK);
    ASSERT_EQ(m_pCam->Sim().emitEvent(simcam::ev::FrameStart, data, sizeof(data)), ZT_OK);
    ASSERT_EQ(ZT_TS_EventNotificationOn(h, "Test"), ZT_OK);
    ASSERT_EQ(m_pCam->Sim().emitEvent(simcam::ev::Test, data, sizeof(data)), ZT_OK);
    ZT_PIPE_MSG_HEAD head;
    std::vector<ZT_PIPE_EVENT_INFO> entries;
    ASSERT_TRUE(tool.NextBatch(&head, &entries));
    EXPECT_EQ(head.nReqId, 1u);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].nEventId, simcam::ev::Test);
    EXPECT_STREQ(entries[0].szEventName, "Test");
    // Joining both halves with OR accepts a stamp that has a value in just one of them.
    EXPECT_NE(entries[0].nTimestampHigh | entries[0].nTimestampLow, 0u);

    // The last forward record gone: the forwarder stops.
    ASSERT_EQ(m_pEvent->UpdatePipeEventInfo(4, "Test", nSelf), ZT_OK);
    EXPECT_FALSE(m_pEvent->GetPipeEventForward().IsStarted());
    EXPECT_EQ(m_pEvent->GetPipeEventForward().GetRegisterEventRecordNum(), 0u);
}

TEST_F(GigEEventForwardTest, AnotherProcessOnTheEventPipeGetsNothing) {
    EventPipeTool tool(EventCamera::kSerial);
    ASSERT_TRUE(tool.Ok());
    // Our own id plus one cannot be the process that serves the pipe.
    const uint32_t nOther = static_cast<uint32_t>(getpid()) + 1;
    EXPECT_EQ(m_pEvent->UpdatePipeEventInfo(5, nullptr, nOther), ZT_E_ACCESS_DENIED);
    EXPECT_FALSE(m_pEvent->GetPipeEventForward().IsStarted());
}

}  // namespace
