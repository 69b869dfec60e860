// Integer feature get and set through the node-map owner over the RAM port, against the same
// node read and written through the aravis engine directly, in one run.
#include <arv.h>
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "BasicComponent/Tools/XmlParse.h"
#include "kit/RamPort.h"

namespace {

struct Sample {
    Sample() {
        std::ifstream in(std::string(TESSARO_GENAPI_TEST_DATA) + "/SampleCamera.xml",
                         std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        port.AddRegion(0, 0x200);
        port.PokeBE32(0x100, 640);
        parse.XML_LoadFromData(&port, text.data(), static_cast<uint32_t>(text.size()));
        engine.LoadXMLFromString(text.data(), text.size());
        enginePort.AddRegion(0, 0x200);
        enginePort.PokeBE32(0x100, 640);
        engine.Connect(&enginePort);
        auto* gc = static_cast<ArvGc*>(engine.GetEngineHandle());
        engineWidth = ARV_GC_INTEGER(arv_gc_get_node(gc, "Width"));
    }
    tessaro_test::RamPort port;
    nsTessaro::CZtXmlParse parse{"bench"};
    // The engine's own figures come from a map of the same description over a port of the
    // same kind (the owner's map is not reachable from outside).
    tessaro_test::RamPort enginePort;
    GenApi::CNodeMap engine;
    ArvGcInteger* engineWidth = nullptr;
};

Sample& Shared() {
    static Sample s;
    return s;
}

void XmlParseGetInt(benchmark::State& state) {
    auto& s = Shared();
    ZT_TS_INT_VALUE value{};
    for (auto _ : state) {
        if (s.parse.GetIntValue("Width", &value, false) != 0)
            state.SkipWithError("GetIntValue failed");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(XmlParseGetInt);

void XmlParseSetInt(benchmark::State& state) {
    auto& s = Shared();
    int64_t v = 16;
    for (auto _ : state) {
        if (s.parse.SetIntValue("Width", v) != 0)
            state.SkipWithError("SetIntValue failed");
        v = v >= 4000 ? 16 : v + 8;
    }
}
BENCHMARK(XmlParseSetInt);

void EngineGetInt(benchmark::State& state) {
    auto& s = Shared();
    for (auto _ : state) {
        GError* error = nullptr;
        benchmark::DoNotOptimize(arv_gc_integer_get_value(s.engineWidth, &error));
        if (error)
            g_error_free(error);
    }
}
BENCHMARK(EngineGetInt);

// What GetIntValue asks for: the value and the three limits.
void EngineGetIntWithLimits(benchmark::State& state) {
    auto& s = Shared();
    for (auto _ : state) {
        GError* error = nullptr;
        benchmark::DoNotOptimize(arv_gc_integer_get_value(s.engineWidth, &error));
        benchmark::DoNotOptimize(arv_gc_integer_get_max(s.engineWidth, &error));
        benchmark::DoNotOptimize(arv_gc_integer_get_min(s.engineWidth, &error));
        benchmark::DoNotOptimize(arv_gc_integer_get_inc(s.engineWidth, &error));
        if (error)
            g_error_free(error);
    }
}
BENCHMARK(EngineGetIntWithLimits);

void EngineSetInt(benchmark::State& state) {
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
BENCHMARK(EngineSetInt);

}  // namespace
