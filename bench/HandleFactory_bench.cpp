// Cost of one exported call's trip through the registry: lookup with the gate entered, then
// unlock, with a list of a given length and with several threads on their own handles.
#include <benchmark/benchmark.h>

#include <vector>

#include "Modules/Base/HandleFactory.h"

namespace {

class CBenchObject : public nsTessaro::CHandleObject {
  public:
    int32_t OnDestroy() override { return 0; }
};

nsTessaro::CHandleFactory& Factory() {
    static nsTessaro::CHandleFactory factory;
    return factory;
}

std::vector<void*>& Handles() {
    static std::vector<void*> handles = [] {
        std::vector<void*> v(256);
        for (void*& h : v) {
            Factory().CreateHandle<CBenchObject>(&h);
        }
        return v;
    }();
    return handles;
}

void BM_LookUpAndUnlock(benchmark::State& state) {
    // The handle at the given position of the list: lookups walk the list up to it.
    void* h = Handles()[static_cast<size_t>(state.range(0))];
    uint32_t status = ZT_OK;
    for (auto _ : state) {
        auto* p = Factory().GetHandleObjAndLock<CBenchObject>(h, &status);
        benchmark::DoNotOptimize(p);
        Factory().UnlockHandleObj(h);
    }
}
BENCHMARK(BM_LookUpAndUnlock)->Arg(0)->Arg(15)->Arg(255);

void BM_LookUpAndUnlockThreads(benchmark::State& state) {
    void* h = Handles()[static_cast<size_t>(state.thread_index()) % Handles().size()];
    uint32_t status = ZT_OK;
    for (auto _ : state) {
        auto* p = Factory().GetHandleObjAndLock<CBenchObject>(h, &status);
        benchmark::DoNotOptimize(p);
        Factory().UnlockHandleObj(h);
    }
}
BENCHMARK(BM_LookUpAndUnlockThreads)->Threads(1)->Threads(4)->Threads(8);

void BM_CreateDestroy(benchmark::State& state) {
    for (auto _ : state) {
        void* h = nullptr;
        Factory().CreateHandle<CBenchObject>(&h);
        Factory().DestroyHandle(h);
    }
}
BENCHMARK(BM_CreateDestroy);

}  // namespace
