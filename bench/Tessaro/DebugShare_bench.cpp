// A register read of a shared camera: through the owner's pipe (debug tool to owner, the
// owner's GVCP read, and back) against the same register read directly over GVCP, in the same
// run. The camera is the simulated one as a program of its own; the owner and the tool are
// this process (the pipe is the same Unix socket either way), the owner's exports called from
// the static core.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "Modules/Pipe/PipeClient.h"
#include "Modules/System/MulProcessDebugManager.h"
#include "Tessaro/Tessaro.h"
#include "kit/SimCameraProcess.h"

using namespace nsTessaro;

namespace {

constexpr const char* kSerial = "DBGBENCH01";
constexpr uint32_t kRegWidth = 0x0100;

struct SharedCamera {
    tessaro_test::SimCameraProcess camera;
    void* h = nullptr;
    CPipeClient client;
    bool bOk = false;

    SharedCamera() {
        // A private IPC directory, and discovery kept on loopback.
        const char* pBase = getenv("TMPDIR");
        std::string strDir =
            std::string(pBase && *pBase ? pBase : "/tmp") + "/tessaro-dbgbench-XXXXXX";
        if (mkdtemp(strDir.data()) == nullptr)
            return;
        setenv("XDG_RUNTIME_DIR", strDir.c_str(), 1);
        setenv("ZTSIM_GEV_DISCOVERY_INTERFACES", "127.0.0.1", 1);
        if (!camera.Start(std::string(TESSARO_OUT_DIR) + "/tessaro_sim_gige", kSerial))
            return;
        if (ZT_TS_Initialize() != ZT_OK)
            return;
        const ZT_TS_DEVICE_INFO* pInfo = nullptr;
        static ZT_TS_DEVICE_INFO_LIST list;
        for (int nRound = 0; nRound < 3 && pInfo == nullptr; ++nRound) {
            std::memset(&list, 0, sizeof(list));
            if (ZT_TS_EnumDevices(ZT_TLAYER_GIGE, &list) != ZT_OK)
                continue;
            for (uint32_t i = 0; i < list.nDeviceNum; ++i) {
                const ZT_GIGE_DEVICE_INFO& gige = list.pDeviceInfo[i]->SpecialInfo.stGigEInfo;
                if (std::strncmp(gige.chSerialNumber, kSerial, sizeof(gige.chSerialNumber)) == 0)
                    pInfo = list.pDeviceInfo[i];
            }
        }
        if (pInfo == nullptr || ZT_TS_CreateHandle(&h, pInfo) != ZT_OK ||
            ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0) != ZT_OK)
            return;
        if (CMulProcessDebugManager::GetInstance()->InitDebugTool() != ZT_OK)
            return;
        const std::string strOwner =
            std::string(pInfo->SpecialInfo.stGigEInfo.chModelName) + "(" + kSerial + ")";
        if (client.Init(strOwner) != ZT_OK)
            return;
        // The owner looks for debug tools every 100 ms; each open waits up to its time-out.
        for (int i = 0; i < 10 && !bOk; ++i)
            bOk = client.PIPE_Open() == ZT_OK;
    }
    ~SharedCamera() {
        client.DeInit();
        CMulProcessDebugManager::GetInstance()->DeInitDebugTool();
        if (h != nullptr) {
            ZT_TS_CloseDevice(h);
            ZT_TS_DestroyHandle(h);
        }
        ZT_TS_Finalize();
    }
};

SharedCamera* Shared() {
    static std::unique_ptr<SharedCamera> s_p(new SharedCamera());
    return s_p.get();
}

void BM_RegisterReadDirectGvcp(benchmark::State& state) {
    SharedCamera* p = Shared();
    if (!p->bOk) {
        state.SkipWithError("no shared camera");
        return;
    }
    uint8_t word[4];
    for (auto _ : state) {
        if (ZT_TS_ReadMemory(p->h, word, kRegWidth, 4) != ZT_OK) {
            state.SkipWithError("GVCP read failed");
            return;
        }
        benchmark::DoNotOptimize(word);
    }
}

void BM_RegisterReadThroughPipe(benchmark::State& state) {
    SharedCamera* p = Shared();
    if (!p->bOk) {
        state.SkipWithError("no shared camera");
        return;
    }
    uint8_t word[4];
    for (auto _ : state) {
        if (p->client.PIPE_ReadMem(word, kRegWidth, 4) != ZT_OK) {
            state.SkipWithError("pipe read failed");
            return;
        }
        benchmark::DoNotOptimize(word);
    }
}

}  // namespace

BENCHMARK(BM_RegisterReadDirectGvcp)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RegisterReadThroughPipe)->UseRealTime()->MinTime(2.0);
