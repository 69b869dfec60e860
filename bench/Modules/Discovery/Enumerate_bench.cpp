// One discovery call over every transport with 16 simulated cameras on each: the USB3
// stand-in and the producers filled through their ZTSIM_ entries, 16 Camera Link cameras on
// pseudo-terminals and 16 GigE cameras answered on loopback only. The transports run at once,
// so a call takes about the slowest transport's time-out, not the sum of them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <CamLPorts.h>
#include <CamLResponder.h>

#include "GvcpDiscoveryResponder.h"
#include "LoopbackGigEDiscovery.h"
#include "Modules/Base/Common.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "ProducerSim.h"
#include "../../../siblings/usb3/ZtSimU3V.h"

using namespace nsTessaro;

namespace {

// Both the number each transport is filled to and the least RunEnumeration accepts. A transport
// may end with more, since FillProducer adds a probe camera on each interface.
constexpr int kCamerasPerTransport = 16;
constexpr uint32_t kGigETimeoutMs = 1000;
// FillProducer enumerates with this mask before and after each probe camera, so that GigE
// discovery takes no part in the setup calls.
constexpr uint32_t kNonGigE = ZT_TLAYER_USB3 | ZT_TLAYER_CAML | ZT_TLAYER_VIR_GIGE |
                              ZT_TLAYER_VIR_USB3 | ZT_TLAYER_FG_GIGE | ZT_TLAYER_FG_CAML |
                              ZT_TLAYER_FG_CXP | ZT_TLAYER_FG_XOF | ZT_TLAYER_VIR_FG;
constexpr uint32_t kEveryTransport = kNonGigE | ZT_TLAYER_GIGE;
const char* const kProducers[] = {"ZtFGProducerGEV.cti", "ZtFGProducerCML.cti",
                                  "ZtFGProducerCXP.cti", "ZtFGProducerXoF.cti",
                                  "libZtProducerVIR.so"};

// Keyed by the transport layer value of each device. A transport without devices has no entry, and
// callers that index the map with its value then read 0.
std::map<uint32_t, int> CountByType(const ZT_TS_DEVICE_INFO_LIST& list) {
    std::map<uint32_t, int> counts;
    for (uint32_t i = 0; i < list.nDeviceNum; ++i)
        ++counts[GetDeviceTLayerType(list.pDeviceInfo[i])];
    return counts;
}

// Every transport with its 16 cameras, made once for the whole run.
struct Stand {
    // Declared first, so it is in place before the manager is constructed and is destroyed after
    // it. The constructor tests it before anything is enumerated.
    tessaro_test::LoopbackGigEDiscovery loopback;
    std::unique_ptr<tessaro_test::GvcpDiscoveryResponder> gige;
    std::vector<std::unique_ptr<ztsim::CamLResponder>> caml;
    std::vector<std::unique_ptr<tessaro_test::ProducerSim>> producers;
    void* hU3V = nullptr;
    CDeviceEnumManager manager;
    // Empty means that setup reached its end. The constructor has no other way to report a
    // failure, and RunEnumeration skips its benchmark with this text.
    std::string error;

    // The order matters: the manager is initialised before the producers are filled, because
    // FillProducer finds out through the manager's own enumeration where a new camera appears.
    Stand() {
        if (!loopback.Ok()) {
            error = "GigE discovery cannot be kept on loopback";
            return;
        }
        manager.Init();
        manager.SetEnumDevTimeout(kGigETimeoutMs);
        std::vector<tessaro_test::GvcpDiscoveryResponder::Camera> cameras;
        for (int i = 0; i < kCamerasPerTransport; ++i)
            cameras.push_back({"TSR-BENCH-GEV" + std::to_string(i), 0x7F00000Au + uint32_t(i)});
        gige = std::make_unique<tessaro_test::GvcpDiscoveryResponder>(cameras);

        ZT_CAML_SERIAL_PORT_LIST ports;
        std::memset(&ports, 0, sizeof(ports));
        // A second view of the same memory: what the loop writes through l is what
        // SetEnumSerialPorts receives in ports.
        auto* l = reinterpret_cast<ztsim::CamLPortList*>(&ports);
        for (int i = 0; i < kCamerasPerTransport; ++i) {
            caml.push_back(std::make_unique<ztsim::CamLResponder>());
            // A responder that does not start ends the loop with the ports gathered so far. The
            // shortage then shows in the fewest_per_transport counter.
            if (!caml.back()->start())
                break;
            // At most one byte less than the field is copied. The memset above left the last byte
            // zero, so a long path is cut but still terminated.
            std::strncpy(l->stPorts[l->nPortNum].chPortName, caml.back()->slavePath().c_str(),
                         sizeof(l->stPorts[0].chPortName) - 1);
            ++l->nPortNum;
        }
        manager.SetEnumSerialPorts(&ports);

        std::string dir;
        GetModuleDirectory(dir);
        // The directory is joined without a separator, so it has to end in one. Opening a library
        // file that the process has already loaded yields the same instance, so cameras added here
        // are seen by every user of that instance.
        hU3V = dlopen((dir + "libZtUsb3vTL.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto* pAdd = hU3V ? reinterpret_cast<decltype(ZTSIM_U3V_AddCamera)*>(
                                dlsym(hU3V, "ZTSIM_U3V_AddCamera"))
                          : nullptr;
        auto* pCount = hU3V ? reinterpret_cast<decltype(ZTSIM_U3V_GetCameraCount)*>(
                                  dlsym(hU3V, "ZTSIM_U3V_GetCameraCount"))
                            : nullptr;
        // Both pointers are also null when the library did not load, so this one test covers a
        // failed dlopen and a missing entry.
        if (pAdd == nullptr || pCount == nullptr) {
            error = "no USB3 stand-in";
            return;
        }
        uint32_t nIndex = 0;
        while (pCount() < uint32_t(kCamerasPerTransport))
            pAdd(nullptr, &nIndex);

        for (const char* pFile : kProducers) {
            producers.push_back(std::make_unique<tessaro_test::ProducerSim>(pFile));
            if (!producers.back()->Ok()) {
                error = std::string("no producer ") + pFile;
                return;
            }
            FillProducer(*producers.back(), pFile);
        }
    }
    // The manager is shut down before the library reference is dropped. The instance from GetStand
    // is not deleted, so this does not run for it.
    ~Stand() {
        manager.DeInit();
        if (hU3V != nullptr)
            dlclose(hU3V);
    }

    // Which transport an interface feeds shows in the list after one camera is added to it;
    // the interface then gets as many more as that transport lacks.
    void FillProducer(const tessaro_test::ProducerSim& sim, const char* pFile) {
        auto* pIfCount =
            sim.Entry<decltype(ZTSIM_GenTL_GetInterfaceCount)>("ZTSIM_GenTL_GetInterfaceCount");
        uint32_t nInterfaces = 0;
        // Returning here leaves the transport short of cameras, which RunEnumeration reports after
        // its timed loop.
        if (pIfCount == nullptr || pIfCount(&nInterfaces) != ZT_OK)
            return;
        for (uint32_t nIf = 0; nIf < nInterfaces; ++nIf) {
            ZT_TS_DEVICE_INFO_LIST list = {};
            manager.EnumDevicesEx2(kNonGigE, &list, nullptr, kNoSort);
            // Taken before the probe camera is added, because the second enumeration writes into
            // the same list.
            std::map<uint32_t, int> before = CountByType(list);
            uint32_t nCam = 0;
            // Serials are cut to 15 characters. The interface number, and below also the camera
            // number, stand in front so that the cut falls in the file name:
            // "B0-10-ZtFGProducerGEV.cti" becomes "B0-10-ZtFGProdu".
            std::string serial = std::string("B") + std::to_string(nIf) + "-" + pFile;
            if (sim.AddCamera(nIf, serial.substr(0, 15).c_str(), &nCam) != ZT_OK)
                continue;
            manager.EnumDevicesEx2(kNonGigE, &list, nullptr, kNoSort);
            std::map<uint32_t, int> after = CountByType(list);
            for (const auto& entry : after) {
                // Indexing before adds a 0 for a transport not seen until now, so its first camera
                // counts as growth.
                if (entry.second <= before[entry.first])
                    continue;
                // Starts from the count that includes the probe: a transport going from 0 to 1
                // gets 15 more. A second interface on a full transport takes it from 16 to 17, and
                // nothing follows.
                for (int n = entry.second; n < kCamerasPerTransport; ++n) {
                    serial = "B" + std::to_string(nIf) + "-" + std::to_string(n) + "-" + pFile;
                    sim.AddCamera(nIf, serial.substr(0, 15).c_str(), &nCam);
                }
            }
        }
    }
};

// The stand is built by the first benchmark that asks for it, ahead of that benchmark's timed
// loop.
Stand& GetStand() {
    static Stand* s_pStand = new Stand;  // outlives the benchmarks; the stand-ins stay loaded
    return *s_pStand;
}

void RunEnumeration(benchmark::State& state, uint32_t nMask) {
    Stand& stand = GetStand();
    if (!stand.error.empty()) {
        state.SkipWithError(stand.error.c_str());
        return;
    }
    ZT_TS_DEVICE_INFO_LIST list = {};
    double dSlowestMs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        uint32_t nRet = stand.manager.EnumDevicesEx2(nMask, &list, nullptr, kNoSort);
        double dMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        // The library reports an average, which could hide one slow call, so the longest is kept
        // for the check against the time-out.
        if (dMs > dSlowestMs)
            dSlowestMs = dMs;
        if (nRet != ZT_OK) {
            state.SkipWithError("enumeration failed");
            return;
        }
    }
    std::map<uint32_t, int> counts = CountByType(list);
    int nTransports = 0, nFewest = kCamerasPerTransport;
    // Walks the mask one bit at a time and ends when the shift pushes the bit out of the 32-bit
    // value. A requested transport with no devices reads as 0 and becomes the fewest.
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((nMask & bit) == 0)
            continue;
        ++nTransports;
        if (counts[bit] < nFewest)
            nFewest = counts[bit];
    }
    // Every transport's own time-out: the GigE one as set, the producers' list updates and the
    // other transports at the default.
    const double dSlowestTimeoutMs = (nMask & ZT_TLAYER_GIGE)
                                         ? std::max(kGigETimeoutMs, kDefaultTransportTimeoutMs)
                                         : kDefaultTransportTimeoutMs;
    // GigE counts with its own time-out and the rest with the default: one GigE and nine others
    // give 1000 plus nine defaults, while GigE alone gives 1000.
    const double dSumTimeoutMs =
        ((nMask & ZT_TLAYER_GIGE) ? kGigETimeoutMs : 0) +
        double(nTransports - ((nMask & ZT_TLAYER_GIGE) ? 1 : 0)) * kDefaultTransportTimeoutMs;
    state.counters["cameras"] = double(list.nDeviceNum);
    state.counters["fewest_per_transport"] = nFewest;
    state.counters["slowest_call_ms"] = dSlowestMs;
    state.counters["slowest_timeout_ms"] = dSlowestTimeoutMs;
    state.counters["sum_timeouts_ms"] = dSumTimeoutMs;
    // The transports run side by side: a call bounded by the sum would mean they ran in turn.
    if (nTransports > 1 && dSlowestMs > dSlowestTimeoutMs + 500)
        state.SkipWithError("a call took longer than the slowest transport's time-out");
    if (nFewest < kCamerasPerTransport)
        state.SkipWithError("a transport did not list its 16 cameras");
}

}  // namespace

// Wall time is what counts here, as a discovery call mostly waits for answers and uses little CPU
// time. The iteration count is fixed because each call may last a whole time-out.
BENCHMARK_CAPTURE(RunEnumeration, every_transport, kEveryTransport)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(RunEnumeration, gige, ZT_TLAYER_GIGE)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(RunEnumeration, usb3, ZT_TLAYER_USB3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RunEnumeration, camera_link, ZT_TLAYER_CAML)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The same transports as kNonGigE without USB3 and Camera Link, which have their own runs above.
BENCHMARK_CAPTURE(RunEnumeration, producers,
                  ZT_TLAYER_VIR_GIGE | ZT_TLAYER_VIR_USB3 | ZT_TLAYER_FG_GIGE | ZT_TLAYER_FG_CAML |
                      ZT_TLAYER_FG_CXP | ZT_TLAYER_FG_XOF | ZT_TLAYER_VIR_FG)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
