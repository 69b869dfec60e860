// Node maps on several threads: each thread its own map, and one map shared under a lock the
// way the library's facade shares it.
#include <cmath>
#include <mutex>
#include <thread>

#include "SampleMap.h"

using namespace GenApi;

// GLib's slice allocator (Debian 12) passes memory between threads through its own magazines,
// which the thread sanitizer cannot follow; its reports there are not ours.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so.0\n";
}

namespace {

struct Camera {
    Camera() {
        port.AddRegion(0, 0x200);
        port.PokeBE32(0x100, 640);
        const std::string text = tessaro_test::ReadTestData("SampleCamera.xml");
        map.LoadXMLFromString(text.data(), text.size());
        map.Connect(&port);
    }
    tessaro_test::RamPort port;
    CNodeMap map;
};

}  // namespace

TEST(NodeMapThreads, EachThreadWithItsOwnMap) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &failures] {
            Camera camera;  // loads on this thread
            auto* width = dynamic_cast<IInteger*>(camera.map.GetNode("Width"));
            auto* gain = dynamic_cast<IFloat*>(camera.map.GetNode("Gain"));
            for (int i = 0; i < 200; ++i) {
                const int64_t w = 16 + 8 * ((t * 200 + i) % 500);
                width->SetValue(w);
                gain->SetValue(i / 10.0);
                if (width->GetValue() != w || camera.port.PeekBE32(0x100) != uint32_t(w))
                    ++failures;
                if (std::abs(gain->GetValue() - i / 10.0) > 1e-9)
                    ++failures;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(NodeMapThreads, OneMapSharedUnderALock) {
    Camera camera;
    std::mutex lock;
    auto* width = dynamic_cast<IInteger*>(camera.map.GetNode("Width"));
    auto* payload = dynamic_cast<IInteger*>(camera.map.GetNode("PayloadSize"));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                std::lock_guard<std::mutex> guard(lock);
                const int64_t w = 16 + 8 * ((t * 200 + i) % 500);
                width->SetValue(w);
                if (payload->GetValue() !=
                    w * dynamic_cast<IInteger*>(camera.map.GetNode("Height"))->GetValue())
                    ++failures;
                // A fault on one thread stays with that thread's call.
                if (i % 50 == 0) {
                    camera.port.InjectFault(0x80000206u, 'R', 0x100, 1);
                    try {
                        width->GetValue();
                        ++failures;
                    } catch (uint32_t status) {
                        if (status != 0x80000206u)
                            ++failures;
                    }
                }
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}
