// Discovery with threads: the selected transports run at once on worker threads, concurrent
// callers are serialised, and the GenTL manager survives listings, lookups and unloads from
// several threads.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/ScriptedFakes.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "Modules/LoadLibrary/GenTLManager.h"
#include "platform/ZtOs.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// Both transports' enumerations wait here for each other: they meet only when they run at
// the same time. A bounded wait keeps a serialised implementation from hanging the test.
struct Rendezvous {
    // Guards nArrived and goes with the condition variable. The other counters are atomic because
    // the test reads them without taking it.
    std::mutex lock;
    std::condition_variable cv;
    int nArrived = 0;
    std::atomic<int> nMet{0};
    std::atomic<uint32_t> nCallerThread{0};
    std::atomic<int> nOnCaller{0};
    // Static, so that it can be handed over as a plain function pointer, with the object
    // travelling in pUser.
    static void Hook(void* pUser) {
        auto* r = static_cast<Rendezvous*>(pUser);
        if (ZT_GetCurrentThreadId() == r->nCallerThread.load())
            ++r->nOnCaller;
        std::unique_lock<std::mutex> g(r->lock);
        ++r->nArrived;
        r->cv.notify_all();
        // Waiting releases the lock, which lets the second transport in. Run together, the second
        // arrival makes the count 2 and both see it, so nMet becomes 2. Run one after the other,
        // the first times out and only the second counts, leaving nMet at 1.
        if (r->cv.wait_for(g, std::chrono::seconds(10), [r] { return r->nArrived >= 2; }))
            ++r->nMet;
    }
};

class EnumManagerMtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The producers' scripted content lasts longer than a test, so it is emptied before each
        // one.
        for (const FakeProducer* p : {&fgGev, &custom})
            p->Clear();
        // Both cameras get the same address and the same network export, which the conflict check
        // in the concurrent test relies on.
        std::vector<ZT_GEV_ENUM_DEVICE_INFO> g = {MakeGigE("g1", 0xC0A80105, 1),
                                                  MakeGigE("g2", 0xC0A80105, 1)};
        gige.Call<void>("ZTTEST_SetDevices", g.data(), 2u, 2u);
        std::vector<ZT_U3V_LIB_DEVICE_INFO> u = {MakeU3V("u1")};
        u3v.Call<void>("ZTTEST_SetDevices", u.data(), 1u, 1u);
        gige.Call<void>("ZTTEST_SetEnumResult", 0u);
        u3v.Call<void>("ZTTEST_SetEnumResult", 0u);
    }
    void TearDown() override {
        // The hooks point to an object on the stack of a test that has ended, so they must be
        // removed before the next enumeration.
        gige.Call<void>("ZTTEST_SetEnterHook", static_cast<void (*)(void*)>(nullptr),
                        static_cast<void*>(nullptr));
        u3v.Call<void>("ZTTEST_SetEnterHook", static_cast<void (*)(void*)>(nullptr),
                       static_cast<void*>(nullptr));
        GetGenTLManager()->DeInit(true);
    }

    ScriptedLib gige{"libZTGigEVisionSDK.so"};
    ScriptedLib u3v{"libZtUsb3vTL.so"};
    FakeProducer fgGev{"ZtFGProducerGEV.cti"};
    FakeProducer custom{"Custom.cti"};
    CDeviceEnumManager manager;
};

TEST_F(EnumManagerMtTest, SelectedTransportsRunAtOnceOnWorkerThreads) {
    Rendezvous meet;
    // Set before the hooks are installed, so that a hook cannot compare against an unset thread
    // id.
    meet.nCallerThread = ZT_GetCurrentThreadId();
    gige.Call<void>("ZTTEST_SetEnterHook", &Rendezvous::Hook, static_cast<void*>(&meet));
    u3v.Call<void>("ZTTEST_SetEnterHook", &Rendezvous::Hook, static_cast<void*>(&meet));
    ZT_TS_DEVICE_INFO_LIST list{};
    ASSERT_EQ(manager.EnumDevicesEx2(0x5, &list, nullptr, kNoSort), ZT_OK);
    // Two GigE cameras and one USB3 camera.
    EXPECT_EQ(list.nDeviceNum, 3u);
    EXPECT_EQ(meet.nMet.load(), 2);
    EXPECT_EQ(meet.nOnCaller.load(), 0);
}

TEST_F(EnumManagerMtTest, ConcurrentCallersEachGetACompleteList) {
    fgGev.AddInterface("GEV0", "GEV");
    fgGev.AddDevice("GEV0", MakeProducerDevice("d0", "GEV", "f1"));
    std::atomic<int> nBad{0};
    std::atomic<bool> bStop{false};
    auto enumerate = [&](bool bLegacy) {
        for (int i = 0; i < 40; ++i) {
            ZT_TS_DEVICE_INFO_LIST list{};
            // Both calls must find four records: two GigE, one USB3 and one from the producer.
            // EnumDevices gets the producer's camera with 0x5 alone, while EnumDevicesEx2 needs
            // 0x40 in the mask as well.
            uint32_t nRet = bLegacy ? manager.EnumDevices(0x5, &list, nullptr, kNoSort)
                                    : manager.EnumDevicesEx2(0x45, &list, nullptr, 0);
            if (nRet != ZT_OK || list.nDeviceNum != 4)
                ++nBad;
        }
    };
    // Device objects check for IP conflicts from their own threads meanwhile.
    std::thread checker([&] {
        ZT_TS_DEVICE_INFO probe{};
        probe.nTLayerType = ZT_TLAYER_GIGE;
        probe.SpecialInfo.stGigEInfo.nCurrentIp = 0xC0A80105;
        probe.SpecialInfo.stGigEInfo.nNetExport = 1;
        // Only the five letters are copied; the zero after them comes from the cleared record. The
        // serial number differs from both cameras while address and export match, so a conflict is
        // a proper answer.
        memcpy(probe.SpecialInfo.stGigEInfo.chSerialNumber, "other", 5);
        while (!bStop.load()) {
            uint32_t nRet = manager.CheckIpConflict(&probe);
            if (nRet != ZT_OK && nRet != ZT_E_IP_CONFLICT)
                ++nBad;
        }
    });
    std::thread a(enumerate, false), b(enumerate, true);
    a.join();
    b.join();
    // Set after both callers have finished, so the conflict checks overlap all of their rounds.
    bStop = true;
    checker.join();
    EXPECT_EQ(nBad.load(), 0);
}

TEST_F(EnumManagerMtTest, GenTLManagerUnderListingsLookupsAndUnloads) {
    custom.AddInterface("IF0", "GEV");
    custom.AddDevice("IF0", MakeProducerDevice("d0", "GEV", "c0"));
    fgGev.AddInterface("GEV0", "GEV");
    fgGev.AddDevice("GEV0", MakeProducerDevice("g0", "GEV", "s0"));
    custom.Call<void>("ZTTEST_SetAlwaysChanged", 1u);
    CGenTLManager* mgr = GetGenTLManager();
    const std::string strCustom = custom.Path();
    std::atomic<int> nBad{0};
    std::atomic<bool> bStop{false};

    std::thread lister([&] {
        for (int i = 0; i < 60; ++i) {
            ZT_GENTL_IF_INFO_LIST ifList{};
            uint32_t nRet = manager.EnumInterfacesByGenTL(&ifList, strCustom.c_str());
            // Unloading between calls is no excuse here: a listing is given the path and must
            // succeed every time. An empty list is accepted and skipped below.
            if (nRet != ZT_OK) {
                ADD_FAILURE() << "listing failed: " << std::hex << nRet;
                ++nBad;
                continue;
            }
            if (ifList.nInterfaceNum == 0)
                continue;
            ZT_GENTL_DEV_INFO_LIST devList{};
            // The producer may have been unloaded in between: a clean failure is fine.
            nRet = manager.EnumDevicesByGenTL(ifList.pIFInfo[0], &devList);
            if (nRet == ZT_OK && devList.nDeviceNum != 1) {
                ADD_FAILURE() << "devices: " << devList.nDeviceNum;
                ++nBad;
            }
        }
    });
    // Unloads without pause and ignores the result, so that the other threads meet a producer in
    // different stages of loading.
    std::thread unloader([&] {
        while (!bStop.load())
            mgr->UnloadGenTLLibrary(strCustom.c_str());
    });
    std::thread looker([&] {
        while (!bStop.load()) {
            GENTL_DEVICE_INFO_INTER record{};
            mgr->GetDeviceInfoBySerialNumber("c0", 0, 0, &record);
            uint32_t nIndex = 0;
            IF_HANDLE hInterface = nullptr;
            // The lookup must succeed before its index is used, and only an interface that was
            // opened is closed. The results are not judged, as the producer may go away at any
            // step.
            if (mgr->GetCtiIndexByInterfaceID("IF0", &nIndex, &hInterface) == ZT_OK &&
                mgr->OpenInterface(true, nIndex, "IF0", &hInterface) == ZT_OK)
                mgr->CloseInterface(true, nIndex, "IF0", false);
        }
    });
    std::thread discovery([&] {
        for (int i = 0; i < 30; ++i) {
            ZT_TS_DEVICE_INFO_LIST list{};
            // 0x40 reaches the other producer, which the unloader does not name, so exactly one
            // camera is expected in each round.
            uint32_t r = manager.EnumDevicesEx2(0x40, &list, nullptr, kNoSort);
            if (r != ZT_OK || list.nDeviceNum != 1) {
                ADD_FAILURE() << "discovery: " << std::hex << r << " count " << list.nDeviceNum;
                ++nBad;
            }
        }
    });
    // The two threads with a fixed number of rounds are joined first. The other two end only after
    // bStop is set, so joining them earlier would wait forever.
    lister.join();
    discovery.join();
    bStop = true;
    unloader.join();
    looker.join();
    EXPECT_EQ(nBad.load(), 0);
}

}  // namespace
