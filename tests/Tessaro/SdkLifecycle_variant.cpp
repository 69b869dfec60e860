// Start-up and shut-down of the SDK: one start until the next shut-down, the settings read at
// each start, and the shut-down that closes every handle. The settings file lies beside this
// program, in a directory of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "Modules/Base/CommonParameters.h"
#include "Modules/Base/HandleFactory.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtGlobalApi.h"

using namespace nsTessaro;

namespace {

class SdkLifecycleTest : public ::testing::Test {
  protected:
    void TearDown() override { ZT_TS_Finalize(); }
    static void WriteSettings(int nGvcpTimeout) {
        FILE* f = fopen(CCommonParameters::GetConfigFilePath().c_str(), "w");
        ASSERT_NE(f, nullptr);
        fprintf(f, "[GIGE]\nGvcpTimeout=%d\n", nGvcpTimeout);
        fclose(f);
    }
    static int GvcpTimeout() {
        return CCommonParameters::GetInstance().GetGigEParams().nGvcpTimeout;
    }
    CSystemManager* sdk = GetSdkContext();
};

TEST_F(SdkLifecycleTest, StartsOnceAndStopsOnce) {
    EXPECT_EQ(ZT_TS_Finalize(), ZT_OK);  // not started: nothing to do
    EXPECT_FALSE(sdk->IsInitialized());
    EXPECT_EQ(ZT_TS_Initialize(), ZT_OK);
    EXPECT_EQ(ZT_TS_Initialize(), ZT_OK);
    EXPECT_TRUE(sdk->IsInitialized());
    EXPECT_TRUE(sdk->IsLogStarted());
    // One start of the log writer: one stop ends it.
    EXPECT_EQ(ZT_TS_Finalize(), ZT_OK);
    EXPECT_FALSE(sdk->IsInitialized());
    EXPECT_FALSE(sdk->IsLogStarted());
}

TEST_F(SdkLifecycleTest, SettingsAreReadAtEveryStart) {
    WriteSettings(111);
    ZT_TS_DEVICE_INFO_LIST list{};
    ZT_TS_EnumDevicesEx2(ZT_TLAYER_GIGE, &list, nullptr, ZT_SORT_NONE);  // starts the SDK
    EXPECT_EQ(GvcpTimeout(), 111);
    WriteSettings(222);
    ZT_TS_EnumDevicesEx2(ZT_TLAYER_GIGE, &list, nullptr, ZT_SORT_NONE);  // already started
    EXPECT_EQ(GvcpTimeout(), 111);
    ASSERT_EQ(ZT_TS_Finalize(), ZT_OK);
    ZT_TS_EnumDevices(ZT_TLAYER_GIGE, &list);
    EXPECT_EQ(GvcpTimeout(), 222);
    // Only this test touches the file: the tests of this program may run at the same time.
    unlink(CCommonParameters::GetConfigFilePath().c_str());
}

TEST_F(SdkLifecycleTest, ShutDownDestroysEveryHandle) {
    ZT_TS_DEVICE_INFO record{};
    record.nTLayerType = ZT_TLAYER_FG_CXP;  // binds without being enumerated (offline)
    void* h1 = nullptr;
    void* h2 = nullptr;
    ASSERT_EQ(ZT_TS_CreateHandle(&h1, &record), ZT_OK);
    ASSERT_EQ(ZT_TS_CreateHandle(&h2, &record), ZT_OK);
    ASSERT_EQ(ZT_TS_Finalize(), ZT_OK);
    uint32_t nStatus = ZT_OK;
    EXPECT_EQ(GetDeviceHandleFactory()->LockHandleObj(h1, &nStatus), nullptr);
    EXPECT_EQ(nStatus, ZT_E_HANDLE);
    EXPECT_EQ(ZT_TS_DestroyHandle(h2), ZT_E_HANDLE);
    // The freed entries serve the next handles.
    const size_t nEntries = GetDeviceHandleFactory()->GetEntryCount();
    ASSERT_EQ(ZT_TS_CreateHandle(&h1, &record), ZT_OK);
    ASSERT_EQ(ZT_TS_CreateHandle(&h2, &record), ZT_OK);
    EXPECT_EQ(GetDeviceHandleFactory()->GetEntryCount(), nEntries);
}

TEST_F(SdkLifecycleTest, TheExitPathOnlyClearsTheStateAndStopsTheLog) {
    ZT_TS_DEVICE_INFO record{};
    record.nTLayerType = ZT_TLAYER_FG_CXP;  // binds without being enumerated (offline)
    void* h = nullptr;
    ASSERT_EQ(ZT_TS_CreateHandle(&h, &record), ZT_OK);
    ASSERT_EQ(sdk->DeInit(false), ZT_OK);
    EXPECT_FALSE(sdk->IsInitialized());
    EXPECT_FALSE(sdk->IsLogStarted());
    // The handle outlives the exit path; a real shut-down still closes it.
    ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
    EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
}

}  // namespace
