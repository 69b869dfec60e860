// The transport enumerators on their own: conversion, caps, failures, the IP-conflict check,
// the discovery settings and the serial-port list.
#include <vector>

#include "FakeLib.h"
#include "kit/ScriptedFakes.h"
#include "Modules/Discovery/CamLDeviceEnumerator.h"
#include "Modules/Discovery/GigEDeviceEnumerator.h"
#include "Modules/Discovery/U3VDeviceEnumerator.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// Tests one enumerator at a time, without the manager's merging, filter or sort. SetUp resets the
// status but not the scripted devices, so a test whose result depends on them has to set them
// itself.
class EnumeratorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const ScriptedLib* p : {&gige, &u3v, &caml})
            p->Call<void>("ZTTEST_SetEnumResult", 0u);
    }
    // An enumeration has two steps: EnumDevicesAsync starts it and WaitEnumResult collects the
    // status and the list. If the start fails there is nothing to wait for, and the list stays as
    // it was. A template serves the three enumerator types, as it needs just these two methods.
    template <typename E>
    uint32_t Run(E& enumerator, ZT_TS_DEVICE_INFO_LIST* pList) {
        uint32_t nRet = enumerator.EnumDevicesAsync();
        if (nRet != ZT_OK)
            return nRet;
        return enumerator.WaitEnumResult(pList);
    }

    ScriptedLib gige{"libZTGigEVisionSDK.so"};
    ScriptedLib u3v{"libZtUsb3vTL.so"};
    ScriptedLib caml{"libZtCamLVision.so"};
    ZT_TS_DEVICE_INFO_LIST list{};
};

TEST_F(EnumeratorTest, GigERecordsCarryEveryFieldOfTheLibraryEntry) {
    ZT_GEV_ENUM_DEVICE_INFO entry =
        MakeGigE("ABCDEFGHIJKLMNOP", 0xC0A80114, 0x0A000001, "Maker", "cam-one");
    // The two IP configuration values differ, so a conversion that swapped the fields would be
    // noticed.
    entry.nIpCfgOption = 7;
    entry.nIpCfgCurrent = 5;
    entry.nCurrentSubNetMask = 0xFFFFFF00;
    entry.nDefultGateWay = 0xC0A80101;
    gige.Call<void>("ZTTEST_SetDevices", &entry, 1u, 1u);
    CGigEDeviceEnumerator enumerator;
    ASSERT_EQ(Run(enumerator, &list), ZT_OK);
    ASSERT_EQ(list.nDeviceNum, 1u);
    const ZT_TS_DEVICE_INFO& r = *list.pDeviceInfo[0];
    EXPECT_EQ(r.nMajorVer, 2);
    EXPECT_EQ(r.nMinorVer, 1);
    EXPECT_EQ(r.nMacAddrHigh, 0xABu);
    EXPECT_EQ(r.nMacAddrLow, 0x12345678u);
    EXPECT_EQ(r.nTLayerType, ZT_TLAYER_GIGE);
    EXPECT_EQ(r.nDevTypeInfo, 0x42u);
    const ZT_GIGE_DEVICE_INFO& g = r.SpecialInfo.stGigEInfo;
    EXPECT_EQ(g.nIpCfgOption, 7u);
    EXPECT_EQ(g.nIpCfgCurrent, 5u);
    EXPECT_EQ(g.nCurrentIp, 0xC0A80114u);
    EXPECT_EQ(g.nCurrentSubNetMask, 0xFFFFFF00u);
    EXPECT_EQ(g.nDefultGateWay, 0xC0A80101u);
    EXPECT_EQ(g.nNetExport, 0x0A000001u);
    EXPECT_EQ(g.nReserved0, 0xFEEDu);
    EXPECT_EQ(g.nOrigin, ZT_ORIGIN_NATIVE);
    // All 16 characters arrive, which leaves no room for a terminator. Code that reads this field
    // has to limit itself to the field's size.
    EXPECT_EQ(FIELD(g.chSerialNumber), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(FIELD(g.chManufacturerName), "Maker");
    EXPECT_EQ(FIELD(g.chUserDefinedName), "cam-one");
    // Mode 1 is what the library receives when SetDiscoveryMode was never called.
    EXPECT_EQ(gige.Call<uint32_t>("ZTTEST_Get", "mode"), 1u);
}

// Each library claims more devices than it was given: 300 against 256, 100 against 64 and 20
// against 16. The enumerator has to limit the count to its own cap, since trusting the claim would
// read past the entries. A claim above the cap is not an error.
TEST_F(EnumeratorTest, CapsOfEachTransport) {
    std::vector<ZT_GEV_ENUM_DEVICE_INFO> g(256, MakeGigE("g", 1));
    gige.Call<void>("ZTTEST_SetDevices", g.data(), 256u, 300u);
    CGigEDeviceEnumerator gigeEnumerator;
    ASSERT_EQ(Run(gigeEnumerator, &list), ZT_OK);
    EXPECT_EQ(list.nDeviceNum, 256u);

    std::vector<ZT_U3V_LIB_DEVICE_INFO> u(64, MakeU3V("u"));
    u3v.Call<void>("ZTTEST_SetDevices", u.data(), 64u, 100u);
    CU3VDeviceEnumerator u3vEnumerator;
    ASSERT_EQ(Run(u3vEnumerator, &list), ZT_OK);
    EXPECT_EQ(list.nDeviceNum, 64u);
    // Index 63 is the last USB3 record, so its fields show that conversion runs right up to the
    // cap.
    EXPECT_EQ(list.pDeviceInfo[63]->nTLayerType, ZT_TLAYER_USB3);
    EXPECT_EQ(list.pDeviceInfo[63]->nDevTypeInfo, 0x99u);
    EXPECT_EQ(list.pDeviceInfo[63]->SpecialInfo.stUsb3VInfo.idVendor, 0x1234);
    EXPECT_EQ(list.pDeviceInfo[63]->SpecialInfo.stUsb3VInfo.nbcdUSB, 0x300u);

    std::vector<ZT_CAML_LIB_DEVICE_INFO> c(16, MakeCamL("c"));
    caml.Call<void>("ZTTEST_SetDevices", c.data(), 16u, 20u);
    CCamLDeviceEnumerator camlEnumerator;
    ASSERT_EQ(Run(camlEnumerator, &list), ZT_OK);
    EXPECT_EQ(list.nDeviceNum, 16u);
    EXPECT_EQ(FIELD(list.pDeviceInfo[15]->SpecialInfo.stCamLInfo.chPortID), "ttyS-c");
    EXPECT_EQ(FIELD(list.pDeviceInfo[15]->SpecialInfo.stCamLInfo.chManufacturerName), "CamLVendor");
}

// On failure the enumerator leaves the caller's list alone, whereas the manager empties it.
// Records from the last good run also keep their content, so pointers obtained earlier still show
// the old camera.
TEST_F(EnumeratorTest, AFailedRunHandsOverNothingAndKeepsTheOldRecords) {
    ZT_GEV_ENUM_DEVICE_INFO entry = MakeGigE("old", 1);
    gige.Call<void>("ZTTEST_SetDevices", &entry, 1u, 1u);
    CGigEDeviceEnumerator enumerator;
    ASSERT_EQ(Run(enumerator, &list), ZT_OK);
    ZT_TS_DEVICE_INFO* pOld = list.pDeviceInfo[0];
    gige.Call<void>("ZTTEST_SetEnumResult", 0x80000206u);
    ZT_TS_DEVICE_INFO_LIST failed{};
    // 3 is a marker that would change if the failed run wrote to the list.
    failed.nDeviceNum = 3;
    EXPECT_EQ(Run(enumerator, &failed), 0x80000206u);
    EXPECT_EQ(failed.nDeviceNum, 3u);
    EXPECT_EQ(FIELD(pOld->SpecialInfo.stGigEInfo.chSerialNumber), "old");
}

TEST_F(EnumeratorTest, IpConflict) {
    ASSERT_LOG_TAP();
    // Two cameras behind one adapter with one address; a third elsewhere with the same address.
    std::vector<ZT_GEV_ENUM_DEVICE_INFO> entries = {
        MakeGigE("ABCDEFGHIJKLMNOP", 0xC0A80105, 0x0A000001),
        MakeGigE("SECOND", 0xC0A80105, 0x0A000001), MakeGigE("THIRD", 0xC0A80106, 0x0A000002)};
    gige.Call<void>("ZTTEST_SetDevices", entries.data(), 3u, 3u);
    CGigEDeviceEnumerator enumerator;
    ASSERT_EQ(Run(enumerator, &list), ZT_OK);
    // Opened after the enumeration, so the message found must come from the check itself.
    LogCapture capture;
    EXPECT_EQ(enumerator.CheckIpConflict(list.pDeviceInfo[0]), ZT_E_IP_CONFLICT);
    EXPECT_TRUE(capture.Contains("IP Conflict!"));
    EXPECT_EQ(enumerator.CheckIpConflict(list.pDeviceInfo[1]), ZT_E_IP_CONFLICT);
    EXPECT_EQ(enumerator.CheckIpConflict(list.pDeviceInfo[2]), ZT_OK);

    // The same camera (same serial number, all 16 characters) seen again is no conflict.
    ZT_TS_DEVICE_INFO same = *list.pDeviceInfo[0];
    ZT_TS_DEVICE_INFO other = same;
    // Moves the camera to another adapter while serial number and address stay equal, as when one
    // camera is seen through two adapters.
    other.SpecialInfo.stGigEInfo.nNetExport = 0x0A000009;
    std::vector<ZT_GEV_ENUM_DEVICE_INFO> one = {entries[0]};
    gige.Call<void>("ZTTEST_SetDevices", one.data(), 1u, 1u);
    ASSERT_EQ(Run(enumerator, &list), ZT_OK);
    EXPECT_EQ(enumerator.CheckIpConflict(&same), ZT_OK);
    EXPECT_EQ(enumerator.CheckIpConflict(&other), ZT_OK);
    EXPECT_EQ(enumerator.CheckIpConflict(nullptr), ZT_E_INVALID_PARAM);
}

// The two settings take effect at different times. The mode is checked after a run, which passes
// it to the library, while the timeout is there right after the call, with no run in between.
TEST_F(EnumeratorTest, DiscoverySettings) {
    CGigEDeviceEnumerator enumerator;
    // A refused mode must not replace the current one, so the run below still uses 1.
    EXPECT_EQ(enumerator.SetDiscoveryMode(2), ZT_E_INVALID_PARAM);
    ASSERT_EQ(Run(enumerator, &list), ZT_OK);
    EXPECT_EQ(gige.Call<uint32_t>("ZTTEST_Get", "mode"), 1u);
    EXPECT_EQ(enumerator.SetDiscoveryMode(0), ZT_OK);
    ASSERT_EQ(Run(enumerator, &list), ZT_OK);
    EXPECT_EQ(gige.Call<uint32_t>("ZTTEST_Get", "mode"), 0u);
    EXPECT_EQ(enumerator.SetEnumDevTimeout(1234), ZT_OK);
    EXPECT_EQ(gige.Call<uint32_t>("ZTTEST_Get", "timeout"), 1234u);
}

TEST_F(EnumeratorTest, SerialPorts) {
    CCamLDeviceEnumerator enumerator;
    ZT_CAML_SERIAL_PORT_LIST ports{};
    ports.nPortNum = 2;
    // Marks far apart in the data, at index 0 and index 5135, let the memcmp below detect a copy
    // that stops early.
    ports.nLibData[0] = 0x5A;
    ports.nLibData[5135] = 0xA5;
    caml.Call<void>("ZTTEST_SetPorts", static_cast<const ZT_CAML_SERIAL_PORT_LIST*>(&ports));
    // The method takes a plain buffer without a size, so the caller has to provide room for a
    // whole ZT_CAML_SERIAL_PORT_LIST.
    std::vector<uint8_t> buffer(sizeof(ZT_CAML_SERIAL_PORT_LIST), 0xEE);
    ASSERT_EQ(enumerator.GetSerialPortList(buffer.data()), ZT_OK);
    EXPECT_EQ(memcmp(buffer.data(), &ports, sizeof(ports)), 0);
    EXPECT_EQ(enumerator.GetSerialPortList(nullptr), ZT_E_INVALID_PARAM);

    ZT_CAML_SERIAL_PORT_LIST empty{};
    ZT_CAML_SERIAL_PORT_LIST seen{};
    // Returns how many port lists the library has received and copies the latest into seen. The
    // unchanged count below shows that a list with no ports and a null pointer are both refused
    // before the library is called.
    uint32_t nCalls = caml.Call<uint32_t>("ZTTEST_LastSetPorts", &seen);
    EXPECT_EQ(enumerator.SetEnumSerialPorts(&empty), ZT_E_INVALID_PARAM);
    EXPECT_EQ(enumerator.SetEnumSerialPorts(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(caml.Call<uint32_t>("ZTTEST_LastSetPorts", &seen), nCalls);
    ASSERT_EQ(enumerator.SetEnumSerialPorts(&ports), ZT_OK);
    EXPECT_EQ(caml.Call<uint32_t>("ZTTEST_LastSetPorts", &seen), nCalls + 1);
    EXPECT_EQ(memcmp(&seen, &ports, sizeof(ports)), 0);

    caml.Call<void>("ZTTEST_SetEnumResult", 0x8000001Au);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    // The library's own status is passed on, and the 0xEE filling shows that a failed call does
    // not write to the start of the buffer.
    EXPECT_EQ(enumerator.GetSerialPortList(buffer.data()), 0x8000001Au);
    EXPECT_EQ(buffer[0], 0xEE);
}

// A serial number that fills the library's field loses its last character to make room for a
// terminator, leaving 63. Native GigE records keep a full field instead, so the two transports
// need different care when read.
TEST_F(EnumeratorTest, CameraLinkTextsThatFillTheirFieldsAreCut) {
    ZT_CAML_LIB_DEVICE_INFO entry = MakeCamL("x");
    memset(entry.chSerialNumber, 'S', sizeof(entry.chSerialNumber));
    caml.Call<void>("ZTTEST_SetDevices", &entry, 1u, 1u);
    CCamLDeviceEnumerator enumerator;
    ASSERT_EQ(Run(enumerator, &list), ZT_OK);
    EXPECT_EQ(std::string(list.pDeviceInfo[0]->SpecialInfo.stCamLInfo.chSerialNumber),
              std::string(63, 'S'));
}

}  // namespace
