// Who may open the camera, through the exports over aravis's fake camera: the accessibility
// test of a record, the debug-device choice of handle creation that asks the same test, and a
// second open of an open camera, which is refused without touching it.
#include "GigEDeviceCamera.h"

#include <vector>

#include "Modules/Device/DebugDevice.h"
#include "Modules/System/MulProcessDebugManager.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtDeviceApi.h"
#include "Tessaro/ZtGlobalApi.h"
#include "Tessaro/ZtNodeApi.h"
#include "kit/HandleClass.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

class GigEDeviceAccess : public GigECameraTest {
  protected:
    void TearDown() override {
        GetSdkContext()->SetDebugToolMode(0);
        for (void* h : m_handles)
            ZT_TS_DestroyHandle(h);
        EXPECT_EQ(ZT_TS_Finalize(), ZT_OK);
        CMulProcessDebugManager::GetInstance()->DeInitDebugSDK();
    }
    void* Create() {
        void* h = nullptr;
        EXPECT_EQ(ZT_TS_CreateHandle(&h, &m_record), ZT_OK);
        if (h != nullptr)
            m_handles.push_back(h);
        return h;
    }
    bool Accessible(uint32_t nMode) { return ZT_TS_IsDeviceAccessible(&m_record, nMode); }
    // The camera answers through the handle's node map, and with its own register's value.
    void ExpectWorking(void* h) {
        EXPECT_TRUE(ZT_TS_IsDeviceConnected(h));
        ZT_TS_INT_VALUE_EX width{};
        ASSERT_EQ(ZT_TS_GetIntValueEx(h, "Width", &width), ZT_OK);
        EXPECT_EQ(width.nValue, static_cast<int64_t>(m_camera.Reg(kWidthRegister)));
    }

    std::vector<void*> m_handles;
};

TEST_F(GigEDeviceAccess, AccessibleWhenFreeNotWhileAnotherHandleHoldsItExclusively) {
    EXPECT_TRUE(Accessible(kExclusive));
    EXPECT_TRUE(Accessible(kControl));

    void* hHolder = Create();
    ASSERT_EQ(ZT_TS_OpenDevice(hHolder, kExclusive, 0), ZT_OK);
    EXPECT_FALSE(Accessible(kExclusive));
    EXPECT_FALSE(Accessible(kControl));
    // What the test said holds: another handle cannot open it.
    void* hOther = Create();
    EXPECT_NE(ZT_TS_OpenDevice(hOther, kExclusive, 0), ZT_OK);
    ExpectWorking(hHolder);

    ASSERT_EQ(ZT_TS_CloseDevice(hHolder), ZT_OK);
    EXPECT_TRUE(Accessible(kExclusive));
    EXPECT_EQ(ZT_TS_OpenDevice(hOther, kExclusive, 0), ZT_OK);
    EXPECT_EQ(ZT_TS_CloseDevice(hOther), ZT_OK);

    // A camera that does not answer is not accessible.
    m_camera.Silence();
    EXPECT_FALSE(Accessible(kExclusive));
}

// In debug mode handle creation asks the same test: a debug device stands in only for a
// camera that is held; a free one, or one that does not answer, gets its own class.
TEST_F(GigEDeviceAccess, InDebugModeOnlyAHeldCameraGetsADebugDevice) {
    ASSERT_EQ(GetSdkContext()->SetDebugToolMode(2), ZT_OK);  // makes debug devices, opens normally
    void* hFree = Create();
    EXPECT_TRUE(HandleIs<CGigEDevice>(hFree));
    ASSERT_EQ(ZT_TS_OpenDevice(hFree, kExclusive, 0), ZT_OK);

    void* hHeld = Create();
    EXPECT_TRUE(HandleIs<CDebugDevice>(hHeld));
    EXPECT_FALSE(HandleIs<CGigEDevice>(hHeld));
    ExpectWorking(hFree);

    ASSERT_EQ(ZT_TS_CloseDevice(hFree), ZT_OK);
    m_camera.Silence();
    EXPECT_TRUE(HandleIs<CGigEDevice>(Create()));
}

// Whatever the debug mode, the second open is refused and the first keeps the camera.
TEST_F(GigEDeviceAccess, ARefusedSecondOpenLeavesTheOpenCameraWorking) {
    for (uint32_t nMode : {0u, 1u, 2u}) {
        SCOPED_TRACE(::testing::Message() << "debug mode " << nMode);
        ASSERT_EQ(GetSdkContext()->SetDebugToolMode(0), ZT_OK);
        void* h = Create();
        ASSERT_EQ(ZT_TS_OpenDevice(h, kExclusive, 0), ZT_OK);
        ASSERT_EQ(GetSdkContext()->SetDebugToolMode(nMode), ZT_OK);

        EXPECT_EQ(ZT_TS_OpenDevice(h, kExclusive, 0), ZT_E_BAD_STATE);
        ExpectWorking(h);
        EXPECT_FALSE(Accessible(kExclusive)) << "still held by the first open";

        EXPECT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
        EXPECT_TRUE(Accessible(kExclusive));
    }
}

}  // namespace
