// A Camera Link camera's line calls from one thread while another opens and closes it: the
// baud-rate calls, the GenCP time-out and the exception registration never reach a handle the
// close destroys, every answer is a status of the state the device was in, and the last
// handle goes with the device.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CamLCamera.h"

namespace {

using namespace tessaro_test;

void Ignore(uint32_t, void*) {}

using CamLConcurrentTest = CamLCameraTest;

TEST_F(CamLConcurrentTest, LineCallsDuringOpenAndCloseSeeOneStateAtATime) {
    ASSERT_NO_FATAL_FAILURE(Create());
    std::atomic<bool> bStop{false};
    std::atomic<uint32_t> nUnexpected{0};
    std::thread caller([&] {
        while (!bStop.load()) {
            uint32_t nValue = 0;
            const uint32_t nStatuses[] = {
                ZT_CAML_GetDeviceBaudrate(hDevice, &nValue),
                ZT_CAML_GetSupportBaudrates(hDevice, &nValue),
                ZT_CAML_SetGenCPTimeOut(hDevice, 500),
                ZT_TS_RegisterExceptionCallBack(hDevice, Ignore, nullptr),
            };
            for (uint32_t n : nStatuses)
                if (n != ZT_OK && n != ZT_E_BAD_STATE)
                    nUnexpected.fetch_add(1);
        }
    });
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK) << "round " << i;
        int64_t nBurst = 0;
        ZT_TS_INT_VALUE_EX value;
        std::memset(&value, 0, sizeof(value));
        EXPECT_EQ(ZT_TS_GetIntValueEx(hDevice, kBurstFeature, &value), ZT_OK);
        nBurst = value.nValue;
        EXPECT_GT(nBurst, 0);
        EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    }
    bStop.store(true);
    caller.join();
    EXPECT_EQ(nUnexpected.load(), 0u);
    EXPECT_LE(StandInHandleCount(), 1u) << "at most the line a query made after the last close";
    ASSERT_EQ(ZT_TS_DestroyHandle(hDevice), ZT_OK);
    hDevice = nullptr;
    EXPECT_EQ(StandInHandleCount(), 0u);
}

}  // namespace
