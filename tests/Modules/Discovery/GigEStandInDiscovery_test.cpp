// GigE Vision discovery through the GigE transport stand-in, with aravis's fake camera on the
// loopback interface as the camera.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FakeCamera.h"
#include "LoopbackGigEDiscovery.h"
#include "Modules/Base/Common.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "Tessaro/ZtDeviceInfo.h"

using namespace nsTessaro;

// Finds one simulated camera through the whole discovery path and checks the entry it produces.
// Discovery is confined to loopback first, then the camera starts, and only then does the manager
// enumerate, so the request stays local and something is there to answer it. The entry is picked
// by serial number, because the list may hold other devices.
TEST(GigEStandInDiscovery, TheFakeCameraIsFoundWithItsIdentityAndAddress) {
    tessaro_test::LoopbackGigEDiscovery loopback;
    ASSERT_TRUE(loopback.Ok());
    gige_test::FakeCamera camera("TSR-GEV-42");
    ASSERT_TRUE(camera.Running());

    CDeviceEnumManager manager;
    ASSERT_EQ(manager.Init(), ZT_OK);
    ZT_TS_DEVICE_INFO_LIST list = {};
    ASSERT_EQ(manager.EnumDevicesEx2(ZT_TLAYER_GIGE, &list, nullptr, kNoSort), ZT_OK);
    const ZT_TS_DEVICE_INFO* pFound = nullptr;
    for (uint32_t i = 0; i < list.nDeviceNum; ++i) {
        // The serial number may fill its field without a terminating zero, so strnlen bounds the
        // read.
        const ZT_GIGE_DEVICE_INFO& gige = list.pDeviceInfo[i]->SpecialInfo.stGigEInfo;
        if (std::string(gige.chSerialNumber,
                        strnlen(gige.chSerialNumber, sizeof(gige.chSerialNumber))) == "TSR-GEV-42")
            pFound = list.pDeviceInfo[i];
    }
    ASSERT_NE(pFound, nullptr);
    EXPECT_EQ(pFound->nTLayerType, ZT_TLAYER_GIGE);
    EXPECT_EQ(GetDeviceTLayerType(pFound), ZT_TLAYER_GIGE);
    EXPECT_EQ(pFound->SpecialInfo.stGigEInfo.nCurrentIp, gige_test::kLoopback);
    EXPECT_EQ(pFound->SpecialInfo.stGigEInfo.nOrigin, ZT_ORIGIN_NATIVE);
    EXPECT_EQ(manager.CheckIpConflict(pFound), ZT_OK) << "one camera on the address";
    manager.DeInit();
}
