// Discovery where transports are missing: the GigE transport is absent and the GigE
// frame-grabber producer cannot load.
#include <vector>

#include "kit/ScriptedFakes.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "Modules/LoadLibrary/GenTLManager.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// Runs enumeration where just one transport, scripted with two USB3 Vision devices, can load. The
// tests compare a mixed request with requests for one missing transport, then check interface
// listing and reloading after a clean-up. The GenTL manager is shared beyond the fixture, so
// TearDown cleans it up.
class PartialTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<ZT_U3V_LIB_DEVICE_INFO> u = {MakeU3V("u1"), MakeU3V("u2")};
        u3v.Call<void>("ZTTEST_SetDevices", u.data(), 2u, 2u);
    }
    void TearDown() override { GetGenTLManager()->DeInit(true); }
    ScriptedLib u3v{"libZtUsb3vTL.so"};
    CDeviceEnumManager manager;
    ZT_TS_DEVICE_INFO_LIST list{};
};

TEST_F(PartialTest, MissingTransportsFailOnlyTheirOwnPart) {
    // 0x45 is 0x40 + 0x4 + 0x1. Only 0x4 can be served, yet the call succeeds with its two
    // devices; 0x1 and 0x40 fail when asked alone.
    ASSERT_EQ(manager.EnumDevicesEx2(0x45, &list, nullptr, kNoSort), ZT_OK);
    EXPECT_EQ(list.nDeviceNum, 2u);
    // Alone, each missing one reports that it is not there.
    EXPECT_EQ(manager.EnumDevicesEx2(0x1, &list, nullptr, kNoSort), ZT_E_NOT_LOADED);
    // The list held two devices from the call before, so a failed enumeration has to reset the
    // count.
    EXPECT_EQ(list.nDeviceNum, 0u);
    EXPECT_EQ(manager.EnumDevicesEx2(0x40, &list, nullptr, kNoSort), ZT_E_NOT_LOADED);
    EXPECT_EQ(manager.EnumDevicesEx2(0x8, &list, nullptr, kNoSort), ZT_E_NOT_LOADED);
    // The virtual producer is not there at all.
    EXPECT_EQ(manager.EnumDevicesEx2(0x10, &list, nullptr, kNoSort), ZT_E_NOT_LOADED);
    EXPECT_EQ(manager.SetEnumDevTimeout(100), ZT_E_NOT_LOADED);
    uint8_t buffer[sizeof(ZT_CAML_SERIAL_PORT_LIST)];
    EXPECT_EQ(manager.GetSerialPortList(buffer), ZT_E_NOT_LOADED);
}

TEST_F(PartialTest, InterfaceListingOfAProducerThatCannotLoad) {
    ZT_INTERFACE_INFO_LIST ifList{};
    EXPECT_EQ(manager.EnumFGInterfaces(0x1, &ifList), ZT_E_NOT_LOADED);
    EXPECT_EQ(ifList.nInterfaceNum, 0u);
    ZT_INTERFACE_INFO info{};
    // The code tells that nothing could be searched, not that the ID is unknown.
    EXPECT_EQ(manager.GetInterfaceInfoByID("x", &info), ZT_E_NOT_LOADED);
}

TEST_F(PartialTest, CleanUpUnloadsTheTransportsAndTheNextEnumerationLoadsThemAgain) {
    ASSERT_EQ(manager.EnumDevicesEx2(0x4, &list, nullptr, kNoSort), ZT_OK);
    manager.DeInit();
    ASSERT_EQ(manager.EnumDevicesEx2(0x4, &list, nullptr, kNoSort), ZT_OK);
    // The devices are not scripted again, so the script has to outlive the library's own unload.
    EXPECT_EQ(list.nDeviceNum, 2u);
}

}  // namespace
