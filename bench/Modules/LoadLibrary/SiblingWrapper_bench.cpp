// Cost of the guarded calls on the paths every register access and every frame takes: a sibling
// wrapper (one load and a null test) and a GenTL wrapper (bounds test, slot and entry tests,
// result mapping). Nothing is loaded, so the measurement is the guard itself.
#include <benchmark/benchmark.h>

#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"

using namespace nsTessaro;

static void BM_GigEWrapperUnresolved(benchmark::State& state) {
    uint8_t buf[4];
    for (auto _ : state)
        benchmark::DoNotOptimize(ZT_GEV_ReadReg(nullptr, buf, 0x200, 4));
}
BENCHMARK(BM_GigEWrapperUnresolved);

static void BM_GenTLWrapperFreeSlot(benchmark::State& state) {
    CGenTLLibrary* lib = CGenTLLibrary::GetInstance();
    uint8_t buf[4];
    size_t size = 4;
    for (auto _ : state)
        benchmark::DoNotOptimize(lib->GCReadPort(7, nullptr, 0x200, buf, &size));
}
BENCHMARK(BM_GenTLWrapperFreeSlot);

static void BM_MapGenTLError(benchmark::State& state) {
    int32_t codes[] = {0, -1011, -20505, -90203, 5};
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(MapGenTLError(codes[i++ % 5]));
}
BENCHMARK(BM_MapGenTLError);
