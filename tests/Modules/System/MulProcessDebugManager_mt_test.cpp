#include "Modules/System/MulProcessDebugManager.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Modules/Pipe/PipeClient.h"
#include "Modules/Pipe/PipeServer.h"
#include "kit/IpcTestKit.h"
#include "kit/PollUntil.h"
#include "kit/RamPipeHandler.h"

using namespace nsTessaro;
using tessaro_test::ChildProcess;
using tessaro_test::PollUntil;

namespace {

const std::string kPeer = std::string(TESSARO_BIN_DIR) + "/ipc_peer";

// A shared device as the manager sees it: a real pipe server over memory registers. A start
// after the device was closed is counted as a fault.
class FakeSharedDevice : public IDebugTransfer {
  public:
    explicit FakeSharedDevice(std::string strSerial) : m_strSerial(std::move(strSerial)) {}
    uint32_t StartTransDebug() override {
        if (m_bClosed.load())
            ++m_nStartsAfterClose;
        uint32_t nRet = m_server.StartTrans("Fake(" + m_strSerial + ")");
        if (nRet == ZT_OK)
            ++m_nStarts;
        return nRet;
    }
    uint32_t StopTransDebug() override {
        if (!m_server.IsRunning())
            return ZT_E_BAD_STATE;
        m_server.StopTrans();
        ++m_nStops;
        return ZT_OK;
    }
    CZtDevice* Device() { return reinterpret_cast<CZtDevice*>(this); }
    // As the close skeleton does it: unregister, then stop.
    void Close(uint32_t nType = 1) {
        CMulProcessDebugManager::GetInstance()->UnRegisterCtrlInfo(nType, m_strSerial.c_str(),
                                                                   Device());
        m_bClosed.store(true);
        StopTransDebug();
    }
    void Open(uint32_t nType = 1) {
        m_bClosed.store(false);
        CMulProcessDebugManager::GetInstance()->RegisterCtrlInfo(nType, m_strSerial.c_str(),
                                                                 Device(), this);
    }

    std::string m_strSerial;
    tessaro_test::RamPipeHandler m_handler;
    CPipeServer m_server{&m_handler};
    std::atomic<int> m_nStarts{0};
    std::atomic<int> m_nStops{0};
    std::atomic<int> m_nStartsAfterClose{0};
    std::atomic<bool> m_bClosed{false};
};

class DebugManager : public tessaro_test::IpcDirTest {
  protected:
    void TearDown() override {
        CMulProcessDebugManager::GetInstance()->DeInitDebugSDK();
        tessaro_test::IpcDirTest::TearDown();
    }
    void StartTool(ChildProcess& tool) {
        ASSERT_TRUE(tool.Exec(kPeer, {"tool", kDebugShareName}));
        ASSERT_EQ(tool.WaitReady(), "ready");
    }
    // Whether another process finds the camera published by a live owner.
    std::string Claim(const std::string& strSerial) {
        ChildProcess claim;
        if (!claim.Exec(kPeer, {"claim", kDebugShareName, strSerial}))
            return "exec failed";
        std::string line = claim.WaitReady();
        claim.Release();
        claim.Wait();
        return line;
    }
};

}  // namespace

// The owner's whole path: a device opened before any debug tool is only listed; a tool's
// arrival publishes it and starts its pipe, through which the tool's side reads it; a tool
// killed with SIGKILL is found dead and the transfer stopped.
TEST_F(DebugManager, ToolArrivalStartsTransferAndItsDeathStopsIt) {
    FakeSharedDevice device("SN-A");
    device.Open();
    EXPECT_TRUE(CMulProcessDebugManager::GetInstance()->IsControlled(device.Device()));
    EXPECT_EQ(device.m_nStarts.load(), 0);
    EXPECT_EQ(Claim("SN-A"), "claimed 0") << "not published without a debug tool";

    ChildProcess tool;
    StartTool(tool);
    ASSERT_TRUE(PollUntil([&] { return device.m_nStarts.load() == 1; }));
    EXPECT_TRUE(CMulProcessDebugManager::GetInstance()->IsTransferStarted());
    EXPECT_EQ(Claim("SN-A"), "claimed 1");
    device.m_handler.PipeWriteMemory("\x5A", 0x40, 1);
    CPipeClient client;
    ASSERT_EQ(client.Init("Fake(SN-A)"), 0u);
    ASSERT_EQ(client.PIPE_Open(), 0u);
    uint8_t b = 0;
    EXPECT_EQ(client.PIPE_ReadMem(&b, 0x40, 1), 0u);
    EXPECT_EQ(b, 0x5A);
    client.PIPE_Close();

    tool.Kill(SIGKILL);
    tool.Wait();
    ASSERT_TRUE(PollUntil([&] { return device.m_nStops.load() == 1; }));
    EXPECT_FALSE(CMulProcessDebugManager::GetInstance()->IsTransferStarted());
    EXPECT_EQ(device.m_nStarts.load(), 1);
    device.Close();
}

// While transfers run, a new device starts at once; a device without a transfer or without
// a serial number is refused with a status; a closed device's record is withdrawn and it
// is never started again.
TEST_F(DebugManager, RegistrationsWhileStartedAndCloseOrder) {
    FakeSharedDevice first("SN-B1");
    first.Open();
    ChildProcess tool;
    StartTool(tool);
    ASSERT_TRUE(
        PollUntil([] { return CMulProcessDebugManager::GetInstance()->IsTransferStarted(); }));

    FakeSharedDevice second("SN-B2");
    EXPECT_EQ(CMulProcessDebugManager::GetInstance()->RegisterCtrlInfo(1, "SN-B2", second.Device(),
                                                                       &second),
              0u);
    EXPECT_EQ(second.m_nStarts.load(), 1) << "started by the registration itself";
    int nOther = 0;
    CZtDevice* pOther = reinterpret_cast<CZtDevice*>(&nOther);
    EXPECT_EQ(CMulProcessDebugManager::GetInstance()->RegisterCtrlInfo(1, "SN-B3", pOther),
              ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(CMulProcessDebugManager::GetInstance()->UnRegisterCtrlInfo(1, "SN-B3", pOther), 0u);
    EXPECT_EQ(CMulProcessDebugManager::GetInstance()->RegisterCtrlInfo(1, "", pOther),
              ZT_E_INVALID_PARAM);
    EXPECT_FALSE(CMulProcessDebugManager::GetInstance()->IsControlled(pOther));

    // A second device with the same serial number cannot take the first one's pipe.
    FakeSharedDevice twin("SN-B1");
    EXPECT_EQ(
        CMulProcessDebugManager::GetInstance()->RegisterCtrlInfo(1, "SN-B1", twin.Device(), &twin),
        ZT_E_NO_RESOURCE);
    twin.Close();

    first.Close();
    EXPECT_EQ(Claim("SN-B1"), "claimed 0") << "the closed device's record is gone";
    EXPECT_EQ(Claim("SN-B2"), "claimed 1");
    tool.Release();
    tool.Wait();
    ASSERT_TRUE(PollUntil([&] { return second.m_nStops.load() == 1; }));
    EXPECT_EQ(first.m_nStarts.load(), 1);
    EXPECT_EQ(first.m_nStartsAfterClose.load(), 0);
    second.Close();
}

// Devices opened and closed on several threads while the check thread starts and stops the
// transfers: no closed device is started again, and the shut-down joins the check thread.
TEST_F(DebugManager, OpenCloseRacesTheCheckThread) {
    ChildProcess tool;
    StartTool(tool);
    constexpr int kThreads = 4;
    std::vector<std::unique_ptr<FakeSharedDevice>> devices;
    for (int i = 0; i < kThreads; ++i)
        devices.push_back(std::make_unique<FakeSharedDevice>("SN-R" + std::to_string(i)));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < 20; ++n) {
                devices[i]->Open();
                std::this_thread::sleep_for(std::chrono::milliseconds(5 * (i + 1)));
                devices[i]->Close();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (auto& d : devices) {
        EXPECT_EQ(d->m_nStartsAfterClose.load(), 0) << d->m_strSerial;
        EXPECT_FALSE(d->m_server.IsRunning()) << d->m_strSerial;
        EXPECT_EQ(d->m_nStarts.load(), d->m_nStops.load()) << d->m_strSerial;
    }
    EXPECT_EQ(CMulProcessDebugManager::GetInstance()->DeInitDebugSDK(), 0u);
    // A later registration runs a new check thread.
    FakeSharedDevice late("SN-L");
    late.Open();
    ASSERT_TRUE(PollUntil([&] { return late.m_nStarts.load() == 1; }));
    late.Close();
}
