// A producer stand-in that does not answer its device-list update within the enumerator's
// bound: discovery reports the other transports and gives the late worker back safely.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "kit/LogCapture.h"
#include "LoopbackGigEDiscovery.h"
#include "Modules/Base/Common.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "ProducerSim.h"

using namespace nsTessaro;
using Clock = std::chrono::steady_clock;

namespace {

std::map<uint32_t, int> CountByType(const ZT_TS_DEVICE_INFO_LIST& list) {
    std::map<uint32_t, int> counts;
    for (uint32_t i = 0; i < list.nDeviceNum; ++i)
        ++counts[GetDeviceTLayerType(list.pDeviceInfo[i])];
    return counts;
}

}  // namespace

// The producer entry that hangs: the interface list or a device list update.
class ProducerTimeout : public ::testing::TestWithParam<const char*> {};

TEST_P(ProducerTimeout, AProducerHangingInItsUpdateIsLeftOutAndCollectedLater) {
    tessaro_test::LoopbackGigEDiscovery loopback;
    ASSERT_TRUE(loopback.Ok());
    tessaro_test::ProducerSim cxp("ZtFGProducerCXP.cti");
    ASSERT_TRUE(cxp.Ok());
    tessaro_test::LogCapture log;
    {
        CDeviceEnumManager manager;
        ASSERT_EQ(manager.Init(), ZT_OK);
        // Bound: the producer's 1 s time-out and no margin; every update hangs 3 s.
        manager.SetEnumWaitMargin(0);
        ASSERT_EQ(cxp.SetCallDelay(GetParam(), 3000), ZT_OK);

        ZT_TS_DEVICE_INFO_LIST list = {};
        Clock::time_point t0 = Clock::now();
        ASSERT_EQ(
            manager.EnumDevicesEx2(ZT_TLAYER_FG_CXP | ZT_TLAYER_USB3, &list, nullptr, kNoSort),
            ZT_OK);
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(2800))
            << "the wait is bounded, not the delay";
        std::map<uint32_t, int> counts = CountByType(list);
        EXPECT_EQ(counts[ZT_TLAYER_USB3], 1) << "the answering transport is still reported";
        EXPECT_EQ(counts[ZT_TLAYER_FG_CXP], 0);
        EXPECT_TRUE(log.Contains("Enumeration did not end within 1000 ms"));
        EXPECT_TRUE(log.Contains("Enumeration of TLayerType[0x"));

        // The late worker still owns its records: no second run starts beside it.
        ASSERT_EQ(cxp.SetCallDelay(nullptr, 0), ZT_OK);
        uint32_t nRet = manager.EnumDevicesEx2(ZT_TLAYER_FG_CXP, &list, nullptr, kNoSort);
        EXPECT_EQ(nRet, ZT_E_GC_TIMEOUT);

        // Once the delayed call has answered, the producer is enumerated again.
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while (nRet != ZT_OK && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            nRet = manager.EnumDevicesEx2(ZT_TLAYER_FG_CXP, &list, nullptr, kNoSort);
        }
        ASSERT_EQ(nRet, ZT_OK);
        EXPECT_EQ(CountByType(list)[ZT_TLAYER_FG_CXP], 3);
        manager.DeInit();
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, ProducerTimeout,
                         ::testing::Values("TLUpdateInterfaceList", "IFUpdateDeviceList"));

TEST(ProducerTimeoutShutdown, ALateWorkerIsWaitedForWhenTheManagerGoes) {
    tessaro_test::LoopbackGigEDiscovery loopback;
    ASSERT_TRUE(loopback.Ok());
    tessaro_test::ProducerSim cxp("ZtFGProducerCXP.cti");
    ASSERT_TRUE(cxp.Ok());
    {
        CDeviceEnumManager manager;
        ASSERT_EQ(manager.Init(), ZT_OK);
        manager.SetEnumWaitMargin(0);
        ASSERT_EQ(cxp.SetCallDelay("IFUpdateDeviceList", 2500), ZT_OK);
        ZT_TS_DEVICE_INFO_LIST list = {};
        EXPECT_EQ(manager.EnumDevicesEx2(ZT_TLAYER_FG_CXP, &list, nullptr, kNoSort),
                  ZT_E_GC_TIMEOUT)
            << "the only transport asked did not answer in time";
        ASSERT_EQ(cxp.SetCallDelay(nullptr, 0), ZT_OK);
        // DeInit and the destructor run while the worker still sleeps in the producer; the
        // sanitizers catch a freed store or an unloaded producer under it.
        manager.DeInit();
    }
}
