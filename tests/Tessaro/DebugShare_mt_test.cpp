// A camera this process holds and grabs from, shared with a debug tool in another process of
// the same user: the tool finds it in the shared table, reads and writes its registers and
// fetches its description through the owner's pipe while every frame still arrives; when the
// tool goes (ends, or is killed), the owner stops sharing. Each test has its own IPC directory.
#include "GrabEndToEnd.h"
#include "kit/IpcTestKit.h"
#include "kit/PollUntil.h"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <sstream>
#include <thread>

using namespace e2e_test;

namespace {

[[maybe_unused]] ::testing::Environment* const g_pDirs =
    ::testing::AddGlobalTestEnvironment(new ProcessDirs);

const std::string kPeer = std::string(TESSARO_BIN_DIR) + "/ipc_peer";

std::map<std::string, std::string> ParseReport(const std::string& strLine) {
    std::map<std::string, std::string> fields;
    std::istringstream in(strLine);
    std::string strPair;
    while (in >> strPair) {
        const size_t at = strPair.find('=');
        if (at != std::string::npos)
            fields[strPair.substr(0, at)] = strPair.substr(at + 1);
    }
    return fields;
}

bool Exists(const std::string& strPath) {
    struct stat st;
    return lstat(strPath.c_str(), &st) == 0;
}

// Takes frames until stopped; notes every gap in the frame numbers and every lost packet.
class FrameTaker {
  public:
    explicit FrameTaker(void* h) : m_h(h), m_thread([this] { Run(); }) {}
    ~FrameTaker() { Stop(); }
    void Stop() {
        m_bStop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    uint64_t Frames() const { return m_nFrames.load(); }
    uint64_t Gaps() const { return m_nGaps.load(); }
    uint64_t LostPackets() const { return m_nLostPackets.load(); }
    uint32_t Failures() const { return m_nFailures.load(); }

  private:
    void Run() {
        std::vector<uint8_t> data(64 * 48);
        bool bFirst = true;
        uint32_t nLast = 0;
        while (!m_bStop.load()) {
            ZT_TS_FRAME_INFO info{};
            const uint32_t nRet = ZT_TS_GetOneFrameTimeout(
                m_h, data.data(), static_cast<uint32_t>(data.size()), &info, kFrameWaitMs);
            if (nRet != ZT_OK) {
                m_nFailures.fetch_add(1);
                continue;
            }
            if (!bFirst && info.nFrameNum != nLast + 1)
                m_nGaps.fetch_add(1);
            bFirst = false;
            nLast = info.nFrameNum;
            m_nLostPackets.fetch_add(info.nLostPacket);
            m_nFrames.fetch_add(1);
        }
    }

    void* m_h;
    std::atomic<bool> m_bStop{false};
    std::atomic<uint64_t> m_nFrames{0};
    std::atomic<uint64_t> m_nGaps{0};
    std::atomic<uint64_t> m_nLostPackets{0};
    std::atomic<uint32_t> m_nFailures{0};
    std::thread m_thread;
};

enum class ToolLeaves { Ends, Killed };

// The IPC directory is set before the camera opens: the open registers with the debug
// manager, whose check thread looks into the directory from then on.
class DebugShare : public SimCameraTest, public ::testing::WithParamInterface<ToolLeaves> {
  protected:
    void SetUp() override {
        const char* p = getenv("XDG_RUNTIME_DIR");
        m_bHadRuntime = p != nullptr;
        if (p != nullptr)
            m_strSavedRuntime = p;
        ASSERT_EQ(mkdir(m_dir.File("run").c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", m_dir.File("run").c_str(), 1);
        SimCameraTest::SetUp();
    }
    void TearDown() override {
        SimCameraTest::TearDown();
        if (m_bHadRuntime)
            setenv("XDG_RUNTIME_DIR", m_strSavedRuntime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    std::string PipeFile() const { return m_dir.File("run/tessaro/pipe-") + kSerial + ".req"; }
    std::string OwnerName() const {
        return std::string(
                   reinterpret_cast<const char*>(m_stInfo.SpecialInfo.stGigEInfo.chModelName)) +
               "(" + kSerial + ")";
    }

    tessaro_test::TempDir m_dir;

  private:
    std::string m_strSavedRuntime;
    bool m_bHadRuntime = false;
};

}  // namespace

TEST_P(DebugShare, ToolWorksTheCameraWhileTheOwnerGrabsAndSharingEndsWithTheTool) {
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    FrameTaker taker(h);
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
