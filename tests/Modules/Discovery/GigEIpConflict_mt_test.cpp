// Two GigE Vision cameras on loopback claiming one IP with different serial numbers. The fake
// camera holds the fixed GVCP port, so two cannot run at once: a discovery responder of this
// test's own answers from 127.0.0.1:3956 with two acknowledges instead.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "GvcpDiscoveryResponder.h"
#include "LoopbackGigEDiscovery.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "kit/LogCapture.h"

using namespace nsTessaro;

namespace {

constexpr uint32_t kLo = 0x7F000001;

std::string SerialOf(const ZT_TS_DEVICE_INFO* p) {
    const ZT_GIGE_DEVICE_INFO& g = p->SpecialInfo.stGigEInfo;
    return std::string(g.chSerialNumber, strnlen(g.chSerialNumber, sizeof(g.chSerialNumber)));
}

}  // namespace

TEST(GigEIpConflict, TwoCamerasOnOneAddressAreBothListedAndReportedAsAConflict) {
    tessaro_test::LoopbackGigEDiscovery loopback;
    ASSERT_TRUE(loopback.Ok());
    tessaro_test::GvcpDiscoveryResponder responder({{"TSR-TWIN-A", kLo}, {"TSR-TWIN-B", kLo}});
    ASSERT_TRUE(responder.Running()) << "the GVCP port of 127.0.0.1 is taken";

    CDeviceEnumManager manager;
    ASSERT_EQ(manager.Init(), ZT_OK);
    ZT_TS_DEVICE_INFO_LIST list = {};
    ASSERT_EQ(manager.EnumDevicesEx2(ZT_TLAYER_GIGE, &list, nullptr, kNoSort), ZT_OK);
    EXPECT_GE(responder.Answered(), 1);
    const ZT_TS_DEVICE_INFO* pA = nullptr;
    const ZT_TS_DEVICE_INFO* pB = nullptr;
    for (uint32_t i = 0; i < list.nDeviceNum; ++i) {
        if (SerialOf(list.pDeviceInfo[i]) == "TSR-TWIN-A")
            pA = list.pDeviceInfo[i];
        if (SerialOf(list.pDeviceInfo[i]) == "TSR-TWIN-B")
            pB = list.pDeviceInfo[i];
    }
    ASSERT_NE(pA, nullptr);
    ASSERT_NE(pB, nullptr);
    EXPECT_EQ(pA->SpecialInfo.stGigEInfo.nCurrentIp, kLo);
    EXPECT_EQ(pB->SpecialInfo.stGigEInfo.nCurrentIp, kLo);

    tessaro_test::LogCapture log;
    EXPECT_EQ(manager.CheckIpConflict(pA), ZT_E_IP_CONFLICT);
    EXPECT_TRUE(log.Contains("IP Conflict!"));
    EXPECT_TRUE(log.Contains("TSR-TWIN-B")) << "the other camera is named";
    EXPECT_EQ(manager.CheckIpConflict(pB), ZT_E_IP_CONFLICT);

    // A camera on another address has no conflict.
    ZT_TS_DEVICE_INFO other;
    std::memcpy(&other, pA, sizeof(other));
    other.SpecialInfo.stGigEInfo.nCurrentIp = kLo + 1;
    EXPECT_EQ(manager.CheckIpConflict(&other), ZT_OK);
    manager.DeInit();
}
