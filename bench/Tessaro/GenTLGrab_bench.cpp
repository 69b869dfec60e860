// Frames from the virtual producer's camera at 1920x1080 Mono8 with no image content: through
// the exports (ZT_TS_GetImageBuffer and ZT_TS_FreeImageBuffer), and through the producer's own
// entries in the loop a bare consumer runs (EventGetData, DSGetBufferInfo, DSQueueBuffer).
// The difference of the two times per frame is what the library adds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Modules/Discovery/ProducerSim.h"
#include "Modules/LoadLibrary/GenTLEntries.h"
#include "Tessaro/Tessaro.h"

using tessaro_test::ProducerSim;

namespace {

// Two benchmarks follow the same course: load the simulated producer, add one camera, bring it to
// streaming, time only the fetching and handing back of frames, then take everything down. Setup
// steps are chained so that the first failure stops the rest and leaves bReady false. Handles
// start as nullptr, which lets the teardown at the end close just what was opened. Each run that
// got through its first checks ends with ResetProducer, so the camera added for one benchmark does
// not stay for the next.
constexpr const char* kProducer = "libZtProducerVIR.so";
constexpr const char* kSerial = "BENCH1080";
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// Announced by the direct benchmark alone; at 1920 * 1080 = 2073600 bytes each, eight take about
// 16.6 MB.
constexpr uint32_t kBuffers = 8;

// The benchmark's own camera on the producer's first interface, sending frames without pixels.
bool AddBenchCamera(const ProducerSim& sim, uint32_t* pCamera) {
    auto* pAdd = sim.Entry<decltype(ZTSIM_GenTL_AddCamera)>("ZTSIM_GenTL_AddCamera");
    auto* pNoContent =
        sim.Entry<decltype(ZTSIM_GenTL_SetNoImageContent)>("ZTSIM_GenTL_SetNoImageContent");
    if (pAdd == nullptr || pNoContent == nullptr)
        return false;
    // Zeroed first and copied one byte short, so the serial number stays terminated even if it
    // fills the field.
    ZTSIM_CAMERA_CONFIG config = {};
    std::strncpy(config.chSerialNumber, kSerial, sizeof(config.chSerialNumber) - 1);
    config.nSensorWidth = kWidth;
    config.nSensorHeight = kHeight;
    // The second call needs the camera index that the first one writes to *pCamera, so their order
    // is fixed.
    return pAdd(0, &config, pCamera) == ZT_OK && pNoContent(0, *pCamera, 1) == ZT_OK;
}

void ResetProducer(const ProducerSim& sim) {
    if (auto* pReset = sim.Entry<decltype(ZTSIM_GenTL_Reset)>("ZTSIM_GenTL_Reset"))
        pReset();
}

void BM_GenTLGrabThroughTheExports(benchmark::State& state) {
    ProducerSim sim(kProducer);
    uint32_t nCamera = 0;
    // The camera has to exist before the enumeration below, which finds it by its serial number.
    if (!sim.Ok() || ZT_TS_Initialize() != ZT_OK || !AddBenchCamera(sim, &nCamera)) {
        state.SkipWithError("producer not loaded");
        return;
    }
    void* hDevice = nullptr;
    ZT_GENTL_IF_INFO_LIST interfaces;
    ZT_GENTL_DEV_INFO_LIST devices;
    std::memset(&interfaces, 0, sizeof(interfaces));
    std::memset(&devices, 0, sizeof(devices));
    if (ZT_TS_EnumInterfacesByGenTL(&interfaces, kProducer) == ZT_OK &&
        interfaces.nInterfaceNum > 0 &&
        ZT_TS_EnumDevicesByGenTL(interfaces.pIFInfo[0], &devices) == ZT_OK) {
        for (uint32_t i = 0; i < devices.nDeviceNum; ++i)
            if (std::strcmp(devices.pDeviceInfo[i]->chSerialNumber, kSerial) == 0)
                ZT_TS_CreateHandleByGenTL(&hDevice, devices.pDeviceInfo[i]);
    }
    // Format and size are settled before grabbing starts, because the loop expects one byte per
    // pixel and thus 2073600 bytes per frame.
    bool bReady = hDevice != nullptr && ZT_TS_OpenDevice(hDevice, 1, 0) == ZT_OK &&
                  ZT_TS_SetEnumValueByString(hDevice, "PixelFormat", "Mono8") == ZT_OK &&
                  ZT_TS_SetIntValueEx(hDevice, "Width", kWidth) == ZT_OK &&
                  ZT_TS_SetIntValueEx(hDevice, "Height", kHeight) == ZT_OK &&
                  ZT_TS_StartGrabbing(hDevice) == ZT_OK;
    // There is no return here: a device that was created must still be closed and destroyed below.
    if (!bReady)
        state.SkipWithError("camera not grabbing");
    ZT_TS_FRAME_OUT frame;
    std::memset(&frame, 0, sizeof(frame));
    uint64_t nFrames = 0;
    for (auto _ : state) {
        if (!bReady)
            break;
        // Handing the frame back is part of the timed body, as requeueing is in the other
        // benchmark, so the two times cover the same round trip.
        if (ZT_TS_GetImageBuffer(hDevice, &frame, 1000) != ZT_OK ||
            frame.stFrameInfo.nFrameLenEx != uint64_t{kWidth} * kHeight ||
            ZT_TS_FreeImageBuffer(hDevice, &frame) != ZT_OK) {
            state.SkipWithError("frame lost");
            break;
        }
        ++nFrames;
    }
    // kIsRate divides the count by the measured time, here wall time: 2400 frames in 2 s show as
    // 1200.
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(nFrames), benchmark::Counter::kIsRate);
    if (hDevice != nullptr) {
        ZT_TS_StopGrabbing(hDevice);
        ZT_TS_CloseDevice(hDevice);
        ZT_TS_DestroyHandle(hDevice);
    }
    // The producer is unloaded only after the handle made from it is gone, and before the library
    // is finalised.
    ZT_TS_UnloadGenTLLibrary(kProducer);
    ZT_TS_Finalize();
    ResetProducer(sim);
}

// The producer's entries, resolved from the same loaded module.
struct Entries {
// Each table row becomes a null pointer member: a row named DSQueueBuffer gives "PDSQueueBuffer
// DSQueueBuffer = nullptr;". The same macro fills all five arguments, so every row is treated
// alike.
#define GB_MEMBER(name, ...) P##name name = nullptr;
    ZT_GENTL_ENTRY_TABLE(GB_MEMBER, GB_MEMBER, GB_MEMBER, GB_MEMBER, GB_MEMBER)
#undef GB_MEMBER
    bool Resolve(const ProducerSim& sim) {
        bool bAll = true;
// The member's name, turned into a string, is the symbol looked up. A missing entry makes the
// result false but does not stop the remaining lookups.
#define GB_RESOLVE(name, ...)                                \
    name = sim.Entry<std::remove_pointer_t<P##name>>(#name); \
    bAll = bAll && name != nullptr;
        ZT_GENTL_ENTRY_TABLE(GB_RESOLVE, GB_RESOLVE, GB_RESOLVE, GB_RESOLVE, GB_RESOLVE)
#undef GB_RESOLVE
        return bAll;
    }
};

// nSize goes in as the buffer's capacity. A failed query gives an empty string and no error, so
// the caller judges by the open call that receives the ID.
std::string IdText(const std::function<GC_ERROR(char*, size_t*)>& query) {
    char chId[256] = {};
    size_t nSize = sizeof(chId);
    return query(chId, &nSize) == GC_ERR_SUCCESS ? std::string(chId) : std::string();
}

void BM_GenTLGrabThroughTheProducer(benchmark::State& state) {
    ProducerSim sim(kProducer);
    Entries p;
    uint32_t nCamera = 0;
    if (!sim.Ok() || !p.Resolve(sim) || !AddBenchCamera(sim, &nCamera)) {
        state.SkipWithError("producer not loaded");
        return;
    }
    TL_HANDLE hTL = nullptr;
    IF_HANDLE hIF = nullptr;
    DEV_HANDLE hDev = nullptr;
    DS_HANDLE hDS = nullptr;
    EVENT_HANDLE hEvent = nullptr;
    bool8_t bChanged = 0;
    std::vector<std::unique_ptr<uint8_t[]>> memory;
    std::vector<BUFFER_HANDLE> buffers;
    const size_t nBufferSize = size_t{kWidth} * kHeight;
    // The order is that of GenTL: library, system, interface, device. Each list is updated before
    // an ID is asked for by index, since the indexes refer to the updated list.
    bool bReady = p.GCInitLib() == GC_ERR_SUCCESS && p.TLOpen(&hTL) == GC_ERR_SUCCESS &&
                  p.TLUpdateInterfaceList(hTL, &bChanged, 1000) == GC_ERR_SUCCESS &&
                  p.TLOpenInterface(hTL, IdText([&](char* b, size_t* n) {
                                             return p.TLGetInterfaceID(hTL, 0, b, n);
                                         }).c_str(),
                                    &hIF) == GC_ERR_SUCCESS &&
                  p.IFUpdateDeviceList(hIF, &bChanged, 1000) == GC_ERR_SUCCESS;
    if (bReady) {
        uint32_t nDevices = 0;
        // The camera's index serves as its place in the device list, so index 0 needs at least one
        // device.
        bReady = p.IFGetNumDevices(hIF, &nDevices) == GC_ERR_SUCCESS && nDevices > nCamera;
        const std::string strDevice =
            IdText([&](char* b, size_t* n) { return p.IFGetDeviceID(hIF, nCamera, b, n); });
        bReady = bReady && p.IFOpenDevice(hIF, strDevice.c_str(), DEVICE_ACCESS_CONTROL, &hDev) ==
                               GC_ERR_SUCCESS;
    }
    if (bReady) {
        const std::string strStream =
            IdText([&](char* b, size_t* n) { return p.DevGetDataStreamID(hDev, 0, b, n); });
        // The event is registered before acquisition starts, so the first filled buffer is already
        // signalled through it.
        bReady = p.DevOpenDataStream(hDev, strStream.c_str(), &hDS) == GC_ERR_SUCCESS &&
                 p.GCRegisterEvent(hDS, EVENT_NEW_BUFFER, &hEvent) == GC_ERR_SUCCESS;
    }
    for (uint32_t i = 0; bReady && i < kBuffers; ++i) {
        memory.emplace_back(new uint8_t[nBufferSize]);
        BUFFER_HANDLE hBuffer = nullptr;
        bReady = p.DSAnnounceBuffer(hDS, memory.back().get(), nBufferSize, nullptr, &hBuffer) ==
                     GC_ERR_SUCCESS &&
                 p.DSQueueBuffer(hDS, hBuffer) == GC_ERR_SUCCESS;
        // Stored even when a step failed: a null handle is skipped in the teardown, and one
        // announced but not queued still gets revoked.
        buffers.push_back(hBuffer);
    }
    bReady = bReady &&
             p.DSStartAcquisition(hDS, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE) == GC_ERR_SUCCESS;
    if (!bReady)
        state.SkipWithError("stream not running");
    // What a bare consumer reads of each buffer: sides, format, place, size, id, time stamp.
    const BUFFER_INFO_CMD kInfos[] = {
        BUFFER_INFO_WIDTH, BUFFER_INFO_HEIGHT,  BUFFER_INFO_PIXELFORMAT, BUFFER_INFO_BASE,
        BUFFER_INFO_SIZE,  BUFFER_INFO_FRAMEID, BUFFER_INFO_TIMESTAMP};
    uint64_t nFrames = 0;
    for (auto _ : state) {
        if (!bReady)
            break;
        // Laid out as GenTL delivers a new-buffer event: the buffer's handle, then the private
        // pointer given at announcement, here nullptr.
        struct {
            BUFFER_HANDLE hBuffer;
            void* pPrivate;
        } stData = {nullptr, nullptr};
        size_t nSize = sizeof(stData);
        if (p.EventGetData(hEvent, &stData, &nSize, 1000) != GC_ERR_SUCCESS) {
            state.SkipWithError("frame lost");
            break;
        }
        uint64_t nValues[sizeof(kInfos) / sizeof(kInfos[0])] = {};
        for (size_t i = 0; i < sizeof(kInfos) / sizeof(kInfos[0]); ++i) {
            INFO_DATATYPE nType = 0;
            // The size is both input and output, so it is set anew for each query; eight bytes
            // hold the widest of these values.
            size_t nValueSize = sizeof(nValues[i]);
            p.DSGetBufferInfo(hDS, stData.hBuffer, kInfos[i], &nType, &nValues[i], &nValueSize);
        }
        benchmark::DoNotOptimize(nValues);
        // Without this the producer would run out of its eight buffers and the next wait would
        // time out.
        p.DSQueueBuffer(hDS, stData.hBuffer);
        ++nFrames;
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(nFrames), benchmark::Counter::kIsRate);
    // Buffers can be revoked only once acquisition has stopped and the flush has taken them off
    // the queues. Their memory, owned by the vector, lives until the function returns and so
    // outlasts the revoking.
    if (hDS != nullptr) {
        p.DSStopAcquisition(hDS, ACQ_STOP_FLAGS_DEFAULT);
        p.DSFlushQueue(hDS, ACQ_QUEUE_ALL_DISCARD);
        for (BUFFER_HANDLE hBuffer : buffers)
            if (hBuffer != nullptr)
                p.DSRevokeBuffer(hDS, hBuffer, nullptr, nullptr);
        if (hEvent != nullptr)
            p.GCUnregisterEvent(hDS, EVENT_NEW_BUFFER);
        p.DSClose(hDS);
    }
    if (hDev != nullptr)
        p.DevClose(hDev);
    if (hIF != nullptr)
        p.IFClose(hIF);
    if (hTL != nullptr)
        p.TLClose(hTL);
    p.GCCloseLib();
    ResetProducer(sim);
}

// Real time is measured because waiting for a frame uses hardly any CPU time.
BENCHMARK(BM_GenTLGrabThroughTheExports)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GenTLGrabThroughTheProducer)->UseRealTime()->MinTime(2.0);

}  // namespace
