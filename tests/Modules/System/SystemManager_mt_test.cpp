/*
 * Runs one writing thread against three polling readers on the process-wide object from
 * GetSdkContext. The writer cycles the log path, the Java hooks and the debug mode for 300 rounds,
 * while the readers count in nBad each path or context that the writer did not set. The readers
 * are stopped and joined before nBad is judged, so the count is final by then. The closing calls
 * put the debug mode and the hooks back for whatever runs next in this process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Modules/System/SystemManager.h"
#include "kit/Watchdog.h"
#include "kit/TempDir.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

void* Attach(void*) {
    return nullptr;
}
void Detach(void*) {}

// Loaders and callback threads read what another thread may be setting: each read sees one
// whole value that was set.
TEST(SystemManagerMt, SettersAndReadersOnOtherThreads) {
    Watchdog watchdog("SDK state setters");
    TempDir dirA;
    TempDir dirB;
    CSystemManager* sdk = GetSdkContext();
    int contexts[2] = {};
    std::atomic<bool> bStop{false};
    std::atomic<int> nBad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            std::string path;
            while (!bStop) {
                sdk->GetSDKLogPath(path);
                // An empty path and a null context are let through, because a reader may run
                // before the first set.
                if (!path.empty() && path != dirA.Path() && path != dirB.Path()) {
                    nBad++;
                }
                void* pContext = nullptr;
                sdk->GetJavaAttachDetach(nullptr, nullptr, &pContext);
                if (pContext != nullptr && pContext != &contexts[0] && pContext != &contexts[1]) {
                    nBad++;
                }
                (void)sdk->GetDebugMode();
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(sdk->SetSDKLogPath((i % 2 ? dirA : dirB).Path().c_str()), ZT_OK);
        sdk->RegisterJavaAttachDetach(&Attach, &Detach, &contexts[i % 2]);
        sdk->SetDebugToolMode(static_cast<uint32_t>(i % 3));
    }
    bStop = true;
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(nBad, 0);
    sdk->SetDebugToolMode(0);
    sdk->RegisterJavaAttachDetach(nullptr, nullptr, nullptr);
}

}  // namespace
