// The global exports through libTessaro.so's public header, with fake transports and
// producers beside the library: argument checks, discovery of every transport, handle
// creation for every layer type, start-up and shut-down, and the example's camera list.
#include <dlfcn.h>

#include <string>
#include <vector>

#include <Tessaro/Tessaro.h>

#include "CameraList.h"
#include "kit/ScriptedFakes.h"
#include "kit/TempDir.h"

using namespace tessaro_test;

namespace {

// Drives the library's exported functions against fakes that go by the transports' and producers'
// file names, so no camera hardware is needed. The fixture empties the fakes before a test and
// finalises the library after it. In between, a test plants cameras, enumerates into the shared
// list and hands the records it got to handle creation or to the access check. The order of
// discovery is part of the expected results, so an added camera or a changed search order shows up
// in several tests.
constexpr uint32_t kAll = EXAMPLE_ALL_TRANSPORTS;
constexpr uint32_t kIp = (10u << 24) | 5u;  // 10.0.0.5

class GlobalExportsTest : public ::testing::Test {
  protected:
    // The fakes keep their cameras when the library is finalised, so the producers and the three
    // transport lists are emptied here; otherwise cameras of an earlier test would turn up in the
    // counts of the next.
    void SetUp() override {
        for (const FakeProducer* p : {&fgGev, &fgCml, &fgCxp, &fgXof, &vir, &wq})
            p->Clear();
        SetGigE({});
        SetU3V({});
        SetCamL({});
    }
    void TearDown() override { ZT_TS_Finalize(); }

    void SetGigE(const std::vector<ZT_GEV_ENUM_DEVICE_INFO>& v) const {
        const uint32_t n = static_cast<uint32_t>(v.size());
        gige.Call<void>("ZTTEST_SetDevices", v.data(), n, n);
    }
    void SetU3V(const std::vector<ZT_U3V_LIB_DEVICE_INFO>& v) const {
        const uint32_t n = static_cast<uint32_t>(v.size());
        u3v.Call<void>("ZTTEST_SetDevices", v.data(), n, n);
    }
    void SetCamL(const std::vector<ZT_CAML_LIB_DEVICE_INFO>& v) const {
        const uint32_t n = static_cast<uint32_t>(v.size());
        caml.Call<void>("ZTTEST_SetDevices", v.data(), n, n);
    }
    // One camera on every transport and behind every producer.
    void OneCameraEverywhere() const {
        // Three native cameras, three virtual ones and four behind frame grabbers make the 10
        // devices that other tests count. The producer wq gets none, and adding one here would
        // change those totals.
        SetGigE({MakeGigE("g1", kIp)});
        SetU3V({MakeU3V("u1")});
        SetCamL({MakeCamL("c1")});
        vir.AddCamera("VIF0", "VIRGEV", "vg1");
        vir.AddCamera("VIF1", "VIRU3V", "vu1");
        vir.AddCamera("VIF2", "VIRTLCL", "vf1");
        fgGev.AddCamera("GEV0", "GEV", "fgg1");
        fgCxp.AddCamera("CXP0", "CXP", "cxp1");
        fgCml.AddCamera("CML0", "CL", "cml1");
        fgXof.AddCamera("XOF0", "XoF", "xof1");
    }
    std::vector<uint32_t> Types() const {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < list.nDeviceNum; ++i)
            v.push_back(list.pDeviceInfo[i]->nTLayerType);
        return v;
    }

    ScriptedLib gige{"libZTGigEVisionSDK.so"};
    ScriptedLib u3v{"libZtUsb3vTL.so"};
    ScriptedLib caml{"libZtCamLVision.so"};
    FakeProducer fgGev{"ZtFGProducerGEV.cti"};
    FakeProducer fgCml{"ZtFGProducerCML.cti"};
    FakeProducer fgCxp{"ZtFGProducerCXP.cti"};
    FakeProducer fgXof{"ZtFGProducerXoF.cti"};
    FakeProducer vir{"libZtProducerVIR.so"};
    FakeProducer wq{"libZtWQProducer.so"};
    ZT_TS_DEVICE_INFO_LIST list{};
};

TEST_F(GlobalExportsTest, NullArgumentsAreRefused) {
    ZT_TS_DEVICE_INFO record{};
    record.nTLayerType = ZT_TLAYER_GIGE;
    // A marker that is neither null nor a real handle: a refused creation must not write to the
    // out pointer, and a null start value could not tell an untouched pointer from a cleared one.
    void* const kUntouched = reinterpret_cast<void*>(0x5A5A);
    void* h = kUntouched;
    // The calls run in order while the array is being built and are compared afterwards, so one
    // wrong status does not keep the others from being reported.
    const struct {
        const char* pName;
        uint32_t nStatus;
        uint32_t nExpected;
    } cases[] = {
        {"EnumDevices list", ZT_TS_EnumDevices(kAll, nullptr), ZT_E_INVALID_PARAM},
        {"EnumDevicesEx list", ZT_TS_EnumDevicesEx(kAll, nullptr, "GigEVendor"),
         ZT_E_INVALID_PARAM},
        {"EnumDevicesEx maker", ZT_TS_EnumDevicesEx(kAll, &list, nullptr), ZT_E_INVALID_PARAM},
        {"EnumDevicesEx2 list", ZT_TS_EnumDevicesEx2(kAll, nullptr, nullptr, ZT_SORT_NONE),
         ZT_E_INVALID_PARAM},
        // The out pointer is checked first.
        {"CreateHandle both", ZT_TS_CreateHandle(nullptr, nullptr), ZT_E_HANDLE},
        {"CreateHandle out", ZT_TS_CreateHandle(nullptr, &record), ZT_E_HANDLE},
        {"CreateHandle record", ZT_TS_CreateHandle(&h, nullptr), ZT_E_INVALID_PARAM},
        {"DestroyHandle", ZT_TS_DestroyHandle(nullptr), ZT_E_HANDLE},
        {"DestroyInterface", ZT_TS_DestroyInterface(nullptr), ZT_E_HANDLE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.nStatus, c.nExpected) << c.pName;
    EXPECT_EQ(h, kUntouched);
    EXPECT_FALSE(ZT_TS_IsDeviceAccessible(nullptr, ZT_ACCESS_EXCLUSIVE));
    // Nothing was enumerated on the way.
    EXPECT_EQ(gige.Call<uint32_t>("ZTTEST_Get", "enum"), 0u);
}

TEST_F(GlobalExportsTest, LayerTypesWithoutADeviceClassRegisterNothing) {
    // 0xFFFFFFFF contains the bit of every valid type, so a test for single bits in place of the
    // exact code would let it through. 0x2 and 0x1000 are single bits that none of the ten planted
    // cameras reports.
    for (uint32_t nType : {0u, ZT_TLAYER_ENUM_ID_MASK, 0x2u, 0x1000u, 0xFFFFFFFFu}) {
        ZT_TS_DEVICE_INFO record{};
        record.nTLayerType = nType;
        void* h = nullptr;
        EXPECT_EQ(ZT_TS_CreateHandle(&h, &record), ZT_E_INVALID_PARAM) << nType;
        EXPECT_EQ(h, nullptr) << nType;
    }
}

TEST_F(GlobalExportsTest, EnumeratesEveryTransportWithoutAnExplicitStart) {
    OneCameraEverywhere();
    ASSERT_EQ(ZT_TS_EnumDevicesEx2(kAll, &list, nullptr, ZT_SORT_NONE), ZT_OK);
    EXPECT_EQ(Types(),
              (std::vector<uint32_t>{0x1, 0x10, 0x4, 0x20, 0x8, 0x40, 0x100, 0x80, 0x200, 0x800}));

    // The legacy form reports the virtual and frame-grabber GigE and the virtual USB3 cameras
    // with the native codes, and finds them through the native bits alone.
    ASSERT_EQ(ZT_TS_EnumDevices(ZT_TLAYER_GIGE | ZT_TLAYER_USB3, &list), ZT_OK);
    // Five of the ten cameras match. In order they are native GigE, virtual GigE as 0x1, native
    // USB3, virtual USB3 as 0x4, and the frame-grabber GigE camera as 0x1 again.
    EXPECT_EQ(Types(), (std::vector<uint32_t>{0x1, 0x1, 0x4, 0x4, 0x1}));

    ASSERT_EQ(ZT_TS_EnumDevicesEx(kAll, &list, "U3VVendor"), ZT_OK);
    ASSERT_EQ(list.nDeviceNum, 1u);
    EXPECT_EQ(std::string(list.pDeviceInfo[0]->SpecialInfo.stUsb3VInfo.chSerialNumber), "u1");
}

TEST_F(GlobalExportsTest, CreatesAHandleForEveryLayerTypeTheStandInsServe) {
    OneCameraEverywhere();
    ASSERT_EQ(ZT_TS_EnumDevicesEx2(kAll, &list, nullptr, ZT_SORT_NONE), ZT_OK);
    ASSERT_EQ(list.nDeviceNum, 10u);
    std::vector<void*> handles;
    // All ten handles are created before the first is destroyed, so the library has to hold
    // handles of different layers side by side. A failed check does not stop the loop, so one run
    // names each layer type that fails.
    for (uint32_t i = 0; i < list.nDeviceNum; ++i) {
        void* h = nullptr;
        EXPECT_EQ(ZT_TS_CreateHandle(&h, list.pDeviceInfo[i]), ZT_OK)
            << list.pDeviceInfo[i]->nTLayerType;
        EXPECT_NE(h, nullptr);
        handles.push_back(h);
    }
    for (size_t i = 0; i < handles.size(); ++i) {
        // Either name destroys; the second destruction finds nothing.
        EXPECT_EQ(i % 2 ? ZT_TS_DestroyInterface(handles[i]) : ZT_TS_DestroyHandle(handles[i]),
                  ZT_OK);
        EXPECT_EQ(ZT_TS_DestroyHandle(handles[i]), ZT_E_HANDLE);
    }
}

TEST_F(GlobalExportsTest, DestroyInterfaceIsTheSameEntryPoint) {
    // RTLD_NOLOAD succeeds only if the library is already in the process, so the lookups see the
    // loaded copy and no second one is brought in. It still takes a reference, which dlclose gives
    // back.
    void* hLib = dlopen((ProgramDir() + "libTessaro.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(hLib, nullptr);
    void* pDestroy = dlsym(hLib, "ZT_TS_DestroyHandle");
    // Checked before the comparison, because two failed lookups would both be null and compare
    // equal.
    EXPECT_NE(pDestroy, nullptr);
    EXPECT_EQ(pDestroy, dlsym(hLib, "ZT_TS_DestroyInterface"));
    // Internals stay hidden.
    EXPECT_EQ(dlsym(hLib, "_ZN9nsTessaro13GetSdkContextEv"), nullptr);
    dlclose(hLib);
}

TEST_F(GlobalExportsTest, AccessibilityByTransport) {
    OneCameraEverywhere();
    ASSERT_EQ(ZT_TS_EnumDevicesEx2(ZT_TLAYER_CAML, &list, nullptr, ZT_SORT_NONE), ZT_OK);
    ASSERT_EQ(list.nDeviceNum, 1u);
    // The camera is present and was just enumerated, so the refusal comes from its transport and
    // not from a missing device.
    EXPECT_FALSE(ZT_TS_IsDeviceAccessible(list.pDeviceInfo[0], ZT_ACCESS_EXCLUSIVE));
    ZT_TS_DEVICE_INFO debug{};
    debug.nTLayerType = ZT_TLAYER_DEBUG;
    EXPECT_FALSE(ZT_TS_IsDeviceAccessible(&debug, ZT_ACCESS_EXCLUSIVE));
}

TEST_F(GlobalExportsTest, StartAndShutDownAreIdempotent) {
    EXPECT_EQ(ZT_TS_Finalize(), ZT_OK);  // never started
    EXPECT_EQ(ZT_TS_Initialize(), ZT_OK);
    EXPECT_EQ(ZT_TS_Initialize(), ZT_OK);
    EXPECT_EQ(ZT_TS_Finalize(), ZT_OK);
    EXPECT_EQ(ZT_TS_Finalize(), ZT_OK);
}

TEST_F(GlobalExportsTest, FinaliseClosesHandlesAndTheNextCallStartsAgain) {
    OneCameraEverywhere();
    ASSERT_EQ(
        ZT_TS_EnumDevicesEx2(ZT_TLAYER_GIGE | ZT_TLAYER_VIR_GIGE, &list, nullptr, ZT_SORT_NONE),
        ZT_OK);
    ASSERT_EQ(list.nDeviceNum, 2u);
    // One handle for each kind of backend: a native transport library serves the first, a producer
    // the second. Discovery puts GigE at index 0 and virtual GigE at index 1.
    void* hGigE = nullptr;
    void* hVirtual = nullptr;
    ASSERT_EQ(ZT_TS_CreateHandle(&hGigE, list.pDeviceInfo[0]), ZT_OK);
    ASSERT_EQ(ZT_TS_CreateHandle(&hVirtual, list.pDeviceInfo[1]), ZT_OK);
    ASSERT_EQ(ZT_TS_Finalize(), ZT_OK);
    EXPECT_EQ(ZT_TS_DestroyHandle(hGigE), ZT_E_HANDLE);
    EXPECT_EQ(ZT_TS_DestroyHandle(hVirtual), ZT_E_HANDLE);

    // The transports and producers were unloaded; enumeration loads them again.
    ASSERT_EQ(ZT_TS_EnumDevicesEx2(kAll, &list, nullptr, ZT_SORT_NONE), ZT_OK);
    EXPECT_EQ(list.nDeviceNum, 10u);
}

// The example's listing: one line per camera with transport, model, serial and address.
TEST_F(GlobalExportsTest, ExampleListsEveryCamera) {
    TempDir tmp;
    const std::string out = tmp.File("cameras.txt");
    uint32_t nFound = 0;
    FILE* f = fopen(out.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ExamplePrintCameras(f, EXAMPLE_ALL_TRANSPORTS, &nFound), ZT_OK);
    fclose(f);
    EXPECT_EQ(nFound, 0u);
    EXPECT_EQ(TempDir::Read(out), "no camera found\n");

    SetGigE({MakeGigE("g1", kIp)});
    SetU3V({MakeU3V("u1")});
    SetCamL({MakeCamL("c1")});
    vir.AddCamera("VIF0", "VIRGEV", "vg1");
    fgCxp.AddCamera("CXP0", "CXP", "cxp1");
    f = fopen(out.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ExamplePrintCameras(f, EXAMPLE_ALL_TRANSPORTS, &nFound), ZT_OK);
    fclose(f);
    EXPECT_EQ(nFound, 5u);
    // The lines follow discovery, not the calls above: the virtual GigE camera was added fourth
    // but is listed second. The address depends on the transport: an IP address, a USB device
    // number, a serial port or the grabber's interface name.
    EXPECT_EQ(TempDir::Read(out),
              "transport: GigE, model: GigE-g1, serial: g1, address: 10.0.0.5\n"
              "transport: VirtualGigE, model: Model-vg1, serial: vg1, address: 0.0.0.0\n"
              "transport: USB3, model: U3V-u1, serial: u1, address: usb device 7\n"
              "transport: CameraLink, model: CamL-c1, serial: c1, address: ttyS-c1\n"
              "transport: FrameGrabberCoaXPress, model: Model-cxp1, serial: cxp1, address: CXP0\n");
}

}  // namespace
