// Loaders and wrappers used from several threads at once, with every sibling beside this program.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "FakeLib.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/System/SystemManager.h"
#include "kit/TempDir.h"

using namespace nsTessaro;
using tessaro_test::FakeLib;

// Eight threads race through the first load and then call a wrapper at once. All of them must
// succeed, and the library must end up with a single reference.
TEST(SiblingConcurrency, ThreadsLoadingTogetherLoadOnce) {
    const FakeLib gige("libZTGigEVisionSDK.so");
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            ready.fetch_add(1);
            // Holds each thread until all eight have started, so the loads really collide instead
            // of running one after another.
            while (ready.load() < kThreads)
                std::this_thread::yield();
            if (LoadGigEAllFunctions() != ZT_OK)
                failures.fetch_add(1);
            for (int k = 0; k < 200; ++k)
                if (ZT_GEV_ReadReg(nullptr, nullptr, 0, 4) != ZT_OK)
                    failures.fetch_add(1);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // 8 threads with 200 calls each make 1600. The fake keeps its count in the mapped image, so a
    // reload in between would lose calls.
    EXPECT_EQ(gige.CallCount("ZT_GEV_ReadReg"), static_cast<uint32_t>(kThreads * 200));
    UnloadGigEAllFunctions();
    EXPECT_FALSE(gige.Loaded()) << "loaded more than once, so one unload left it mapped";
}

// Repeats the load 500 times, clearing one entry before every second round, while four threads
// keep calling through the same table.
TEST(SiblingConcurrency, WrappersRunWhileAStillNullLoaderResolvesAgain) {
    ASSERT_EQ(LoadMPAllFunctions(), ZT_OK);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread loader([&] {
        for (int k = 0; k < 500; ++k) {
            // Another part of the library clears an entry it found unusable; the next load finds
            // it.
            if (k % 2 == 0)
                g_pZT_MP_Flip.store(nullptr);
            if (LoadMPAllFunctions() != ZT_OK || LoadLXAllFunctions() != ZT_OK)
                failures.fetch_add(1);
        }
        stop.store(true);
    });
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&] {
            while (!stop.load()) {
                // Flip may be caught between the clearing and the next load, so both answers are
                // right; any other would be an error.
                uint32_t r = ZT_MP_Flip(nullptr, nullptr);
                if (r != ZT_OK && r != ZT_E_NOT_LOADED)
                    failures.fetch_add(1);
                // Rotate is never cleared, so it must work at every moment: a repeated load may
                // fill null entries but must not reset those already bound.
                if (ZT_MP_Rotate(nullptr, nullptr) != ZT_OK)
                    failures.fetch_add(1);
            }
        });
    }
    // The loader sets stop when its rounds are done, and the callers run until then.
    loader.join();
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    UnloadMPAllFunctions();
    UnloadLXAllFunctions();
}

// Changes the log path while the library comes and goes. The path can reach the library through a
// load or through the setter, and neither may leave it with an outdated one.
TEST(SiblingConcurrency, LoadsUnloadsAndNewLogPathsRunTogether) {
    const FakeLib gige("libZTGigEVisionSDK.so");
    tessaro_test::TempDir dirA;
    tessaro_test::TempDir dirB;
    constexpr int kRounds = 200;
    std::thread loader([] {
        for (int k = 0; k < kRounds; ++k) {
            LoadGigEAllFunctions();
            UnloadGigEAllFunctions();
        }
        // The rounds end unloaded, so this last load leaves a library whose text can be read after
        // the joins.
        LoadGigEAllFunctions();
    });
    std::thread setter([&] {
        for (int k = 0; k < kRounds; ++k)
            GetSdkContext()->SetSDKLogPath((k % 2 ? dirA : dirB).Path().c_str());
    });
    // Both threads must have finished before the text is read. The setter's last round is k = 199,
    // which is odd, so dirA is the path to expect.
    loader.join();
    setter.join();
    // Whichever came last, the load or the new path, the loaded library holds the last path.
    EXPECT_EQ(gige.LastText(), dirA.Path());
    UnloadGigEAllFunctions();
}
