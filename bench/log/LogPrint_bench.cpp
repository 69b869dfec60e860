// Cost of one log call from 1 and 8 threads while the writer runs, against spdlog's
// asynchronous logger writing the same lines to a file.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "log/LogLineFormat.h"
#include "log/ZtLog.h"

namespace {

// Times single log calls of the library and of spdlog under one and eight threads, and the
// formatting of a line by itself. The threaded benchmarks write below one temporary directory,
// which this type creates. Thread 0 starts the logger before the timed loop and stops it
// afterwards; the benchmark library holds the threads together at the start and end of the loop,
// so no thread logs before set-up or after teardown.
struct BenchDir {
    std::string path;
    BenchDir() {
        const char* base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tessaro-logbench-XXXXXX";
        path = mkdtemp(tmpl.data()) ? tmpl : "/tmp";
    }
    ~BenchDir() {
        nsTessaro::LogWriterShutdown();
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Created on first use and kept until the program exits, so the benchmarks share one directory.
BenchDir& Dir() {
    static BenchDir d;
    return d;
}

void StartTessaroLog() {
    // Small files keep the disk use of a long run bounded.
    std::string ini = Dir().path + "/LogServer.ini";
    // The unnamed stream is closed at the end of this statement, so the settings are on disk
    // before the next line loads them.
    std::ofstream(ini) << "[File]\nFileSize=10\nFileNum=2\n";
    nsTessaro::LogLoadIniFile(ini.c_str());
    nsTessaro::LogSetFilePath((Dir().path + "/tessaro").c_str(), "Tessaro");
    nsTessaro::LogSetModuleName("Tessaro.dll");
    nsTessaro::LogSetMode(0);
    // The writer starts last, once file settings, path, module name and mode are set.
    nsTessaro::LogWriterInit();
}

void BM_LogPrint(benchmark::State& state) {
    if (state.thread_index() == 0)
        StartTessaroLog();
    for (auto _ : state)
        ZT_LOG(nsTessaro::ZT_LOG_ERROR, "Cam(SN00012345)",
               "Open device failed! PrivilegeMode[%d], SwitchoverKey[%d], Ret[0x%x]", 1, 0,
               0x80000003u);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
        nsTessaro::LogWriterDeInit();
}
BENCHMARK(BM_LogPrint)->Threads(1)->Threads(8)->UseRealTime();

// Differs from BM_LogPrint in the level and in a shorter message; set-up and thread counts are the
// same.
void BM_LogPrintFilteredOut(benchmark::State& state) {
    if (state.thread_index() == 0)
        StartTessaroLog();
    for (auto _ : state)
        ZT_LOG(nsTessaro::ZT_LOG_TRACE, "Cam(SN00012345)", "Property[%s], value[%d]", "Width", 640);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
        nsTessaro::LogWriterDeInit();
}
BENCHMARK(BM_LogPrintFilteredOut)->Threads(1)->Threads(8)->UseRealTime();

// Set by thread 0 before the loop, used by the other threads during it and released by thread 0
// after it.
std::shared_ptr<spdlog::logger> g_spd;

// The policy decides what a full queue does to the caller: overrun_oldest drops the oldest entry
// and goes on, block waits for room.
template <spdlog::async_overflow_policy Policy>
void BM_SpdlogAsync(benchmark::State& state) {
    if (state.thread_index() == 0) {
        // One worker drains a queue of 8192 entries, so eight logging threads share a single
        // writer.
        spdlog::init_thread_pool(8192, 1);
        auto sink =
            std::make_shared<spdlog::sinks::basic_file_sink_mt>(Dir().path + "/spdlog.log", true);
        g_spd =
            std::make_shared<spdlog::async_logger>("bench", sink, spdlog::thread_pool(), Policy);
        // The same header fields as the library's lines, flushed per line like its writer.
        g_spd->set_pattern(
            "%-7l %Y-%m-%d %H:%M:%S:%e  DevID:Cam(SN00012345)  Source-Line:Tessaro.dll(%s-L%#)  "
            "ProcessName:LogPrint_bench(%P)     Description:[%!]%v");
        // The loop logs at level err, so this makes each line flush the file.
        g_spd->flush_on(spdlog::level::err);
    }
    // The arguments are formatted into the message on the calling thread, while the header pattern
    // is applied on the worker; the timed call therefore covers the first and not the second.
    for (auto _ : state)
        g_spd->log(spdlog::source_loc{__FILE__, __LINE__, __func__}, spdlog::level::err,
                   "Open device failed! PrivilegeMode[{}], SwitchoverKey[{}], Ret[0x{:x}]", 1, 0,
                   0x80000003u);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        g_spd->flush();
        g_spd.reset();
        std::error_code ec;
        std::filesystem::remove(Dir().path + "/spdlog.log", ec);
    }
}
BENCHMARK(BM_SpdlogAsync<spdlog::async_overflow_policy::overrun_oldest>)
    ->Name("BM_SpdlogAsyncOverrunOldest")
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(BM_SpdlogAsync<spdlog::async_overflow_policy::block>)
    ->Name("BM_SpdlogAsyncBlock")
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

}  // namespace

namespace {

// The formatting share of a call: header and message into the line buffer.
void CallFormat(char* line, const nsTessaro::LogLineHeader& h, const char* fmt, ...) {
    // FormatLogLine takes a va_list, so this variadic wrapper builds one, as a real log call has
    // to.
    va_list ap;
    va_start(ap, fmt);
    nsTessaro::FormatLogLine(line, h, fmt, ap);
    va_end(ap);
}

void BM_FormatLogLine(benchmark::State& state) {
    struct tm t;
    nsTessaro::LogLineHeader h;
    // Fills the time and the milliseconds first. The assignment below reads h.nMillis while
    // building the new header, before the old one is overwritten. The clock is read once, so its
    // cost stays out of the loop.
    nsTessaro::LogLocalTime(&t, &h.nMillis);
    h = {2,
         &t,
         h.nMillis,
         "Cam(SN00012345)",
         "Tessaro.dll",
         "/src/Modules/Device/GigEDevice.cpp",
         1234,
         "LogPrint_bench",
         4242,
         "nsTessaro::CGigEDevice::Open"};
    char line[nsTessaro::kLogLineSize];
    for (auto _ : state) {
        CallFormat(line, h, "Open device failed! PrivilegeMode[%d], SwitchoverKey[%d], Ret[0x%x]",
                   1, 0, 0x80000003u);
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatLogLine);

}  // namespace
