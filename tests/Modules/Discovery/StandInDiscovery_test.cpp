// Discovery over the real stand-in transports and producers built beside this program.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include <CamLResponder.h>
#include <CamLPorts.h>

#include "LoopbackGigEDiscovery.h"
#include "Modules/Base/Common.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "Tessaro/ZtDeviceInfo.h"

using namespace nsTessaro;

namespace {

constexpr uint32_t kStandInMask = ZT_TLAYER_USB3 | ZT_TLAYER_VIR_GIGE | ZT_TLAYER_VIR_USB3 |
                                  ZT_TLAYER_FG_GIGE | ZT_TLAYER_FG_CAML | ZT_TLAYER_FG_CXP |
                                  ZT_TLAYER_FG_XOF | ZT_TLAYER_VIR_FG;

// A type that is absent from the list has no entry, and reading it with operator[] yields 0, so a
// missing transport shows up as a plain count mismatch.
std::map<uint32_t, int> CountByType(const ZT_TS_DEVICE_INFO_LIST& list) {
    std::map<uint32_t, int> counts;
    for (uint32_t i = 0; i < list.nDeviceNum; ++i)
        ++counts[GetDeviceTLayerType(list.pDeviceInfo[i])];
    return counts;
}

// Member order matters: loopback is constructed before manager and destroyed after it, so the
// manager never outlives the discovery set-up it runs on.
class StandInDiscovery : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here skips the test body, but gtest still calls TearDown, so DeInit then
        // runs on a manager that Init never reached.
        ASSERT_TRUE(loopback.Ok());
        ASSERT_EQ(manager.Init(), ZT_OK);
    }
    void TearDown() override { manager.DeInit(); }
    tessaro_test::LoopbackGigEDiscovery loopback;
    CDeviceEnumManager manager;
};

}  // namespace

TEST_F(StandInDiscovery, EveryStandInTransportReportsItsCameras) {
    ZT_TS_DEVICE_INFO_LIST list = {};
    ASSERT_EQ(manager.EnumDevicesEx2(kStandInMask, &list, nullptr, kNoSort), ZT_OK);
    std::map<uint32_t, int> counts = CountByType(list);
    EXPECT_EQ(counts[ZT_TLAYER_USB3], 1) << "the USB3 stand-in offers one camera by default";
    EXPECT_EQ(counts[ZT_TLAYER_VIR_GIGE], 1);
    EXPECT_EQ(counts[ZT_TLAYER_VIR_USB3], 1);
    EXPECT_EQ(counts[ZT_TLAYER_VIR_FG], 1)
        << "the virtual producer's camera behind a virtual frame grabber";
    EXPECT_EQ(counts[ZT_TLAYER_FG_GIGE], 3) << "two GigE interfaces with 2 and 1 cameras";
    EXPECT_EQ(counts[ZT_TLAYER_FG_CAML], 2);
    EXPECT_EQ(counts[ZT_TLAYER_FG_CXP], 3);
    EXPECT_EQ(counts[ZT_TLAYER_FG_XOF], 1);
    for (uint32_t i = 0; i < list.nDeviceNum; ++i) {
        const ZT_TS_DEVICE_INFO* p = list.pDeviceInfo[i];
        ASSERT_NE(p, nullptr);
        EXPECT_NE(p->nTLayerType, 0u);
    }
}

TEST_F(StandInDiscovery, TheLegacyFormReportsVirtualCamerasWithNativeCodes) {
    ZT_TS_DEVICE_INFO_LIST list = {};
    ASSERT_EQ(manager.EnumDevices(ZT_TLAYER_GIGE | ZT_TLAYER_USB3, &list, nullptr, kNoSort), ZT_OK);
    int nVirtualGigE = 0;
    for (uint32_t i = 0; i < list.nDeviceNum; ++i) {
        const ZT_TS_DEVICE_INFO* p = list.pDeviceInfo[i];
        EXPECT_TRUE(p->nTLayerType == ZT_TLAYER_GIGE || p->nTLayerType == ZT_TLAYER_USB3)
            << std::hex << p->nTLayerType;
        // For a virtual GigE camera the record's nTLayerType reads ZT_TLAYER_GIGE, while this
        // helper still answers ZT_TLAYER_VIR_GIGE; comparing the field itself would count real and
        // virtual cameras alike.
        if (GetDeviceTLayerType(p) == ZT_TLAYER_VIR_GIGE)
            ++nVirtualGigE;
    }
    EXPECT_EQ(nVirtualGigE, 1) << "the origin keeps the true type recoverable";
}

TEST_F(StandInDiscovery, FrameGrabberInterfacesAreListed) {
    ZT_INTERFACE_INFO_LIST list = {};
    ASSERT_EQ(manager.EnumFGInterfaces(
                  ZT_IFTYPE_GIGE | ZT_IFTYPE_CAML | ZT_IFTYPE_CXP | ZT_IFTYPE_XOF, &list),
              ZT_OK);
    std::map<uint32_t, int> counts;
    for (uint32_t i = 0; i < list.nInterfaceNum; ++i)
        ++counts[list.pInterfaceInfos[i]->nTLayerType];
    // Interfaces are counted here, not cameras: the two GigE interfaces carry three cameras
    // between them.
    EXPECT_EQ(counts[ZT_IFTYPE_GIGE], 2);
    EXPECT_EQ(counts[ZT_IFTYPE_CAML], 2);
    EXPECT_EQ(counts[ZT_IFTYPE_CXP], 2);
    EXPECT_EQ(counts[ZT_IFTYPE_XOF], 1);
}

TEST_F(StandInDiscovery, ACameraLinkCameraOnAChosenSerialPortIsFound) {
    ztsim::CamLResponder far;
    ASSERT_TRUE(far.start()) << "no pseudo-terminal available";
    ZT_CAML_SERIAL_PORT_LIST ports;
    // Zeroing first also provides the terminator, since strncpy below copies at most one byte less
    // than the name field holds.
    std::memset(&ports, 0, sizeof(ports));
    // The public list is filled through the simulator's view of the same memory, which works only
    // while both structures share one layout.
    auto* l = reinterpret_cast<ztsim::CamLPortList*>(&ports);
    l->nPortNum = 1;
    std::strncpy(l->stPorts[0].chPortName, far.slavePath().c_str(),
                 sizeof(l->stPorts[0].chPortName) - 1);
    // The port list has to be set before the enumeration below, which then looks for the camera on
    // it.
    ASSERT_EQ(manager.SetEnumSerialPorts(&ports), ZT_OK);

    ZT_TS_DEVICE_INFO_LIST list = {};
    ASSERT_EQ(manager.EnumDevicesEx2(ZT_TLAYER_CAML, &list, nullptr, kNoSort), ZT_OK);
    ASSERT_GE(list.nDeviceNum, 1u);
    bool bFound = false;
    for (uint32_t i = 0; i < list.nDeviceNum; ++i) {
        const ZT_CAML_DEVICE_INFO& caml = list.pDeviceInfo[i]->SpecialInfo.stCamLInfo;
        // The serial number picks out the simulated camera, so further entries in the list do not
        // disturb the test.
        if (far.camera().config().id.serial == caml.chSerialNumber) {
            bFound = true;
            EXPECT_EQ(list.pDeviceInfo[i]->nTLayerType, ZT_TLAYER_CAML);
            EXPECT_EQ(far.camera().config().id.model, caml.chModelName);
            EXPECT_EQ(far.camera().config().id.vendor, caml.chManufacturerName);
        }
    }
    EXPECT_TRUE(bFound);
}

TEST_F(StandInDiscovery, TheVirtualFrameGrabberAndItsCameraAreListed) {
    ZT_INTERFACE_INFO_LIST interfaces = {};
    ASSERT_EQ(manager.EnumFGInterfaces(ZT_IFTYPE_VIRTUAL, &interfaces), ZT_OK);
    ASSERT_EQ(interfaces.nInterfaceNum, 1u)
        << "only the frame-grabber interface of the virtual producer";
    EXPECT_EQ(interfaces.pInterfaceInfos[0]->nTLayerType, ZT_IFTYPE_VIRTUAL);

    ZT_TS_DEVICE_INFO_LIST list = {};
    ASSERT_EQ(manager.EnumDevicesEx2(ZT_TLAYER_VIR_FG, &list, nullptr, kNoSort), ZT_OK);
    ASSERT_EQ(list.nDeviceNum, 1u);
    const ZT_FG_DEVICE_INFO& fg = list.pDeviceInfo[0]->SpecialInfo.stFGInfo;
    EXPECT_EQ(list.pDeviceInfo[0]->nTLayerType, ZT_TLAYER_VIR_FG);
    EXPECT_STREQ(fg.chTLType, "VIRTLCL");
    // The camera must name the very interface listed above, which ties the two enumerations
    // together.
    EXPECT_STREQ(fg.chInterfaceID, interfaces.pInterfaceInfos[0]->chInterfaceID);
    // The device ID is derived from the serial number: a serial of "A1" requires "DEV_A1".
    EXPECT_EQ(std::string(fg.chDeviceID), std::string("DEV_") + fg.chSerialNumber);
}
