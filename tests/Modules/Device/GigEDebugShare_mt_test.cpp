// A GigE device this process holds, shared with a debug tool: the tool's requests reach the
// camera through the device's pipe and come back as the device itself sees the camera; a close
// while the tool keeps asking ends the sharing at once, without waiting for the tool.
#include "GigEDeviceCamera.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Modules/Pipe/PipeClient.h"
#include "Modules/System/MulProcessDebugManager.h"
#include "kit/PollUntil.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

bool Exists(const std::string& strPath) {
    struct stat st;
    return lstat(strPath.c_str(), &st) == 0;
}

// This process is the debug tool too: the owner's check thread finds a live tool in the
// table of the test's own IPC directory and shares the open device.
class GigEDebugShare : public GigECameraTest {
  protected:
    void SetUp() override {
        const char* p = getenv("XDG_RUNTIME_DIR");
        m_bHadRuntime = p != nullptr;
        if (p != nullptr)
            m_strSavedRuntime = p;
        ASSERT_EQ(mkdir(m_dir.File("run").c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", m_dir.File("run").c_str(), 1);
        GigECameraTest::SetUp();
    }
    void TearDown() override {
        CMulProcessDebugManager::GetInstance()->DeInitDebugTool();
        CMulProcessDebugManager::GetInstance()->DeInitDebugSDK();
        if (m_bHadRuntime)
            setenv("XDG_RUNTIME_DIR", m_strSavedRuntime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    std::string PipeFile() const { return m_dir.File("run/tessaro/pipe-") + kSerial + ".req"; }
    // Connects once the owner shares the device.
    static bool Connect(CPipeClient& client, const std::string& strOwner) {
        return client.Init(strOwner) == ZT_OK &&
               PollUntil([&] { return client.PIPE_Open() == ZT_OK; });
    }

    TempDir m_dir;

  private:
    std::string m_strSavedRuntime;
    bool m_bHadRuntime = false;
};

TEST_F(GigEDebugShare, RequestsReachTheCameraAsTheDeviceSeesIt) {
    CGigEDevice device;
    ASSERT_EQ(device.Init(&m_record), ZT_OK);
    ASSERT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK);
    EXPECT_FALSE(Exists(PipeFile())) << "shared before any debug tool came";
    ASSERT_EQ(CMulProcessDebugManager::GetInstance()->InitDebugTool(), ZT_OK);
    CPipeClient client;
    ASSERT_TRUE(Connect(client, device.GetDevID()));

    // Reads: the bytes the device's own port reads at the same place.
    const struct {
        const char* pWhat;
        uint32_t nAddress;
        uint32_t nLength;
    } reads[] = {
        {"width register", kWidthRegister, 4},
        {"stream channel count", kStreamChannelsRegister, 4},
        {"description location", static_cast<uint32_t>(kUrlAddress), kUrlSize},
        {"nothing", kWidthRegister, 0},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.pWhat);
        std::vector<uint8_t> viaPipe(r.nLength + 1, 0xAA);
        std::vector<uint8_t> direct(r.nLength + 1, 0xAA);
        ASSERT_EQ(client.PIPE_ReadMem(viaPipe.data(), r.nAddress, r.nLength), ZT_OK);
        ASSERT_EQ(device.GetPort()->ReadMem(direct.data(), r.nAddress, r.nLength), ZT_OK);
        EXPECT_EQ(viaPipe, direct) << "and the byte after the length stays untouched";
    }

    // A write lands in the camera; the device reads it back.
    uint8_t saved[4] = {};
    ASSERT_EQ(device.GetPort()->ReadMem(saved, kWidthRegister, 4), ZT_OK);
    const uint8_t written[4] = {0, 0, 1, 0};
    ASSERT_EQ(client.PIPE_WriteMem(written, kWidthRegister, 4), ZT_OK);
    uint8_t back[4] = {};
    ASSERT_EQ(device.GetPort()->ReadMem(back, kWidthRegister, 4), ZT_OK);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(written, written + 4));
    ASSERT_EQ(client.PIPE_WriteMem(saved, kWidthRegister, 4), ZT_OK);

    // The description the device holds, in both modes of the tool.
    std::vector<uint8_t> own(0x300000);
    uint32_t nOwn = 0;
    ASSERT_EQ(device.GetGenICamXML(own.data(), static_cast<uint32_t>(own.size()), &nOwn, false),
              ZT_OK);
    for (uint32_t nMode : {1u, 2u}) {
        SCOPED_TRACE(nMode);
        std::vector<uint8_t> xml(0x300000);
        uint32_t nXml = 0;
        ASSERT_EQ(
            client.PIPE_GetGenICamXML(xml.data(), static_cast<uint32_t>(xml.size()), &nXml, nMode),
            ZT_OK);
        ASSERT_EQ(nXml, nOwn);
        EXPECT_EQ(0, std::memcmp(xml.data(), own.data(), nOwn));
    }

    // Event forwarding reaches the camera's event object; this camera has no event selector,
    // so it is refused either way (events of a camera that sends them: the event tests).
    const struct {
        const char* pName;  // null: all events
        bool bOn;
        uint32_t nStatus;
    } events[] = {
        {nullptr, true, ZT_E_NOT_SUPPORTED},
        {"ExposureEnd", true, ZT_E_NOT_SUPPORTED},
        {nullptr, false, ZT_E_NOT_SUPPORTED},
        {"ExposureEnd", false, ZT_E_NOT_SUPPORTED},
    };
    for (const auto& e : events) {
        SCOPED_TRACE(::testing::Message() << (e.pName ? e.pName : "all") << " " << e.bOn);
        EXPECT_EQ(e.pName ? client.PIPE_RegisterEventCallback(e.pName, e.bOn)
                          : client.PIPE_RegisterAllEventCallback(e.bOn),
                  e.nStatus);
    }
    client.PIPE_Close();
    EXPECT_EQ(device.CloseDevice(), ZT_OK);
    EXPECT_FALSE(Exists(PipeFile())) << "the close ends the sharing";
}

// The close stops the pipe's thread while it serves a tool that keeps asking: the close
// returns, the tool's next requests fail, and no request reaches a closed port.
TEST_F(GigEDebugShare, CloseWhileTheToolKeepsAsking) {
    CGigEDevice device;
    ASSERT_EQ(device.Init(&m_record), ZT_OK);
    ASSERT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK);
    ASSERT_EQ(CMulProcessDebugManager::GetInstance()->InitDebugTool(), ZT_OK);
    CPipeClient client;
    ASSERT_TRUE(Connect(client, device.GetDevID()));
    client.SetTimeout(500);

    std::atomic<uint32_t> nAnswered{0};
    std::atomic<uint32_t> nLastStatus{ZT_OK};
    std::atomic<bool> bStop{false};
    std::thread tool([&] {
        while (!bStop.load()) {
            uint8_t word[4];
            const uint32_t nRet = client.PIPE_ReadMem(word, kWidthRegister, 4);
            nLastStatus.store(nRet);
            if (nRet != ZT_OK)
                break;
            nAnswered.fetch_add(1);
        }
    });
    EXPECT_TRUE(PollUntil([&] { return nAnswered.load() >= 20; }));
    EXPECT_EQ(device.CloseDevice(), ZT_OK);
    EXPECT_FALSE(Exists(PipeFile()));
    EXPECT_TRUE(PollUntil([&] { return nLastStatus.load() != ZT_OK; }))
        << "the tool still gets answers from a closed device";
    bStop.store(true);
    tool.join();
}

}  // namespace
