// A Camera Link camera this process holds, shared with a debug tool in another process of the
// same user: the tool finds it in the shared table, reads and writes its registers and reads
// the description from the camera's memory through the owner's pipe; when the tool goes
// (ends, or is killed), the owner stops sharing, and the camera stays open and working. The
// same camera opened in debug mode 1.
#include <signal.h>

#include <map>
#include <string>

#include "CamLCamera.h"
#include "DebugShareKit.h"
#include "kit/IpcTestKit.h"
#include "kit/PollUntil.h"
#include "kit/ScopedEnv.h"
#include "kit/TempDir.h"

using namespace tessaro_test;
using namespace debug_share_test;

namespace {

enum class ToolLeaves { Ends, Killed };

// The runtime directory before the library starts (the base fixture's SetUp).
class CamLDebugCamera : public CamLCameraTest {
  protected:
    void TearDown() override {
        ZT_TS_SetDebugToolMode(ZT_DEBUG_TOOL_OFF);
        CamLCameraTest::TearDown();
    }
    int64_t Feature(const char* pName) {
        ZT_TS_INT_VALUE_EX stValue;
        std::memset(&stValue, 0, sizeof(stValue));
        EXPECT_EQ(ZT_TS_GetIntValueEx(hDevice, pName, &stValue), ZT_OK) << pName;
        return stValue.nValue;
    }

    TempDir cacheDir;
    ScopedEnv cacheRoot{"ALLUSERSPROFILE", cacheDir.Path().c_str()};
    ScopedRuntimeDir runtime;
};

class CamLDebugShare : public CamLDebugCamera, public ::testing::WithParamInterface<ToolLeaves> {};

}  // namespace

TEST_F(CamLDebugCamera, DebugModeDescribesTheCameraFromItsMemoryAndNeverTearsDownAnOpenOne) {
    // The handle before the debug mode: in it every Camera Link record gets a debug device.
    ASSERT_NO_FATAL_FAILURE(Create());
    ExpectDebugModeOpens(hDevice);
}

TEST_P(CamLDebugShare, ToolWorksTheCameraAndSharingEndsWithTheTool) {
    ASSERT_NO_FATAL_FAILURE(CreateAndOpen());
    const ZT_CAML_DEVICE_INFO& caml = Record()->SpecialInfo.stCamLInfo;
    const std::string strSerial(caml.chSerialNumber,
                                strnlen(caml.chSerialNumber, sizeof(caml.chSerialNumber)));
    const std::string strModel(caml.chModelName,
                               strnlen(caml.chModelName, sizeof(caml.chModelName)));
    const int64_t nWidth = Feature("Width");
    EXPECT_FALSE(Exists(runtime.PipeFile(strSerial))) << "shared before any tool came";

    ChildProcess tool;
    ASSERT_TRUE(
        tool.Exec(kPeer, {"debugtool", strSerial, strModel + "(" + strSerial + ")", "caml"}));
    const std::string strReport = tool.WaitReady(60000);
    ASSERT_FALSE(strReport.empty()) << "the tool never reported";
    ASSERT_EQ(strReport.find("error"), std::string::npos) << strReport;
    std::map<std::string, std::string> fields = ParseReport(strReport);
    ZT_TS_STRING_VALUE stSerial;
    std::memset(&stSerial, 0, sizeof(stSerial));
    ASSERT_EQ(ZT_TS_GetStringValue(hDevice, "DeviceSerialNumber", &stSerial), ZT_OK);
    ExpectRegistersAndMemoryDescription(
        fields,
        std::string(stSerial.strValue, strnlen(stSerial.strValue, sizeof(stSerial.strValue))),
        nWidth);
    EXPECT_EQ(Feature("Brightness"), 7) << "the tool's write did not reach the owner's camera";
    EXPECT_TRUE(Exists(runtime.PipeFile(strSerial)));
    if (GetParam() == ToolLeaves::Killed) {
        tool.Kill(SIGKILL);
        EXPECT_EQ(tool.Wait(), 128 + SIGKILL);
    } else {
        tool.Release();
        EXPECT_EQ(tool.Wait(), 0);
    }
    EXPECT_TRUE(PollUntil([&] { return !Exists(runtime.PipeFile(strSerial)); }))
        << "the owner kept sharing after the tool left";
    EXPECT_EQ(Feature("Width"), nWidth) << "the owner's camera stopped working";
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
}

INSTANTIATE_TEST_SUITE_P(HowTheToolLeaves, CamLDebugShare,
                         ::testing::Values(ToolLeaves::Ends, ToolLeaves::Killed),
                         [](const ::testing::TestParamInfo<ToolLeaves>& info) {
                             return info.param == ToolLeaves::Ends ? std::string("Ends")
                                                                   : std::string("Killed");
                         });
