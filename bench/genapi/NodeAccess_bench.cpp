// Cost of an integer feature access through the GenICam layer over the RAM port, against the
// same node read and written through the aravis engine directly (same device, same port).
#include <arv.h>
#include <benchmark/benchmark.h>
#include <genapi/GenApi.h>

#include <fstream>
#include <sstream>

#include "kit/RamPort.h"

namespace {

// Times reads and writes of one integer node, Width, by two routes: the GenApi interface and the
// aravis node beneath it. The constructor fills the port, loads the XML, connects the map and then
// looks the node up both ways, so both routes end at the same registers. The four benchmarks share
// one instance.
struct Sample {
    Sample() {
        std::ifstream in(std::string(TESSARO_GENAPI_TEST_DATA) + "/SampleCamera.xml",
                         std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        port.AddRegion(0, 0x200);
        port.PokeBE32(0x100, 640);
        map.LoadXMLFromString(text.data(), text.size());
        map.Connect(&port);
        width = dynamic_cast<GenApi::IInteger*>(map.GetNode("Width"));
        auto* gc = static_cast<ArvGc*>(map.GetEngineHandle());
        engineWidth = ARV_GC_INTEGER(arv_gc_get_node(gc, "Width"));
    }
    // Declared before the map, so it is destroyed after it; the map was connected to this port's
    // address.
    tessaro_test::RamPort port;
    GenApi::CNodeMap map;
    GenApi::IInteger* width = nullptr;
    ArvGcInteger* engineWidth = nullptr;
};

// Built on first use, ahead of the timed loops. Values written by a Set benchmark stay in place
// for those that run later.
Sample& Shared() {
    static Sample s;
    return s;
}

void LayerGet(benchmark::State& state) {
    auto& s = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.width->GetValue());
}
BENCHMARK(LayerGet);

void LayerSet(benchmark::State& state) {
    auto& s = Shared();
    int64_t v = 16;
    for (auto _ : state) {
        s.width->SetValue(v);
        // Steps through 16, 24, ... 4000 and starts again, so successive writes differ.
        v = v >= 4000 ? 16 : v + 8;
    }
}
BENCHMARK(LayerSet);

void EngineGet(benchmark::State& state) {
    auto& s = Shared();
    for (auto _ : state) {
        GError* error = nullptr;
        benchmark::DoNotOptimize(arv_gc_integer_get_value(s.engineWidth, &error));
        // The engine allocates an error on failure, so it is freed before the next iteration.
        if (error)
            g_error_free(error);
    }
}
BENCHMARK(EngineGet);

void EngineSet(benchmark::State& state) {
    auto& s = Shared();
    gint64 v = 16;
    for (auto _ : state) {
        GError* error = nullptr;
        arv_gc_integer_set_value(s.engineWidth, v, &error);
        if (error)
            g_error_free(error);
        v = v >= 4000 ? 16 : v + 8;
    }
}
BENCHMARK(EngineSet);

}  // namespace
