// A camera this process holds and grabs from, shared with a debug tool in another process of
// the same user: the tool finds it in the shared table, reads and writes its registers and
// fetches its description through the owner's pipe while every frame still arrives; when the
// tool goes (ends, or is killed), the owner stops sharing. Each test has its own IPC directory.
#include "DebugShareKit.h"
#include "GrabEndToEnd.h"
#include "kit/IpcTestKit.h"
#include "kit/PollUntil.h"

#include <signal.h>

#include <map>

using namespace e2e_test;
using namespace debug_share_test;

namespace {

[[maybe_unused]] ::testing::Environment* const g_pDirs =
    ::testing::AddGlobalTestEnvironment(new ProcessDirs);

enum class ToolLeaves { Ends, Killed };

class DebugShare : public SimCameraTest, public ::testing::WithParamInterface<ToolLeaves> {
  protected:
    std::string PipeFile() const { return m_runtime.PipeFile(kSerial); }
    std::string OwnerName() const {
        return std::string(
                   reinterpret_cast<const char*>(m_stInfo.SpecialInfo.stGigEInfo.chModelName)) +
               "(" + kSerial + ")";
    }

    // Before the camera opens in SetUp.
    ScopedRuntimeDir m_runtime;
};

}  // namespace

TEST_P(DebugShare, ToolWorksTheCameraWhileTheOwnerGrabsAndSharingEndsWithTheTool) {
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    FrameTaker taker(h, 64 * 48, kFrameWaitMs);
    // No tool yet: nothing is shared.
    EXPECT_FALSE(Exists(PipeFile()));

    tessaro_test::ChildProcess tool;
    ASSERT_TRUE(tool.Exec(kPeer, {"debugtool", kSerial, OwnerName()}));
    const std::string strReport = tool.WaitReady(60000);
    ASSERT_FALSE(strReport.empty()) << "the tool never reported";
    ASSERT_EQ(strReport.find("error"), std::string::npos) << strReport;
    std::map<std::string, std::string> fields = ParseReport(strReport);
    EXPECT_EQ(fields["serial"], kSerial);
    EXPECT_EQ(fields["width"], "64");
    EXPECT_EQ(fields["gain"], "7") << "the write did not reach the camera";
    EXPECT_EQ(fields["xmlret"], "0");
    EXPECT_EQ(fields["description"], "1");
    EXPECT_NE(fields["xml"], "0");
    EXPECT_EQ(fields["debugxml"], fields["xml"]);
    // The requests reach the camera's event object: the simulated camera has no event
    // selector, so forwarding is refused either way.
    EXPECT_EQ(fields["eventon"], "0x80000001");
    EXPECT_EQ(fields["eventoff"], "0x80000001");
    EXPECT_EQ(fields["namedoff"], "0x80000001");
    EXPECT_TRUE(Exists(PipeFile()));
    if (GetParam() == ToolLeaves::Killed) {
        tool.Kill(SIGKILL);
        EXPECT_EQ(tool.Wait(), 128 + SIGKILL);
    } else {
        tool.Release();
        EXPECT_EQ(tool.Wait(), 0);
    }
    EXPECT_TRUE(tessaro_test::PollUntil([&] { return !Exists(PipeFile()); }))
        << "the owner kept sharing after the tool left";

    // A few more frames after the sharing ended, then every frame is accounted for.
    const uint64_t nSeen = taker.Frames();
    EXPECT_TRUE(tessaro_test::PollUntil([&] { return taker.Frames() >= nSeen + 5; }));
    taker.Stop();
    EXPECT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    EXPECT_EQ(taker.Gaps(), 0u);
    EXPECT_EQ(taker.LostPackets(), 0u);
    EXPECT_EQ(taker.Failures(), 0u);
}

INSTANTIATE_TEST_SUITE_P(HowTheToolLeaves, DebugShare,
                         ::testing::Values(ToolLeaves::Ends, ToolLeaves::Killed),
                         [](const ::testing::TestParamInfo<ToolLeaves>& info) {
                             return info.param == ToolLeaves::Ends ? std::string("Ends")
                                                                   : std::string("Killed");
                         });
