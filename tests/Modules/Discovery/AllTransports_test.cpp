// One discovery call over every stand-in transport at once: the GigE fake camera on loopback,
// the USB3 stand-in, a Camera Link camera on a pseudo-terminal and the producers. Merge order,
// manufacturer filter, sorting, hot-plug between two calls and a producer failing on one
// interface.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include <CamLPorts.h>
#include <CamLResponder.h>

#include "FakeCamera.h"
#include "LoopbackGigEDiscovery.h"
#include "Modules/Base/Common.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "ProducerSim.h"
#include "Tessaro/ZtDeviceInfo.h"
#include "kit/LogCapture.h"
#include "../../../siblings/usb3/ZtSimU3V.h"

using namespace nsTessaro;

namespace {

constexpr uint32_t kEveryTransport =
    ZT_TLAYER_GIGE | ZT_TLAYER_USB3 | ZT_TLAYER_CAML | ZT_TLAYER_VIR_GIGE | ZT_TLAYER_VIR_USB3 |
    ZT_TLAYER_FG_GIGE | ZT_TLAYER_FG_CAML | ZT_TLAYER_FG_CXP | ZT_TLAYER_FG_XOF | ZT_TLAYER_VIR_FG;

// The fixed merge order of one call.
int MergeRank(uint32_t nType) {
    // The position in this table is the rank: ZT_TLAYER_USB3 gives 2 and ZT_TLAYER_CAML gives 4. A
    // type that is not listed gives -1, which the test reports as an error, so a new transport
    // needs an entry here.
    const uint32_t order[] = {ZT_TLAYER_GIGE,     ZT_TLAYER_VIR_GIGE, ZT_TLAYER_USB3,
                              ZT_TLAYER_VIR_USB3, ZT_TLAYER_CAML,     ZT_TLAYER_FG_GIGE,
                              ZT_TLAYER_FG_CXP,   ZT_TLAYER_FG_CAML,  ZT_TLAYER_FG_XOF,
                              ZT_TLAYER_VIR_FG};
    for (int i = 0; i < int(sizeof(order) / sizeof(order[0])); ++i)
        if (order[i] == nType)
            return i;
    return -1;
}

// A fixed-size field may be filled to its last byte without a zero, so the search for the end
// stops at n. The view points into the record and must not outlive it.
std::string_view Text(const char* p, size_t n) {
    return std::string_view(p, strnlen(p, n));
}
// Takes the size from the field itself, so it works only on character arrays. With a pointer,
// sizeof would give the size of the pointer.
#define FIELD(f) Text(f, sizeof(f))

// The transport type decides which member of SpecialInfo holds the serial number. Cameras behind a
// GigE frame grabber use the GigE member; the other frame-grabber types fall to the default.
std::string_view SerialOf(const ZT_TS_DEVICE_INFO& d) {
    switch (GetDeviceTLayerType(&d)) {
        case ZT_TLAYER_GIGE:
        case ZT_TLAYER_VIR_GIGE:
        case ZT_TLAYER_FG_GIGE:
            return FIELD(d.SpecialInfo.stGigEInfo.chSerialNumber);
        case ZT_TLAYER_USB3:
        case ZT_TLAYER_VIR_USB3:
            return FIELD(d.SpecialInfo.stUsb3VInfo.chSerialNumber);
        case ZT_TLAYER_CAML:
            return FIELD(d.SpecialInfo.stCamLInfo.chSerialNumber);
        default:
            return FIELD(d.SpecialInfo.stFGInfo.chSerialNumber);
    }
}

// Follows the same choice of member as SerialOf, so both switches must be changed together. The
// frame-grabber member holds the maker in chVendorName.
std::string_view ManufacturerOf(const ZT_TS_DEVICE_INFO& d) {
    switch (GetDeviceTLayerType(&d)) {
        case ZT_TLAYER_GIGE:
        case ZT_TLAYER_VIR_GIGE:
        case ZT_TLAYER_FG_GIGE:
            return FIELD(d.SpecialInfo.stGigEInfo.chManufacturerName);
        case ZT_TLAYER_USB3:
        case ZT_TLAYER_VIR_USB3:
            return FIELD(d.SpecialInfo.stUsb3VInfo.chManufacturerName);
        case ZT_TLAYER_CAML:
            return FIELD(d.SpecialInfo.stCamLInfo.chManufacturerName);
        default:
            return FIELD(d.SpecialInfo.stFGInfo.chVendorName);
    }
}

// Types without a record have no entry in the map. Reading one with [] adds it with the value 0,
// which matters where two maps are compared as a whole.
std::map<uint32_t, int> CountByType(const ZT_TS_DEVICE_INFO_LIST& list) {
    std::map<uint32_t, int> counts;
    for (uint32_t i = 0; i < list.nDeviceNum; ++i)
        ++counts[GetDeviceTLayerType(list.pDeviceInfo[i])];
    return counts;
}

bool Lists(const ZT_TS_DEVICE_INFO_LIST& list, std::string_view serial) {
    for (uint32_t i = 0; i < list.nDeviceNum; ++i)
        if (SerialOf(*list.pDeviceInfo[i]) == serial)
            return true;
    return false;
}

// The USB3 stand-in's scripting entries, from the module the library loads.
class U3VSim {
  public:
    // Opening the same file again gives the same loaded module, so cameras added here are the ones
    // the discovery sees. The file name is appended directly, so the directory must end with its
    // separator.
    U3VSim() {
        std::string dir;
        GetModuleDirectory(dir);
        m_hModule = dlopen((dir + "libZtUsb3vTL.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    // Gives up this object's own reference; the module stays loaded while others still hold it.
    ~U3VSim() {
        if (m_hModule != nullptr)
            dlclose(m_hModule);
    }
    // Must be true before Add or Unplug is called, as both call what dlsym returns without
    // checking it. SetUp asserts this.
    bool Ok() const {
        return m_hModule != nullptr && dlsym(m_hModule, "ZTSIM_U3V_AddCamera") != nullptr;
    }
    // The configuration starts zeroed and each copy leaves out the last byte, so the texts end in
    // a zero even when cut. The index written to pIndex is what Unplug needs later.
    uint32_t Add(const char* pSerial, const char* pVendor, uint32_t* pIndex) const {
        ZTSIM_U3V_CAMERA_CONFIG config = {};
        std::strncpy(config.chSerialNumber, pSerial, sizeof(config.chSerialNumber) - 1);
        std::strncpy(config.chVendorName, pVendor, sizeof(config.chVendorName) - 1);
        auto* p = reinterpret_cast<decltype(ZTSIM_U3V_AddCamera)*>(
            dlsym(m_hModule, "ZTSIM_U3V_AddCamera"));
        return p(&config, pIndex);
    }
    uint32_t Unplug(uint32_t nIndex) const {
        auto* p =
            reinterpret_cast<decltype(ZTSIM_U3V_Unplug)*>(dlsym(m_hModule, "ZTSIM_U3V_Unplug"));
        return p(nIndex, ZT_E_NO_DATA);
    }

  private:
    void* m_hModule = nullptr;
};

class AllTransports : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(loopback.Ok());
        ASSERT_TRUE(u3v.Ok());
        ASSERT_TRUE(cxp.Ok());
        ASSERT_EQ(manager.Init(), ZT_OK);
    }
    // Runs after a failed assertion in the test body too, so a fault that was armed but not used
    // up does not reach the next test.
    void TearDown() override {
        cxp.ClearFaults();
        manager.DeInit();
    }
    void UseCameraLinkPort(const ztsim::CamLResponder& far) {
        ZT_CAML_SERIAL_PORT_LIST ports;
        std::memset(&ports, 0, sizeof(ports));
        auto* l = reinterpret_cast<ztsim::CamLPortList*>(&ports);
        l->nPortNum = 1;
        std::strncpy(l->stPorts[0].chPortName, far.slavePath().c_str(),
                     sizeof(l->stPorts[0].chPortName) - 1);
        ASSERT_EQ(manager.SetEnumSerialPorts(&ports), ZT_OK);
    }
    tessaro_test::LoopbackGigEDiscovery loopback;
    U3VSim u3v;
    tessaro_test::ProducerSim cxp{"ZtFGProducerCXP.cti"};
    CDeviceEnumManager manager;
};

}  // namespace

TEST_F(AllTransports, OneCallFindsEveryTransportInTheFixedOrderFilteredAndSorted) {
    gige_test::FakeCamera camera("TSR-ALL-GEV");
    ASSERT_TRUE(camera.Running());
    ztsim::CamLResponder far;
    ASSERT_TRUE(far.start()) << "no pseudo-terminal available";
    UseCameraLinkPort(far);
    uint32_t nIndex = 0;
    ASSERT_EQ(u3v.Add("TSR-ALL-U3V", "", &nIndex), ZT_OK);

    ZT_TS_DEVICE_INFO_LIST list = {};
    ASSERT_EQ(manager.EnumDevicesEx2(kEveryTransport, &list, nullptr, kNoSort), ZT_OK);
    std::map<uint32_t, int> counts = CountByType(list);
    EXPECT_GE(counts[ZT_TLAYER_GIGE], 1);
    // One of the two is the camera added above, the other was there already.
    EXPECT_EQ(counts[ZT_TLAYER_USB3], 2);
    EXPECT_EQ(counts[ZT_TLAYER_CAML], 1);
    EXPECT_EQ(counts[ZT_TLAYER_VIR_GIGE], 1);
    EXPECT_EQ(counts[ZT_TLAYER_VIR_USB3], 1);
    EXPECT_EQ(counts[ZT_TLAYER_FG_GIGE], 3);
    EXPECT_EQ(counts[ZT_TLAYER_FG_CXP], 3);
    EXPECT_EQ(counts[ZT_TLAYER_FG_CAML], 2);
    EXPECT_EQ(counts[ZT_TLAYER_FG_XOF], 1);
    EXPECT_EQ(counts[ZT_TLAYER_VIR_FG], 1);
    EXPECT_TRUE(Lists(list, "TSR-ALL-GEV"));
    EXPECT_TRUE(Lists(list, far.camera().config().id.serial));
    // Ranks may repeat but not fall, since one transport can report several cameras. With a single
    // GigE camera the counts above give 0, 1, 2, 2, 3, 4, 5, 5, 5, 6, 6, 6, 7, 7, 8, 9.
    int nLastRank = -1;
    for (uint32_t i = 0; i < list.nDeviceNum; ++i) {
        int nRank = MergeRank(GetDeviceTLayerType(list.pDeviceInfo[i]));
        ASSERT_GE(nRank, 0) << std::hex << list.pDeviceInfo[i]->nTLayerType;
        EXPECT_GE(nRank, nLastRank) << "record " << i << " breaks the merge order";
        nLastRank = nRank;
    }

    // Filter by the manufacturer the GigE fake camera reports.
    std::string manufacturer;
    // The name is taken from the fake camera's own record, and the expected number is counted over
    // the unfiltered list, so neither is tied to a fixed text or count.
    uint32_t nOfMaker = 0;
    for (uint32_t i = 0; i < list.nDeviceNum; ++i)
        if (SerialOf(*list.pDeviceInfo[i]) == "TSR-ALL-GEV")
            manufacturer = ManufacturerOf(*list.pDeviceInfo[i]);
    ASSERT_FALSE(manufacturer.empty());
    for (uint32_t i = 0; i < list.nDeviceNum; ++i)
        nOfMaker += ManufacturerOf(*list.pDeviceInfo[i]) == manufacturer;
    ZT_TS_DEVICE_INFO_LIST filtered = {};
    ASSERT_EQ(manager.EnumDevicesEx2(kEveryTransport, &filtered, manufacturer.c_str(), kNoSort),
              ZT_OK);
    EXPECT_EQ(filtered.nDeviceNum, nOfMaker);
    // At least one record must drop out; otherwise a filter that does nothing would pass as well.
    EXPECT_LT(filtered.nDeviceNum, list.nDeviceNum);
    EXPECT_TRUE(Lists(filtered, "TSR-ALL-GEV"));
    for (uint32_t i = 0; i < filtered.nDeviceNum; ++i)
        EXPECT_EQ(ManufacturerOf(*filtered.pDeviceInfo[i]), manufacturer);

    ZT_TS_DEVICE_INFO_LIST bySerial = {};
    // Sort key 0 orders by serial number across all transports, so the merge order no longer
    // holds. Equal serial numbers may stand next to each other, hence LE and not LT.
    ASSERT_EQ(manager.EnumDevicesEx2(kEveryTransport, &bySerial, nullptr, 0), ZT_OK);
    EXPECT_EQ(bySerial.nDeviceNum, list.nDeviceNum);
    for (uint32_t i = 1; i < bySerial.nDeviceNum; ++i)
        EXPECT_LE(SerialOf(*bySerial.pDeviceInfo[i - 1]), SerialOf(*bySerial.pDeviceInfo[i]))
            << "at " << i;

    ZT_TS_DEVICE_INFO_LIST byIp = {};
    ASSERT_EQ(manager.EnumDevicesEx2(kEveryTransport, &byIp, nullptr, 2), ZT_OK);
    ASSERT_GE(byIp.nDeviceNum, 1u);
    // Masking leaves the type unchanged only if it is one of the three GigE kinds; a USB3 record
    // would give 0 and fail. Just the first record is checked.
    EXPECT_EQ(GetDeviceTLayerType(byIp.pDeviceInfo[0]) &
                  (ZT_TLAYER_GIGE | ZT_TLAYER_VIR_GIGE | ZT_TLAYER_FG_GIGE),
              GetDeviceTLayerType(byIp.pDeviceInfo[0]))
        << "cameras with an address come first";
    EXPECT_EQ(u3v.Unplug(nIndex), ZT_OK);
}

TEST_F(AllTransports, CamerasPluggedInAndOutBetweenTwoCallsAppearAndGo) {
    ZT_TS_DEVICE_INFO_LIST before = {};
    ASSERT_EQ(manager.EnumDevicesEx2(ZT_TLAYER_USB3 | ZT_TLAYER_FG_CXP, &before, nullptr, kNoSort),
              ZT_OK);
    std::map<uint32_t, int> countsBefore = CountByType(before);

    uint32_t nU3V = 0, nCam = 0;
    ASSERT_EQ(u3v.Add("TSR-HOT-U3V", "", &nU3V), ZT_OK);
    ASSERT_EQ(cxp.AddCamera(0, "TSR-HOT-CXP", &nCam), ZT_OK);
    ZT_TS_DEVICE_INFO_LIST plugged = {};
    ASSERT_EQ(manager.EnumDevicesEx2(ZT_TLAYER_USB3 | ZT_TLAYER_FG_CXP, &plugged, nullptr, kNoSort),
              ZT_OK);
    std::map<uint32_t, int> countsPlugged = CountByType(plugged);
    EXPECT_EQ(countsPlugged[ZT_TLAYER_USB3], countsBefore[ZT_TLAYER_USB3] + 1);
    EXPECT_EQ(countsPlugged[ZT_TLAYER_FG_CXP], countsBefore[ZT_TLAYER_FG_CXP] + 1);
    EXPECT_TRUE(Lists(plugged, "TSR-HOT-U3V"));
    EXPECT_TRUE(Lists(plugged, "TSR-HOT-CXP"));

    ASSERT_EQ(u3v.Unplug(nU3V), ZT_OK);
    ASSERT_EQ(cxp.SetCameraPresent(0, nCam, false), ZT_OK);
    ZT_TS_DEVICE_INFO_LIST after = {};
    ASSERT_EQ(manager.EnumDevicesEx2(ZT_TLAYER_USB3 | ZT_TLAYER_FG_CXP, &after, nullptr, kNoSort),
              ZT_OK);
    // The whole maps are compared, so no type may have gained or lost a record. The [] reads above
    // add nothing to the baseline as long as both types were present in it.
    EXPECT_EQ(CountByType(after), countsBefore);
    EXPECT_FALSE(Lists(after, "TSR-HOT-U3V"));
    EXPECT_FALSE(Lists(after, "TSR-HOT-CXP"));
}

TEST_F(AllTransports, AProducerFailingOnOneInterfaceStillReportsTheOthers) {
    ZT_TS_DEVICE_INFO_LIST healthy = {};
    ASSERT_EQ(manager.EnumDevicesEx2(ZT_TLAYER_FG_CXP, &healthy, nullptr, kNoSort), ZT_OK);
    const int nAll = CountByType(healthy)[ZT_TLAYER_FG_CXP];
    // With fewer than two cameras the partial count could not be both above 0 and below nAll. With
    // three, for example, 1 or 2 are accepted.
    ASSERT_GE(nAll, 2);

    tessaro_test::LogCapture log;
    // The first interface's device-list update fails once; the second one answers.
    ASSERT_EQ(cxp.FailCall("IFUpdateDeviceList", -1010, 0, 1), ZT_OK);
    ZT_TS_DEVICE_INFO_LIST partial = {};
    // The call as a whole still returns ZT_OK although one interface failed; the log is where the
    // failure shows.
    ASSERT_EQ(manager.EnumDevicesEx2(ZT_TLAYER_FG_CXP | ZT_TLAYER_USB3, &partial, nullptr, kNoSort),
              ZT_OK);
    std::map<uint32_t, int> counts = CountByType(partial);
    EXPECT_GT(counts[ZT_TLAYER_FG_CXP], 0);
    EXPECT_LT(counts[ZT_TLAYER_FG_CXP], nAll);
    EXPECT_GE(counts[ZT_TLAYER_USB3], 1) << "other transports are not affected";
    EXPECT_TRUE(log.Contains("IFUpdateDeviceList failed!"));

    ZT_TS_DEVICE_INFO_LIST again = {};
    ASSERT_EQ(manager.EnumDevicesEx2(ZT_TLAYER_FG_CXP, &again, nullptr, kNoSort), ZT_OK);
    EXPECT_EQ(CountByType(again)[ZT_TLAYER_FG_CXP], nAll)
        << "the fault was once; the next call sees all";

    // Cameras whose model cannot be read are still listed, with the failure logged. A camera
    // plugged in makes the producer's list change, so that the records are read again.
    log.Clear();
    uint32_t nCam = 0;
    ASSERT_EQ(cxp.AddCamera(0, "TSR-NOMODEL", &nCam), ZT_OK);
    ASSERT_EQ(cxp.FailInfo("IFGetDeviceInfo", 2 /* model */, -1001, 0), ZT_OK);
    ZT_TS_DEVICE_INFO_LIST noModel = {};
    ASSERT_EQ(manager.EnumDevicesEx2(ZT_TLAYER_FG_CXP, &noModel, nullptr, kNoSort), ZT_OK);
    // The new camera counts even though its model could not be read, and it can still be found by
    // its serial number.
    EXPECT_EQ(CountByType(noModel)[ZT_TLAYER_FG_CXP], nAll + 1);
    EXPECT_TRUE(Lists(noModel, "TSR-NOMODEL"));
    EXPECT_TRUE(log.Contains("IFGetDeviceInfo[")) << "the failed read is logged";
    // Takes the added camera out again, so that later tests find the producer's own list.
    EXPECT_EQ(cxp.SetCameraPresent(0, nCam, false), ZT_OK);
}
