// Concurrent global calls start the SDK once; a shut-down afterwards closes what they made.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Modules/Base/HandleFactory.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtGlobalApi.h"

using namespace nsTessaro;

namespace {

TEST(SdkLifecycleMt, ConcurrentGlobalCallsStartOnce) {
    constexpr int kThreads = 8;
    std::atomic<int> nReady{0};
    std::vector<void*> handles(kThreads, nullptr);
    std::vector<uint32_t> statuses(kThreads, 0xFFFFFFFFu);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ++nReady;
            while (nReady.load() < kThreads)
                std::this_thread::yield();
            ZT_TS_DEVICE_INFO record{};
            record.nTLayerType = ZT_TLAYER_FG_CXP;  // binds without being enumerated (offline)
            statuses[i] = i % 2 ? ZT_TS_Initialize() : ZT_TS_CreateHandle(&handles[i], &record);
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(statuses[i], ZT_OK) << i;
    EXPECT_TRUE(GetSdkContext()->IsInitialized());
    EXPECT_TRUE(GetSdkContext()->IsLogStarted());

    // One start: one shut-down stops the log and takes every handle.
    ASSERT_EQ(ZT_TS_Finalize(), ZT_OK);
    EXPECT_FALSE(GetSdkContext()->IsLogStarted());
    for (int i = 0; i < kThreads; i += 2)
        EXPECT_EQ(ZT_TS_DestroyHandle(handles[i]), ZT_E_HANDLE) << i;
}

}  // namespace
