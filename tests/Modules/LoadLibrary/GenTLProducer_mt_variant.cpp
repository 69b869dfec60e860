// The producer table used from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "FakeLib.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Tessaro/ZtErrorCode.h"

using namespace nsTessaro;

// Keeps one slot loaded throughout while four threads load and unload the same file in other slots
// and a fifth thread uses the stable slot. Churn in the table must never disturb that slot or make
// a lookup fail.
TEST(GenTLConcurrency, LoadsAndUnloadsBesideCallsOnAStableSlot) {
    CGenTLLibrary& lib = *CGenTLLibrary::GetInstance();
    const std::string path = tessaro_test::ModuleDir() + "FakeProducer.cti";
    uint32_t stable = 0;
    ASSERT_EQ(lib.LoadCti(path.c_str(), &stable), ZT_OK);

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> loaders;
    std::mutex seenLock;
    std::set<uint32_t> seen;
    for (int i = 0; i < 4; ++i) {
        loaders.emplace_back([&] {
            for (int k = 0; k < 50; ++k) {
                uint32_t index = 0;
                // Being handed the stable index would mean an occupied slot was given out. The
                // continue also skips the unload, which would otherwise close the slot that the
                // caller thread is using.
                if (lib.LoadCti(path.c_str(), &index) != ZT_OK || index == stable) {
                    failures.fetch_add(1);
                    continue;
                }
                {
                    // Guards only the set; the lock is dropped before UnloadCti so that the
                    // unloads still overlap.
                    std::lock_guard<std::mutex> g(seenLock);
                    seen.insert(index);
                }
                if (lib.UnloadCti(index) != ZT_OK)
                    failures.fetch_add(1);
            }
        });
    }
    std::thread caller([&] {
        while (!stop.load()) {
            size_t size = 4;
            uint8_t buf[4];
            if (lib.GCReadPort(stable, nullptr, 0, buf, &size) != ZT_OK)
                failures.fetch_add(1);
            // Several slots may hold this path, so only success is checked, not which index was
            // found.
            uint32_t found = 0;
            if (lib.GetCtiIndexByCtiPath(path.c_str(), &found) != ZT_OK)
                failures.fetch_add(1);
        }
    });
    for (auto& t : loaders)
        t.join();
    // Set after the loaders have finished, so the calls run beside all of their rounds.
    stop.store(true);
    caller.join();
    EXPECT_EQ(failures.load(), 0);
    // Each loader holds one slot at most. With the stable slot at 0 and the lowest free slot taken
    // first, the loaders can only see indices 1 to 4.
    EXPECT_LE(seen.size(), 4u) << "no more slots than loaders at once";
    lib.UnloadAllCti(true);
}
