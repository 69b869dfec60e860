// A USB3 Vision camera and a frame grabber's GigE camera (through the producer stand-in) that
// this process holds and grabs from, each shared with a debug tool in another process of the
// same user: the tool finds the camera in the shared table, reads and writes its registers and
// reads the description from the camera's memory through the owner's pipe while every frame
// still arrives; when the tool goes (ends, or is killed), the owner stops sharing. The same
// cameras opened in debug mode 1.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "DebugShareKit.h"
#include "Modules/Discovery/ProducerSim.h"
#include "SimCam.h"
#include "Tessaro/Tessaro.h"
#include "U3VSim.h"
#include "ZtSimU3V.h"
#include "kit/IpcTestKit.h"
#include "kit/PollUntil.h"
#include "kit/ScopedEnv.h"
#include "kit/TempDir.h"

using namespace debug_share_test;

namespace {

// The longest wait for one frame, handed to the FrameTaker.
constexpr uint32_t kFrameWaitMs = 5000;
constexpr const char* kU3VSerial = "U3V-DS01";
constexpr const char* kU3VModel = "SimU3V";

enum class Transport { U3V, FrameGrabberGigE };
enum class ToolLeaves { Ends, Killed };

// Reads a fixed-size character array that may be full and so lack a terminator: with n = 4, "AB"
// followed by two zeros gives "AB", and "ABCD" gives all four characters.
std::string Field(const char* p, size_t n) {
    return std::string(p, strnlen(p, n));
}

// The first camera of the transport's stand-in, its handle made, not opened.
class TransportCamera : public ::testing::Test {
  protected:
    // Leaves h, strSerial, strModel and strMap set for the chosen transport. A failed ASSERT
    // returns from this function only, so the SetUp methods wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop there as well.
    void Make(Transport transport) {
        ZT_TS_DEVICE_INFO_LIST list;
        std::memset(&list, 0, sizeof(list));
        ZT_TS_DEVICE_INFO* pInfo = nullptr;
        if (transport == Transport::U3V) {
            u3v = std::make_unique<U3VSim>();
            ASSERT_TRUE(u3v->Ok());
            ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
            // Cameras put on the bus earlier must be gone, as the enumeration below expects
            // exactly one.
            u3v->Entry<decltype(ZTSIM_U3V_Reset)>("ZTSIM_U3V_Reset")();
            ZTSIM_U3V_CAMERA_CONFIG config;
            std::memset(&config, 0, sizeof(config));
            // The struct is zeroed and one byte less than the array is copied, so the text stays
            // terminated.
            std::strncpy(config.chSerialNumber, kU3VSerial, sizeof(config.chSerialNumber) - 1);
            std::strncpy(config.chModelName, kU3VModel, sizeof(config.chModelName) - 1);
            config.nManifestMode = ZTSIM_U3V_MANIFEST_ZIP_THEN_PLAIN;
            uint32_t nIndex = 0;
            ASSERT_EQ(
                u3v->Entry<decltype(ZTSIM_U3V_AddCamera)>("ZTSIM_U3V_AddCamera")(&config, &nIndex),
                ZT_OK);
            ASSERT_EQ(ZT_TS_EnumDevicesEx2(ZT_TLAYER_USB3, &list, nullptr, ZT_SORT_NONE), ZT_OK);
            ASSERT_EQ(list.nDeviceNum, 1u);
            pInfo = list.pDeviceInfo[0];
            strSerial = kU3VSerial;
            strModel = kU3VModel;
            strMap = "u3v";
        } else {
            producer = std::make_unique<tessaro_test::ProducerSim>("ZtFGProducerGEV.cti");
            ASSERT_TRUE(producer->Ok());
            ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
            ASSERT_EQ(ZT_TS_EnumDevices(ZT_TLAYER_FG_GIGE, &list), ZT_OK);
            // The layer can list cameras of another origin too. The loop stops at the first one
            // behind a frame grabber; if there is none, pInfo stays null and the assertion after
            // it ends the set-up.
            for (uint32_t i = 0; i < list.nDeviceNum && pInfo == nullptr; ++i) {
                if (list.pDeviceInfo[i]->SpecialInfo.stGigEInfo.nOrigin == ZT_ORIGIN_FRAME_GRABBER)
                    pInfo = list.pDeviceInfo[i];
            }
            ASSERT_NE(pInfo, nullptr);
            const ZT_GIGE_DEVICE_INFO& gige = pInfo->SpecialInfo.stGigEInfo;
            strSerial = Field(reinterpret_cast<const char*>(gige.chSerialNumber),
                              sizeof(gige.chSerialNumber));
            strModel =
                Field(reinterpret_cast<const char*>(gige.chModelName), sizeof(gige.chModelName));
            strMap = "gentl";
        }
        ASSERT_EQ(ZT_TS_CreateHandle(&h, pInfo), ZT_OK);
    }
    // Runs after a failed SetUp as well, hence the checks of h and producer; a USB3 run has no
    // producer. The debug mode is set without a handle, so it is switched off here for the sake of
    // the next test.
    void TearDown() override {
        if (h != nullptr)
            ZT_TS_DestroyHandle(h);
        ZT_TS_SetDebugToolMode(ZT_DEBUG_TOOL_OFF);
        ZT_TS_Finalize();
        if (producer)
            producer->Reset();
    }
    // A function that returns a value cannot use ASSERT, so a failed read is recorded with EXPECT
    // and the caller goes on with the zeroed value.
    int64_t Feature(const char* pName) {
        ZT_TS_INT_VALUE_EX stValue;
        std::memset(&stValue, 0, sizeof(stValue));
        EXPECT_EQ(ZT_TS_GetIntValueEx(h, pName, &stValue), ZT_OK) << pName;
        return stValue.nValue;
    }

    // Before the library starts: the cache, the pipes and the shared table are the test's own.
    tessaro_test::TempDir cacheDir;
    tessaro_test::ScopedEnv cacheRoot{"ALLUSERSPROFILE", cacheDir.Path().c_str()};
    ScopedRuntimeDir runtime;
    std::unique_ptr<U3VSim> u3v;
    std::unique_ptr<tessaro_test::ProducerSim> producer;
    std::string strSerial;
    std::string strModel;
    std::string strMap;  // the tool's name for the stand-in's register map
    void* h = nullptr;
};

// The parameter pairs a transport with the way the tool leaves. The camera is opened normally
// here, with debug mode off, because sharing has to begin when the tool arrives.
class TransportDebugShare
    : public TransportCamera,
      public ::testing::WithParamInterface<std::tuple<Transport, ToolLeaves>> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Make(std::get<0>(GetParam())));
        ASSERT_EQ(ZT_TS_OpenDevice(h, 1, 0), ZT_OK);
    }
};

class TransportDebugOpen : public TransportCamera, public ::testing::WithParamInterface<Transport> {
  protected:
    // The handle is left unopened, since the debug mode has to be chosen before the open.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Make(GetParam())); }
};

// Not parameterised: its test reaches through the producer to the simulated camera in order to cut
// it off.
class FrameGrabberDebugOpen : public TransportCamera {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Make(Transport::FrameGrabberGigE)); }
};

// Atomic because the library may call back on a thread of its own while the test polls.
std::atomic<uint32_t> g_nException{0};
void OnException(unsigned int nCode, void* /*pUser*/) {
    g_nException.store(nCode);
}

// Becomes part of a test's name, where googletest accepts only letters, digits and underscores and
// wants each name once.
std::string TransportName(Transport transport) {
    return transport == Transport::U3V ? "U3V" : "FrameGrabberGigE";
}

}  // namespace

TEST_P(TransportDebugOpen, DebugModeDescribesTheCameraFromItsMemoryAndNeverTearsDownAnOpenOne) {
    ExpectDebugModeOpens(h);
}

// As the normal open, the debug open starts the camera's events and heartbeat: a camera that
// stops answering is reported.
TEST_F(FrameGrabberDebugOpen, HeartbeatReportsTheCameraLost) {
    auto* pCam = static_cast<simcam::Camera*>(producer->Camera(0, 0));
    ASSERT_NE(pCam, nullptr);
    // Set while the camera is closed, so the heartbeat has this timeout from its first probe: 600
    // / 3 = 200 ms.
    ASSERT_EQ(pCam->setInt("GevHeartbeatTimeout", 600), ZT_OK);  // a probe every 200 ms
    g_nException.store(0);
    // Registered before the open, so that no report can come too early to be seen.
    ASSERT_EQ(ZT_TS_RegisterExceptionCallBack(h, &OnException, nullptr), ZT_OK);
    ASSERT_EQ(ZT_TS_SetDebugToolMode(ZT_DEBUG_TOOL_ON), ZT_OK);
    ASSERT_EQ(ZT_TS_OpenDevice(h, 1, 0), ZT_OK);
    pCam->disconnect();
    EXPECT_TRUE(tessaro_test::PollUntil(
        [] { return g_nException.load() == ZT_DEVICE_EXCEPTION_CONNECTION_LOST; }));
    // Brought back before the close, which is expected to succeed, and so that the camera is not
    // left disconnected.
    pCam->reconnect();
    EXPECT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
}

INSTANTIATE_TEST_SUITE_P(Cameras, TransportDebugOpen,
                         ::testing::Values(Transport::U3V, Transport::FrameGrabberGigE),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                             return TransportName(info.param);
                         });

TEST_P(TransportDebugShare, ToolWorksTheCameraWhileTheOwnerGrabsAndSharingEndsWithTheTool) {
    // Read before the tool starts: the width is what the tool must report as well, and the payload
    // size gives the taker its buffer size.
    const int64_t nWidth = Feature("Width");
    const int64_t nBytes = Feature("PayloadSize");
    ASSERT_GT(nBytes, 0);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    // Takes frames in the background from here until Stop(), through the tool's arrival, its
    // register work and its departure.
    FrameTaker taker(h, static_cast<uint32_t>(nBytes), kFrameWaitMs);
    EXPECT_FALSE(Exists(runtime.PipeFile(strSerial))) << "shared before any tool came";

    tessaro_test::ChildProcess tool;
    // The third argument joins model and serial, for example "SimU3V(U3V-DS01)".
    ASSERT_TRUE(
        tool.Exec(kPeer, {"debugtool", strSerial, strModel + "(" + strSerial + ")", strMap}));
    // Waits up to a minute for the tool's report. An empty text means none came; a text with
    // "error" in it means the tool failed at a step.
    const std::string strReport = tool.WaitReady(60000);
    ASSERT_FALSE(strReport.empty()) << "the tool never reported";
    ASSERT_EQ(strReport.find("error"), std::string::npos) << strReport;
    std::map<std::string, std::string> fields = ParseReport(strReport);
    ZT_TS_STRING_VALUE stSerial;
    std::memset(&stSerial, 0, sizeof(stSerial));
    // The expected serial number is read from the camera as a feature, not taken from the
    // discovery record.
    ASSERT_EQ(ZT_TS_GetStringValue(h, "DeviceSerialNumber", &stSerial), ZT_OK);
    ExpectRegistersAndMemoryDescription(fields, Field(stSerial.strValue, sizeof(stSerial.strValue)),
                                        nWidth);
    // The owner does not write this feature itself; 7 is the value the tool is expected to have
    // written.
    EXPECT_EQ(Feature("Brightness"), 7) << "the tool's write did not reach the owner's camera";
    EXPECT_TRUE(Exists(runtime.PipeFile(strSerial)));
    // SIGKILL cannot be caught, so the tool has no chance to say goodbye and the owner must notice
    // its end by itself. Wait() then reports 128 + 9 = 137.
    if (std::get<1>(GetParam()) == ToolLeaves::Killed) {
        tool.Kill(SIGKILL);
        EXPECT_EQ(tool.Wait(), 128 + SIGKILL);
    } else {
        tool.Release();
        EXPECT_EQ(tool.Wait(), 0);
    }
    // The owner notices the departure in its own time, so the file is polled for.
    EXPECT_TRUE(tessaro_test::PollUntil([&] { return !Exists(runtime.PipeFile(strSerial)); }))
        << "the owner kept sharing after the tool left";

    // Frames must go on after the sharing ended: with 40 seen here, the poll waits for 45.
    const uint64_t nSeen = taker.Frames();
    EXPECT_TRUE(tessaro_test::PollUntil([&] { return taker.Frames() >= nSeen + 5; }));
    // The taker stops first, so that the end of grabbing cannot cut off one of its waits and count
    // as a failure.
    taker.Stop();
    EXPECT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    EXPECT_GT(taker.Frames(), 0u);
    EXPECT_EQ(taker.Gaps(), 0u);
    EXPECT_EQ(taker.LostPackets(), 0u);
    EXPECT_EQ(taker.Failures(), 0u);
    EXPECT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
}

// Two transports times two ways to leave give four tests, named like "U3VToolEnds".
INSTANTIATE_TEST_SUITE_P(
    Cameras, TransportDebugShare,
    ::testing::Combine(::testing::Values(Transport::U3V, Transport::FrameGrabberGigE),
                       ::testing::Values(ToolLeaves::Ends, ToolLeaves::Killed)),
    [](const ::testing::TestParamInfo<std::tuple<Transport, ToolLeaves>>& info) {
        return TransportName(std::get<0>(info.param)) +
               (std::get<1>(info.param) == ToolLeaves::Ends ? "ToolEnds" : "ToolKilled");
    });
