// Frame-grabber interfaces through the exports, against the GEV grabber stand-in built beside
// the test: listed, created by record and by ID, opened and closed, their own description,
// features, feature files and firmware upgrade, the cameras behind them (also across a
// hot-plug), opened through a caller-named producer, and the producer's unload refused while
// an interface is open.
#include <cstring>
#include <string>
#include <vector>

#include "Tessaro/GenTLInterfaceKit.h"
#include "kit/TempDir.h"

using namespace tessaro_test;

namespace {

std::vector<std::string> Serials(const ZT_TS_DEVICE_INFO_LIST& devices) {
    std::vector<std::string> serials;
    for (uint32_t i = 0; i < devices.nDeviceNum; ++i)
        serials.emplace_back(devices.pDeviceInfo[i]->SpecialInfo.stGigEInfo.chSerialNumber);
    return serials;
}

TEST_F(InterfaceTest, ListedInterfacesOpenByRecordAndByIDWithTheirCameras) {
    struct Case {
        const char* pID;
        bool bByID;
        uint32_t nCameras;
    };
    // "IF1" is found in FGGEV_IF1 but not in FGGEV_IF0, so it selects the second interface with
    // its single camera.
    const Case cases[] = {
        {kFirstInterface, false, 2},
        {kSecondInterface, false, 1},
        {kFirstInterface, true, 2},
        {"IF1", true, 1},  // the first listed ID that contains the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pID) + (c.bByID ? " by ID" : " by record"));
        void* h = nullptr;
        if (c.bByID) {
            ASSERT_EQ(ZT_TS_CreateInterfaceByID(&h, c.pID), ZT_OK);
        } else {
            ZT_INTERFACE_INFO* pInfo = Listed(c.pID);
            ASSERT_NE(pInfo, nullptr);
            EXPECT_EQ(pInfo->nTLayerType, ZT_IFTYPE_GIGE);
            ASSERT_EQ(ZT_TS_CreateInterface(&h, pInfo), ZT_OK);
        }
        // Entered before the first check that can end the test, so TearDown destroys the handle in
        // any case. Opened does not fit here, because the test first needs the handle closed.
        handles.push_back(h);
        ZT_TS_DEVICE_INFO_LIST devices;
        // The cameras are those of an open interface.
        EXPECT_NE(ZT_TS_EnumDevicesByInterface(h, &devices), ZT_OK);
        // The text has no effect on the open: null does the same at the reopening below.
        ASSERT_EQ(ZT_TS_OpenInterface(h, "not read"), ZT_OK);
        EXPECT_EQ(ZT_TS_OpenInterface(h, nullptr), ZT_E_BAD_STATE);
        ASSERT_EQ(ZT_TS_EnumDevicesByInterface(h, &devices), ZT_OK);
        ASSERT_EQ(devices.nDeviceNum, c.nCameras);
        for (uint32_t i = 0; i < devices.nDeviceNum; ++i) {
            // The interface record carries ZT_IFTYPE_GIGE, while its cameras carry a layer type of
            // their own and still fill the GigE part of the record.
            EXPECT_EQ(devices.pDeviceInfo[i]->nTLayerType, ZT_TLAYER_FG_GIGE);
            EXPECT_EQ(devices.pDeviceInfo[i]->SpecialInfo.stGigEInfo.nOrigin,
                      ZT_ORIGIN_FRAME_GRABBER);
        }
        EXPECT_EQ(ZT_TS_CloseInterface(h), ZT_OK);
        EXPECT_EQ(ZT_TS_CloseInterface(h), ZT_E_BAD_STATE);
        // Reopened, with the description kept.
        EXPECT_EQ(ZT_TS_OpenInterface(h, nullptr), ZT_OK);
        EXPECT_EQ(ZT_TS_CloseInterface(h), ZT_OK);
    }
}

TEST_F(InterfaceTest, CreationRefusalsLeaveNoHandle) {
    // A recognisable value that is not null, so that a refused creation which clears or overwrites
    // the caller's variable shows up.
    void* h = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(ZT_TS_CreateInterfaceByID(&h, "NO_SUCH_INTERFACE"), ZT_E_INVALID_PARAM);
    EXPECT_EQ(h, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(ZT_TS_CreateInterfaceByID(&h, nullptr), ZT_E_INVALID_PARAM);
    // A null place for the handle is reported as a handle error, a bad ID or record as a parameter
    // error. The other argument is valid here, so it cannot be the cause.
    EXPECT_EQ(ZT_TS_CreateInterfaceByID(nullptr, kFirstInterface), ZT_E_HANDLE);
    EXPECT_EQ(ZT_TS_CreateInterface(nullptr, Listed(kFirstInterface)), ZT_E_HANDLE);
    EXPECT_EQ(ZT_TS_CreateInterface(&h, nullptr), ZT_E_INVALID_PARAM);
    ZT_INTERFACE_INFO unknown;
    // Cleared first, as the ID is the only field filled in and the rest would be indeterminate.
    std::memset(&unknown, 0, sizeof(unknown));
    std::strcpy(unknown.chInterfaceID, "FGGEV_IF9");
    EXPECT_NE(ZT_TS_CreateInterface(&h, &unknown), ZT_OK);
    EXPECT_EQ(h, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(ZT_TS_OpenInterface(nullptr, nullptr), ZT_E_HANDLE);
    ZT_TS_DEVICE_INFO_LIST devices;
    // An open handle, so that the null list is the only thing wrong in the next call.
    void* hOpen = Opened(kFirstInterface);
    EXPECT_EQ(ZT_TS_EnumDevicesByInterface(hOpen, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_EnumDevicesByInterface(nullptr, &devices), ZT_E_HANDLE);
    // Not opened from a producer record.
    ZT_GENTL_DEV_INFO_LIST genTLDevices;
    EXPECT_EQ(ZT_TS_EnumDevicesByGenTLEx(hOpen, &genTLDevices), ZT_E_HANDLE);
}

TEST_F(InterfaceTest, OwnDescriptionAndFeaturesThroughTheNodeExports) {
    void* h = Opened(kFirstInterface);
    ASSERT_NE(h, nullptr);
    uint32_t nLength = 0;
    // A null buffer of size 0 is the size query: it fails as too small but still delivers the
    // length that the second call needs.
    EXPECT_EQ(ZT_XML_GetGenICamXML(h, nullptr, 0, &nLength), ZT_E_BUFFER_TOO_SMALL);
    ASSERT_GT(nLength, 0u);
    std::vector<uint8_t> xml(nLength);
    ASSERT_EQ(ZT_XML_GetGenICamXML(h, xml.data(), nLength, &nLength), ZT_OK);
    EXPECT_NE(std::string(xml.begin(), xml.end()).find("ModelName=\"SimInterface\""),
              std::string::npos);

    ZT_TS_STRING_VALUE firmware;
    std::memset(&firmware, 0, sizeof(firmware));
    ASSERT_EQ(ZT_TS_GetStringValue(h, "DeviceFirmwareVersion", &firmware), ZT_OK);
    EXPECT_STREQ(firmware.strValue, "1.0.0");
    ASSERT_EQ(ZT_TS_SetIntValueEx(h, "InterfaceUserValue", 1234), ZT_OK);
    ZT_TS_INT_VALUE_EX value;
    ASSERT_EQ(ZT_TS_GetIntValueEx(h, "InterfaceUserValue", &value), ZT_OK);
    EXPECT_EQ(value.nValue, 1234);
    // The interface has no serial tunnel and no camera operations.
    EXPECT_NE(ZT_TS_StartGrabbing(h), ZT_OK);
}

// The interface's user value saved as a persistence text, read back from the saved file.
std::string SavedUserValue(void* h, const TempDir& dir, int64_t nValue) {
    // The value is set first because the saved text records the feature's current state; the
    // caller finds nValue both in the interface and in the file.
    EXPECT_EQ(ZT_TS_SetIntValueEx(h, "InterfaceUserValue", nValue), ZT_OK);
    // Static storage keeps its content between calls, so the list is cleared each time before its
    // single name goes in.
    static ZT_FEATURE_NODE_LIST nodes;
    std::memset(&nodes, 0, sizeof(nodes));
    nodes.nNodeNum = 1;
    std::strcpy(nodes.strNodeName[0], "InterfaceUserValue");
    // The name is fixed: a second call with the same directory replaces the text, and a test can
    // load the file again under this name.
    const std::string path = dir.File("saved.txt");
    EXPECT_EQ(ZT_TS_FeatureSaveEx(h, path.c_str(), &nodes), ZT_OK);
    return TempDir::Read(path);
}

// Nothing is escaped, so name and value must not contain characters that XML treats as markup.
std::string Item(const std::string& name, const std::string& value) {
    return "    <Item Name=\"" + name + "\"><Value>" + value + "</Value></Item>\n";
}

// Only the two versions and the parameters vary, so a case can differ from the accepted file in a
// single item. The DeviceModule category is the same in all of them and does not keep the matching
// file from loading.
std::string FeatureFile(const std::string& version, const std::string& firmware,
                        const std::string& params) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DeviceFeatureParam>\n"
           "  <Category Name=\"InterfaceModule\">\n" +
           Item("DeviceModuleName", "SimGrabber GEV") + Item("DeviceVersion", version) +
           Item("DeviceFirmwareVersion", firmware) + Item("InterfaceParameters", params) +
           "  </Category>\n  <Category Name=\"DeviceModule\">\n" + Item("DeviceID", "x") +
           "  </Category>\n</DeviceFeatureParam>\n";
}

TEST_F(InterfaceTest, XmlFeatureFileAppliesOnlyToTheSameVersionAndFirmware) {
    void* h = Opened(kFirstInterface);
    ASSERT_NE(h, nullptr);
    TempDir dir;
    // The saved text holds 77, a value no case sets itself, so reading 77 later can only come from
    // the file.
    const std::string kParams = SavedUserValue(h, dir, 77);
    ASSERT_NE(kParams.find("InterfaceUserValue"), std::string::npos);
    struct Case {
        const char* pName;
        std::string strText;
        uint32_t nStatus;
        int64_t nValueAfter;
    };
    // The accepted pair is version 1.2.0 with firmware 1.0.0. The first three files each break one
    // condition and must leave the 5 in place; the last one brings back 77.
    const Case cases[] = {
        {"another version", FeatureFile("1.2.1", "1.0.0", kParams), ZT_E_INVALID_PARAM, 5},
        {"another firmware", FeatureFile("1.2.0", "1.0.1", kParams), ZT_E_INVALID_PARAM, 5},
        {"no interface parameters", FeatureFile("1.2.0", "1.0.0", ""), ZT_E_INVALID_PARAM, 5},
        {"matching", FeatureFile("1.2.0", "1.0.0", kParams), ZT_OK, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        // Reset for each case, so that the result does not depend on the case before.
        ASSERT_EQ(ZT_TS_SetIntValueEx(h, "InterfaceUserValue", 5), ZT_OK);
        const std::string path = dir.Write("features.xml", c.strText);
        EXPECT_EQ(ZT_TS_FeatureLoad(h, path.c_str()), c.nStatus);
        ZT_TS_INT_VALUE_EX value;
        ASSERT_EQ(ZT_TS_GetIntValueEx(h, "InterfaceUserValue", &value), ZT_OK);
        EXPECT_EQ(value.nValue, c.nValueAfter);
    }
}

TEST_F(InterfaceTest, SavedFeaturesLoadBackAsAPersistenceFile) {
    void* h = Opened(kFirstInterface);
    ASSERT_NE(h, nullptr);
    TempDir dir;
    // Called for the file it leaves behind; the returned text is not needed.
    SavedUserValue(h, dir, 4321);
    // Replaced by 1 between saving and loading; otherwise 4321 would be read back even if the load
    // did nothing.
    ASSERT_EQ(ZT_TS_SetIntValueEx(h, "InterfaceUserValue", 1), ZT_OK);
    ASSERT_EQ(ZT_TS_FeatureLoad(h, dir.File("saved.txt").c_str()), ZT_OK);
    ZT_TS_INT_VALUE_EX value;
    ASSERT_EQ(ZT_TS_GetIntValueEx(h, "InterfaceUserValue", &value), ZT_OK);
    EXPECT_EQ(value.nValue, 4321);
}

TEST_F(InterfaceTest, FirmwareUpgradeReachesTheCardOnlyWhileOpen) {
    void* h = Opened(kFirstInterface);
    ASSERT_NE(h, nullptr);
    TempDir dir;
    // The image is 42 bytes long, and the firmware version read after the upgrade is 1.0.42.
    const std::string path = dir.Write("firmware.bin", std::string(42, 'F'));
    ASSERT_EQ(ZT_TS_LocalUpgrade(h, path.c_str()), ZT_OK);
    uint32_t nProgress = 0;
    // Read once without polling: the upgrade already stands at 100 when LocalUpgrade has returned.
    ASSERT_EQ(ZT_TS_GetUpgradeProcess(h, &nProgress), ZT_OK);
    EXPECT_EQ(nProgress, 100u);
    ZT_TS_STRING_VALUE firmware;
    std::memset(&firmware, 0, sizeof(firmware));
    ASSERT_EQ(ZT_TS_GetStringValue(h, "DeviceFirmwareVersion", &firmware), ZT_OK);
    EXPECT_STREQ(firmware.strValue, "1.0.42");
    // Tried while the interface is open, so the missing file is the cause; after the close the
    // existing file is refused for the state instead.
    EXPECT_NE(ZT_TS_LocalUpgrade(h, dir.File("missing.bin").c_str()), ZT_OK);
    ASSERT_EQ(ZT_TS_CloseInterface(h), ZT_OK);
    EXPECT_EQ(ZT_TS_LocalUpgrade(h, path.c_str()), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_TS_GetUpgradeProcess(h, &nProgress), ZT_E_BAD_STATE);
}

TEST_F(InterfaceTest, CamerasPluggedBetweenListingsReuseTheInterfaceRecords) {
    void* h = Opened(kFirstInterface);
    ASSERT_NE(h, nullptr);
    ZT_TS_DEVICE_INFO_LIST before;
    ASSERT_EQ(ZT_TS_EnumDevicesByInterface(h, &before), ZT_OK);
    ASSERT_EQ(before.nDeviceNum, 2u);
    // Copied before the next listing, after which the pointers in before show the new content.
    const std::vector<std::string> initial = Serials(before);

    uint32_t nCam = 0;
    ASSERT_EQ(sim.AddCamera(0, "PLUGGED01", &nCam), ZT_OK);
    ZT_TS_DEVICE_INFO_LIST after;
    ASSERT_EQ(ZT_TS_EnumDevicesByInterface(h, &after), ZT_OK);
    ASSERT_EQ(after.nDeviceNum, 3u);
    EXPECT_EQ(Serials(after).back(), "PLUGGED01");
    // The same records, overwritten by the new listing.
    EXPECT_EQ(after.pDeviceInfo[0], before.pDeviceInfo[0]);

    // Takes away the first camera of the first interface. The remaining two keep their order, so
    // the expected list is the second original serial followed by PLUGGED01.
    ASSERT_EQ(sim.SetCameraPresent(0, 0, false), ZT_OK);
    ASSERT_EQ(ZT_TS_EnumDevicesByInterface(h, &after), ZT_OK);
    const std::vector<std::string> unplugged = Serials(after);
    EXPECT_EQ(unplugged, (std::vector<std::string>{initial[1], "PLUGGED01"}));
}

TEST_F(InterfaceTest, ProducerRecordOpensItsInterfaceAndTheUnloadWaitsForItsClose) {
    ZT_GENTL_IF_INFO_LIST ifList;
    ASSERT_EQ(ZT_TS_EnumInterfacesByGenTL(&ifList, kGrabberProducer), ZT_OK);
    ASSERT_EQ(ifList.nInterfaceNum, 2u);
    // A copy of the record, which the later calls use and from which the unknown one is made.
    ZT_GENTL_IF_INFO record = *ifList.pIFInfo[0];
    ASSERT_STREQ(record.chInterfaceID, kFirstInterface);

    int nReserved = 0;
    void* h = nullptr;
    // The third argument must not be null, although the accepted calls pass nothing more than a
    // zero in it.
    EXPECT_EQ(ZT_TS_OpenInterfaceByGenTL(&h, &record, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_OpenInterfaceByGenTL(nullptr, &record, &nReserved), ZT_E_HANDLE);
    ZT_GENTL_IF_INFO unknown = record;
    std::strcpy(unknown.chInterfaceID, "FGGEV_IF9");
    // The unknown ID is refused and h stays null, so there is no handle to give back.
    EXPECT_NE(ZT_TS_OpenInterfaceByGenTL(&h, &unknown, &nReserved), ZT_OK);
    EXPECT_EQ(h, nullptr);
    // An open that fails after the binding takes the handle back as well.
    ASSERT_EQ(sim.FailCall("TLOpenInterface", -1001, 0, 1), ZT_OK);
    EXPECT_NE(ZT_TS_OpenInterfaceByGenTL(&h, &record, &nReserved), ZT_OK);
    EXPECT_EQ(h, nullptr);
    sim.ClearFaults();

    ASSERT_EQ(ZT_TS_OpenInterfaceByGenTL(&h, &record, &nReserved), ZT_OK);
    ZT_GENTL_DEV_INFO_LIST devices;
    ASSERT_EQ(ZT_TS_EnumDevicesByGenTLEx(h, &devices), ZT_OK);
    EXPECT_EQ(devices.nDeviceNum, 2u);
    char chVersion[64] = {};
    // Holds the buffer's size on entry, and is passed by address.
    uint32_t nSize = sizeof(chVersion);
    ASSERT_EQ(
        ZT_TS_GetInterfaceExtralInfo(&record, 3, reinterpret_cast<uint8_t*>(chVersion), &nSize),
        ZT_OK);
    // The same version that a feature file must name to be accepted.
    EXPECT_STREQ(chVersion, "1.2.0");

    // Refused because h is still open, and it succeeds once h is closed.
    EXPECT_EQ(ZT_TS_UnloadGenTLLibrary(kGrabberProducer), ZT_E_NOT_READY);
    EXPECT_EQ(ZT_TS_CloseInterfaceByGenTL(h), ZT_OK);
    // This close also destroys the handle, so the second call meets a bad handle, where a second
    // ZT_TS_CloseInterface reports a bad state. For that reason h is not entered in the fixture's
    // list.
    EXPECT_EQ(ZT_TS_CloseInterfaceByGenTL(h), ZT_E_HANDLE);  // destroyed
    EXPECT_EQ(ZT_TS_UnloadGenTLLibrary(kGrabberProducer), ZT_OK);
}

TEST_F(InterfaceTest, UnloadIsRefusedWhileAListedInterfaceIsOpen) {
    ZT_GENTL_IF_INFO_LIST ifList;
    ASSERT_EQ(ZT_TS_EnumInterfacesByGenTL(&ifList, kGrabberProducer), ZT_OK);
    // Opened by ID and not from the producer's record, yet it holds the producer just the same.
    void* h = Opened(kSecondInterface);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZT_TS_UnloadGenTLLibrary(kGrabberProducer), ZT_E_NOT_READY);
    ZT_TS_DEVICE_INFO_LIST devices;
    EXPECT_EQ(ZT_TS_EnumDevicesByInterface(h, &devices), ZT_OK);  // still usable
    ASSERT_EQ(ZT_TS_CloseInterface(h), ZT_OK);
    // Closing is enough: the handle still exists until TearDown, and the unload no longer waits
    // for it.
    EXPECT_EQ(ZT_TS_UnloadGenTLLibrary(kGrabberProducer), ZT_OK);
}

TEST_F(InterfaceTest, CameraHandleTellsItsInterfaceIDWithinTheGivenLength) {
    void* h = Opened(kSecondInterface);
    ASSERT_NE(h, nullptr);
    ZT_TS_DEVICE_INFO_LIST devices;
    ASSERT_EQ(ZT_TS_EnumDevicesByInterface(h, &devices), ZT_OK);
    ASSERT_EQ(devices.nDeviceNum, 1u);
    void* hCamera = nullptr;
    ASSERT_EQ(ZT_TS_CreateHandle(&hCamera, devices.pDeviceInfo[0]), ZT_OK);
    // The ID has 9 characters. A length of 9 leaves no room for the terminating zero and is
    // refused; 10 is accepted.
    const uint32_t nText = static_cast<uint32_t>(std::strlen(kSecondInterface));
    char chID[64];
    // Filled with a marker, so that a refused call that writes part of the ID is noticed.
    std::memset(chID, 'x', sizeof(chID));
    uint32_t nLength = nText;
    EXPECT_EQ(ZT_TS_GetInterfaceID(hCamera, chID, &nLength), ZT_E_OVERFLOW);
    // The length comes back unchanged, so the overflow does not tell the caller how much room is
    // needed.
    EXPECT_EQ(nLength, nText);
    EXPECT_EQ(chID[0], 'x');
    nLength = nText + 1;
    // The length is sufficient by now, which leaves the null buffer as the only cause.
    EXPECT_EQ(ZT_TS_GetInterfaceID(hCamera, nullptr, &nLength), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_GetInterfaceID(hCamera, chID, &nLength), ZT_OK);
    EXPECT_STREQ(chID, kSecondInterface);
    EXPECT_EQ(ZT_TS_GetInterfaceID(hCamera, chID, nullptr), ZT_E_INVALID_PARAM);
    // An interface handle is no camera handle.
    EXPECT_EQ(ZT_TS_GetInterfaceID(h, chID, &nLength), ZT_E_NOT_SUPPORTED);
    // The fixture's list holds interface handles only, so the camera handle is destroyed here,
    // before its interface.
    EXPECT_EQ(ZT_TS_DestroyHandle(hCamera), ZT_OK);
}

}  // namespace
