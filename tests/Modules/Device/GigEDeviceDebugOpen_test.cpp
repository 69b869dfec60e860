// The GigE device's open in debug mode 1 over the fake camera, which keeps no debug URL: the
// open fails and leaves nothing connected, and a refused debug open leaves an open camera open.
#include "GigEDeviceCamera.h"
#include "Modules/System/MulProcessDebugManager.h"
#include "Modules/System/SystemManager.h"

#include <memory>

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

class GigEDeviceDebugOpen : public GigECameraTest {
  protected:
    void TearDown() override {
        GetSdkContext()->SetDebugToolMode(0);
        GigECameraTest::TearDown();
    }
};

TEST_F(GigEDeviceDebugOpen, NoDebugUrlFailsTheOpenAndLeavesNoHandle) {
    ASSERT_EQ(GetSdkContext()->SetDebugToolMode(1), ZT_OK);
    CGigEDevice device;
    ASSERT_EQ(device.Init(&m_record), ZT_OK);
    EXPECT_NE(device.OpenDevice(kExclusive, 0), ZT_OK);
    EXPECT_EQ(device.GetDevHandle(), nullptr);
    EXPECT_FALSE(device.IsDeviceConnected());
    EXPECT_EQ(device.CloseDevice(), ZT_E_BAD_STATE);
    // Not held: a normal open takes it.
    ASSERT_EQ(GetSdkContext()->SetDebugToolMode(0), ZT_OK);
    EXPECT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK);
    EXPECT_EQ(device.CloseDevice(), ZT_OK);
}

TEST_F(GigEDeviceDebugOpen, ARefusedDebugOpenLeavesTheOpenCameraWorking) {
    CGigEDevice device;
    ASSERT_EQ(device.Init(&m_record), ZT_OK);
    ASSERT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK);
    ASSERT_EQ(GetSdkContext()->SetDebugToolMode(1), ZT_OK);
    EXPECT_EQ(device.OpenDevice(kExclusive, 0), ZT_E_BAD_STATE);
    EXPECT_TRUE(device.IsDeviceConnected());
    ZT_TS_INT_VALUE_EX width{};
    ASSERT_EQ(device.GetGenICam()->GetIntValueEx("Width", &width), ZT_OK);
    EXPECT_EQ(width.nValue, static_cast<int64_t>(m_camera.Reg(kWidthRegister)));
    // The debug manager lists the open device and, with this process a debug tool, shares it:
    // closed before it goes, so that nothing the manager holds points at it afterwards.
    EXPECT_EQ(device.CloseDevice(), ZT_OK);
}

// An open device destroyed without its close (not through a handle) leaves the debug
// manager's list: its check thread would otherwise start the transfer of freed memory.
TEST_F(GigEDeviceDebugOpen, AnOpenDeviceDestroyedLeavesTheDebugManager) {
    auto pDevice = std::make_unique<CGigEDevice>();
    ASSERT_EQ(pDevice->Init(&m_record), ZT_OK);
    ASSERT_EQ(pDevice->OpenDevice(kExclusive, 0), ZT_OK);
    const CZtDevice* pListed = pDevice.get();
    ASSERT_TRUE(CMulProcessDebugManager::GetInstance()->IsControlled(pListed));
    pDevice.reset();
    EXPECT_FALSE(CMulProcessDebugManager::GetInstance()->IsControlled(pListed));
}

}  // namespace
