// Register reads of a Camera Link camera through the exports, with the simulated camera on the
// far end of a pseudo-terminal: at 115200 baud and at the fastest rate the two ends negotiate.
// A read is a 28-byte command and a 20-byte acknowledge, ten bits a byte on an 8N1 line; the
// counter "line_limit" is the reads per second the baud rate allows. A pseudo-terminal does not
// pace its bytes, so the measured rate shows the cost of the software path, not the wire.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "CamLResponder.h"
#include "Tessaro/Tessaro.h"
#include "siblings/caml/CamLPortChoice.h"

namespace {

constexpr double kBitsPerRead = (28 + 20) * 10.0;

double BaudOf(uint32_t nCode) {
    static const double kRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
    for (int i = 0; i < 8; ++i)
        if (nCode == (1u << i))
            return kRates[i];
    return 0;
}

void BM_CamLRegisterRead(benchmark::State& state) {
    ztsim::CamLResponder far;
    if (!far.start() || ZT_TS_Initialize() != ZT_OK) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    ZT_CAML_SERIAL_PORT_LIST ports = tessaro_test::PortList({far.slavePath()});
    ZT_TS_DEVICE_INFO_LIST list;
    std::memset(&list, 0, sizeof(list));
    void* hDevice = nullptr;
    if (ZT_CAML_SetEnumSerialPorts(&ports) != ZT_OK ||
        ZT_TS_EnumDevices(ZT_TLAYER_CAML, &list) != ZT_OK || list.nDeviceNum == 0 ||
        ZT_TS_CreateHandle(&hDevice, list.pDeviceInfo[0]) != ZT_OK) {
        state.SkipWithError("no camera on the line");
        ZT_TS_Finalize();
        return;
    }
    uint32_t nCode = 0;
    // The choice waits for the connection; the open applies it.
    const bool bReady = ZT_CAML_SetDeviceBaudrate(hDevice, uint32_t(state.range(0))) == ZT_OK &&
                        ZT_TS_OpenDevice(hDevice, 1, 0) == ZT_OK &&
                        ZT_CAML_GetDeviceBaudrate(hDevice, &nCode) == ZT_OK;
    if (!bReady) {
        state.SkipWithError("open failed");
    } else {
        ZT_TS_INT_VALUE_EX value;
        for (auto _ : state) {
            if (ZT_TS_GetIntValueEx(hDevice, "AcquisitionBurstFrameCount", &value) != ZT_OK) {
                state.SkipWithError("read failed");
                break;
            }
            benchmark::DoNotOptimize(value.nValue);
        }
        state.counters["reads_per_s"] =
            benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["baud"] = BaudOf(nCode);
        state.counters["line_limit"] = BaudOf(nCode) / kBitsPerRead;
        ZT_TS_CloseDevice(hDevice);
    }
    ZT_TS_DestroyHandle(hDevice);
    far.stop();
    ZT_TS_Finalize();
}

}  // namespace

BENCHMARK(BM_CamLRegisterRead)
    ->ArgName("code")
    ->Arg(ZT_CAML_BAUDRATE_115200)
    ->Arg(ZT_CAML_BAUDRATE_AUTOMAX)
    ->UseRealTime();
