// A USB3 Vision camera this process holds and grabs from, shared with a debug tool in another
// process of the same user: the tool finds it in the shared table, reads and writes its
// registers and reads the description from the camera's memory through the owner's pipe while
// every frame still arrives; when the tool goes (ends, or is killed), the owner stops sharing.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <map>
#include <string>

#include "DebugShareKit.h"
#include "Tessaro/Tessaro.h"
#include "U3VSim.h"
#include "ZtSimU3V.h"
#include "kit/IpcTestKit.h"
#include "kit/PollUntil.h"
#include "kit/ScopedEnv.h"
#include "kit/TempDir.h"

using namespace debug_share_test;

namespace {

constexpr const char* kSerial = "U3V-DS01";
constexpr const char* kModel = "SimU3V";
constexpr uint32_t kFrameWaitMs = 5000;

enum class ToolLeaves { Ends, Killed };

class U3VDebugShare : public ::testing::TestWithParam<ToolLeaves> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Ok());
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
        sim.Entry<decltype(ZTSIM_U3V_Reset)>("ZTSIM_U3V_Reset")();
        ZTSIM_U3V_CAMERA_CONFIG config;
        std::memset(&config, 0, sizeof(config));
        std::strncpy(config.chSerialNumber, kSerial, sizeof(config.chSerialNumber) - 1);
        std::strncpy(config.chModelName, kModel, sizeof(config.chModelName) - 1);
        config.nManifestMode = ZTSIM_U3V_MANIFEST_ZIP_THEN_PLAIN;
        uint32_t nIndex = 0;
        ASSERT_EQ(sim.Entry<decltype(ZTSIM_U3V_AddCamera)>("ZTSIM_U3V_AddCamera")(&config, &nIndex),
                  ZT_OK);
        ZT_TS_DEVICE_INFO_LIST list;
        std::memset(&list, 0, sizeof(list));
        ASSERT_EQ(ZT_TS_EnumDevicesEx2(ZT_TLAYER_USB3, &list, nullptr, ZT_SORT_NONE), ZT_OK);
        ASSERT_EQ(list.nDeviceNum, 1u);
        ASSERT_EQ(ZT_TS_CreateHandle(&h, list.pDeviceInfo[0]), ZT_OK);
        ASSERT_EQ(ZT_TS_OpenDevice(h, 1, 0), ZT_OK);
    }
    void TearDown() override {
        if (h != nullptr)
            ZT_TS_DestroyHandle(h);
        ZT_TS_Finalize();
    }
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
    U3VSim sim;
    void* h = nullptr;
};

}  // namespace

TEST_P(U3VDebugShare, ToolWorksTheCameraWhileTheOwnerGrabsAndSharingEndsWithTheTool) {
    const int64_t nWidth = Feature("Width");
    const int64_t nBytes = Feature("PayloadSize");
    ASSERT_GT(nBytes, 0);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    FrameTaker taker(h, static_cast<uint32_t>(nBytes), kFrameWaitMs);
    EXPECT_FALSE(Exists(runtime.PipeFile(kSerial))) << "shared before any tool came";

    tessaro_test::ChildProcess tool;
    const std::string strOwner = std::string(kModel) + "(" + kSerial + ")";
    ASSERT_TRUE(tool.Exec(kPeer, {"debugtool", kSerial, strOwner, "u3v"}));
    const std::string strReport = tool.WaitReady(60000);
    ASSERT_FALSE(strReport.empty()) << "the tool never reported";
    ASSERT_EQ(strReport.find("error"), std::string::npos) << strReport;
    std::map<std::string, std::string> fields = ParseReport(strReport);
    EXPECT_EQ(fields["serial"], kSerial);
    EXPECT_EQ(fields["width"], std::to_string(nWidth));
    EXPECT_EQ(fields["gain"], "7");
    EXPECT_EQ(Feature("Brightness"), 7) << "the tool's write did not reach the owner's camera";
    // The description comes from the camera's memory; the loaded one is not served.
    EXPECT_EQ(fields["xmlret"], "0x80000001");
    EXPECT_NE(fields["debugxml"], "0");
    EXPECT_EQ(fields["debugdescription"], "1");
    // No event forwarding for this camera.
    EXPECT_EQ(fields["eventon"], "0x80000001");
    EXPECT_EQ(fields["namedoff"], "0x80000001");
    EXPECT_TRUE(Exists(runtime.PipeFile(kSerial)));
    if (GetParam() == ToolLeaves::Killed) {
        tool.Kill(SIGKILL);
        EXPECT_EQ(tool.Wait(), 128 + SIGKILL);
    } else {
        tool.Release();
        EXPECT_EQ(tool.Wait(), 0);
    }
    EXPECT_TRUE(tessaro_test::PollUntil([&] { return !Exists(runtime.PipeFile(kSerial)); }))
        << "the owner kept sharing after the tool left";

    const uint64_t nSeen = taker.Frames();
    EXPECT_TRUE(tessaro_test::PollUntil([&] { return taker.Frames() >= nSeen + 5; }));
    taker.Stop();
    EXPECT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    EXPECT_GT(taker.Frames(), 0u);
    EXPECT_EQ(taker.Gaps(), 0u);
    EXPECT_EQ(taker.LostPackets(), 0u);
    EXPECT_EQ(taker.Failures(), 0u);
    EXPECT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
}

INSTANTIATE_TEST_SUITE_P(HowTheToolLeaves, U3VDebugShare,
                         ::testing::Values(ToolLeaves::Ends, ToolLeaves::Killed),
                         [](const ::testing::TestParamInfo<ToolLeaves>& info) {
                             return info.param == ToolLeaves::Ends ? std::string("Ends")
                                                                   : std::string("Killed");
                         });
