// The library's own GigE discovery finds the simulated camera on the loopback interface.
#include "SimGigEHelpers.h"

#include "LoopbackGigEDiscovery.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "Tessaro/ZtDeviceInfo.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace nsTessaro;

TEST(SimGigEDiscovery, TheLibraryFindsTheSimulatedCamera) {
    // Set up before the manager and declared ahead of it, so it is still in place when the manager
    // is destroyed.
    tessaro_test::LoopbackGigEDiscovery loopback;
    ASSERT_TRUE(loopback.Ok());
    void* cam = nullptr;
    ASSERT_EQ(ZTSIM_StartGigECamera("SIMDISC1", nullptr, &cam), ZT_OK);

    CDeviceEnumManager manager;
    ASSERT_EQ(manager.Init(), ZT_OK);
    ZT_TS_DEVICE_INFO_LIST list = {};
    ASSERT_EQ(manager.EnumDevicesEx2(ZT_TLAYER_GIGE, &list, nullptr, kNoSort), ZT_OK);
    const ZT_TS_DEVICE_INFO* found = nullptr;
    // Other devices may answer too, so the serial picks the camera. The field is read only up to
    // its size, in case it is full and has no terminator.
    for (uint32_t i = 0; i < list.nDeviceNum; ++i) {
        const ZT_GIGE_DEVICE_INFO& gige = list.pDeviceInfo[i]->SpecialInfo.stGigEInfo;
        if (std::string(gige.chSerialNumber,
                        strnlen(gige.chSerialNumber, sizeof gige.chSerialNumber)) == "SIMDISC1")
            found = list.pDeviceInfo[i];
    }
    // found points at a record this test did not allocate, so it is read before the manager shuts
    // down.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->nTLayerType, ZT_TLAYER_GIGE);
    EXPECT_EQ(found->SpecialInfo.stGigEInfo.nCurrentIp, ZTSIM_GEV_CAMERA_IP);
    manager.DeInit();
    EXPECT_EQ(ZTSIM_StopGigECamera(cam), ZT_OK);
}
