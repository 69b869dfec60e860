// Discovery, register and memory access, privilege and heartbeat against aravis's fake camera.
#include "FakeCamera.h"

#include "proto/Bootstrap.h"
#include "proto/Discovery.h"
#include "proto/GevDevice.h"
#include "proto/GvcpClient.h"

#include <cstring>
#include <string>
#include <vector>

using namespace gevproto;
using gige_test::FakeCamera;
using gige_test::kLoopback;

// The discovery, GvcpClient and GevDevice code talks to a fake camera over real loopback sockets.
// Each test creates its camera first and checks that it runs, because the camera holds the control
// port, and a lock other test processes wait for, until the test ends. Most tests then open a
// GevDevice with control access and use its Control() client for registers and memory. Some
// results are compared with cam.Reg(), which reads the camera's registers without the network.
TEST(GvcpFakeCamera, DiscoverAllFindsLoopbackCamera) {
    FakeCamera cam("DISC01");
    ASSERT_TRUE(cam.Running());
    DiscoveryOptions opt;
    opt.timeoutMs = 500;
    opt.interfaces = {kLoopback};  // the tests stay on the loopback interface
    std::vector<DeviceInfo> found;
    ASSERT_EQ(DiscoverAll(opt, &found), kOk);
    const DeviceInfo* mine = nullptr;
    // The camera is picked by its serial number because other devices may answer too. The pointer
    // refers into the vector, which must not change while it is in use.
    for (const DeviceInfo& d : found)
        if (std::string(d.serialNumber) == "DISC01")
            mine = &d;
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->ip, kLoopback);
    EXPECT_EQ(mine->interfaceIp, kLoopback);
    EXPECT_EQ(mine->controlPort, 3956);
    EXPECT_STREQ(mine->manufacturer, "Aravis");
    EXPECT_GT(std::strlen(mine->model), 0u);
}

TEST(GvcpFakeCamera, DiscoverOneByAddress) {
    FakeCamera cam("DISC02");
    ASSERT_TRUE(cam.Running());
    DiscoveryOptions opt;
    opt.timeoutMs = 500;
    DeviceInfo d;
    ASSERT_EQ(DiscoverOne(kLoopback, opt, &d), kOk);
    EXPECT_STREQ(d.serialNumber, "DISC02");
    // Nobody on this address: a time-out, not a made-up device.
    EXPECT_EQ(DiscoverOne(0x7F0000FE, opt, &d), kErrTimeout);
    // Address 0 is rejected as an argument, which is a different error from an address where
    // nobody answers.
    EXPECT_EQ(DiscoverOne(0, opt, &d), kErrInvalidParam);
}

TEST(GvcpFakeCamera, RegisterAndMemoryAccess) {
    FakeCamera cam;
    ASSERT_TRUE(cam.Running());
    GevDevice dev;
    ASSERT_EQ(dev.Open({kLoopback, 3956, 0}, Access::Control, 0), kOk);
    GvcpClient& c = dev.Control();
    EXPECT_EQ(c.Local().ip, kLoopback);  // bound to the interface toward the device

    uint32_t v = 0;
    ASSERT_EQ(c.ReadReg(0x1f0, &v), kOk);  // the fake camera's test register
    EXPECT_EQ(v, 0x12345678u);
    ASSERT_EQ(c.WriteReg(0x1f0, 0xCAFEF00D), kOk);
    // Reading past the client shows that the value reached the camera and was not just
    // acknowledged.
    EXPECT_EQ(cam.Reg(0x1f0), 0xCAFEF00Du);

    uint32_t addrs[3] = {0x100, 0x104, 0x1f0};
    uint32_t vals[3] = {};
    // The addresses need not be adjacent, and values come back in the order asked. The third one
    // relies on the write to 0x1f0 above.
    ASSERT_EQ(c.ReadRegs(addrs, vals, 3), kOk);
    EXPECT_EQ(vals[0], cam.Reg(0x100));
    EXPECT_EQ(vals[2], 0xCAFEF00Du);

    // Memory: the description URL, and a write/read spanning several requests and
    // unaligned edges.
    std::string url;
    ASSERT_EQ(dev.ReadFirstUrl(&url), kOk);
    EXPECT_EQ(url.rfind("Local:", 0), 0u) << url;

    std::vector<uint8_t> pattern(1500);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t(i * 7 + 3);
    // The block runs from 0x3001 up to 0x35DD, so neither end is on a 4-byte boundary. The pattern
    // repeats only after 256 bytes, so a piece put at a slightly wrong offset would show.
    ASSERT_EQ(c.WriteMem(0x3001, pattern.data(), pattern.size()), kOk);
    std::vector<uint8_t> back(pattern.size());
    ASSERT_EQ(c.ReadMem(0x3001, back.data(), back.size()), kOk);
    EXPECT_EQ(back, pattern);
    uint8_t edge[2] = {};
    ASSERT_EQ(c.ReadMem(0x3000, edge, 2), kOk);
    // The read starts one byte early, so its second byte is the one at 0x3001. This catches a
    // write and read that are both shifted by the same amount, which the comparison above cannot
    // see.
    EXPECT_EQ(edge[1], pattern[0]);

    DeviceInfo info;
    ASSERT_EQ(dev.ReadDeviceInfo(&info), kOk);
    EXPECT_STREQ(info.serialNumber, "GEV0001");
    uint32_t channels = 0;
    ASSERT_EQ(dev.GetStreamChannelCount(&channels), kOk);
    EXPECT_GE(channels, 1u);

    // Bad arguments are refused before anything goes on the wire.
    EXPECT_EQ(c.ReadReg(0x1f1, &v), kErrInvalidParam);
    // The range would end at 0x100000006, beyond 32-bit addresses; a 32-bit sum would wrap to 6
    // and look valid.
    EXPECT_EQ(c.ReadMem(0xFFFFFFFEull, back.data(), 8), kErrInvalidParam);
    EXPECT_EQ(c.ReadMem(0, nullptr, 4), kErrInvalidParam);
    dev.Close();
}

TEST(GvcpFakeCamera, PrivilegeIsExclusiveUntilReleased) {
    FakeCamera cam;
    ASSERT_TRUE(cam.Running());
    GevDevice first;
    ASSERT_EQ(first.Open({kLoopback, 3956, 0}, Access::Control, 0), kOk);
    bool accessible = true;
    // The call succeeds even when the answer is no, so the result code and the flag are checked
    // separately. The flag starts as true to prove that the call writes it.
    ASSERT_EQ(IsDeviceAccessible({kLoopback, 3956, 0}, Access::Control, &accessible), kOk);
    EXPECT_FALSE(accessible);
    ASSERT_EQ(IsDeviceAccessible({kLoopback, 3956, 0}, Access::Monitor, &accessible), kOk);
    EXPECT_TRUE(accessible);

    GevDevice second;
    EXPECT_NE(second.Open({kLoopback, 3956, 0}, Access::Control, 0), kOk);
    EXPECT_FALSE(second.IsOpen());
    // Closing gives up control at once: the check that follows does not wait for a heartbeat to
    // run out. The second device, whose Open failed before, can then be opened with the same
    // object.
    first.Close();
    ASSERT_EQ(IsDeviceAccessible({kLoopback, 3956, 0}, Access::Control, &accessible), kOk);
    EXPECT_TRUE(accessible);
    EXPECT_EQ(second.Open({kLoopback, 3956, 0}, Access::Control, 0), kOk);
}

TEST(GvcpFakeCamera, PacketSizeProbeAndIpConfiguration) {
    FakeCamera cam;
    ASSERT_TRUE(cam.Running());
    GevDevice dev;
    ASSERT_EQ(dev.Open({kLoopback, 3956, 0}, Access::Control, 0), kOk);
    // This camera fires no test packets: the probe says so after a few tries.
    uint32_t best = 0;
    EXPECT_EQ(dev.ProbePacketSize(0, kLoopback, 9000, 100, 1000, &best, 50), kErrTimeout);
    EXPECT_EQ(dev.ProbePacketSize(0, kLoopback, 100, 10, 50, &best), kErrInvalidParam);

    ASSERT_EQ(dev.SetPersistentIp(0xC0A80164, 0xFFFFFF00, 0xC0A80101), kOk);
    uint32_t ip = 0;
    // Storing the persistent address leaves the current connection alone, so the same client can
    // read it back over loopback.
    ASSERT_EQ(dev.Control().ReadReg(reg::kPersistentIp, &ip), kOk);
    EXPECT_EQ(ip, 0xC0A80164u);
    ASSERT_EQ(dev.SetIpConfiguration(reg::kIpCfgPersistent), kOk);
    uint32_t cfg = 0;
    ASSERT_EQ(dev.Control().ReadReg(reg::kIpConfigCurrent, &cfg), kOk);
    // Only the persistent mode was requested, yet the LLA bit must be set as well. The mask keeps
    // the three low mode bits, and 0x8 in the next call lies outside them and is refused.
    EXPECT_EQ(cfg & 7u, reg::kIpCfgPersistent | reg::kIpCfgLla);
    EXPECT_EQ(dev.SetIpConfiguration(0x8), kErrInvalidParam);
}
