// The USB3 Vision stand-in driven through its entries as the library drives it: discovery,
// connection, the register map with its manifest, register access, faults, settings,
// endpoint-0 access and upgrade.
#include "U3vLib.h"

#include "kit/TempDir.h"

#include <fstream>

using namespace u3vtest;
using namespace ztsim;

// Uses the bare library without Reset() or AddCamera(), since the fixture would clear away the
// default camera this test is about.
TEST(U3vStandInDefaults, OffersOneCameraWithoutAnySetting) {
    U3vLib lib;
    ASSERT_TRUE(lib.ok()) << dlerror();
    ZT_U3V_DEVICE_LIST list;
    // The fill makes leftovers visible: an entry the call did not clear would read 0xABAB or more
    // below, not 0.
    std::memset(&list, 0xAB, sizeof(list));
    ASSERT_EQ(lib.ZT_U3V_EnumDevice(&list), ZT_OK);
    ASSERT_EQ(list.nDeviceNum, 1u);
    const ZT_U3V_LIB_DEVICE_INFO& d = list.stDevices[0];
    EXPECT_STREQ(d.chVendorName, "Tessaro");
    EXPECT_STRNE(d.chSerialNumber, "");
    // The USB version is binary-coded decimal, so 0x0300 is 3.0.
    EXPECT_EQ(d.nbcdUSB, 0x0300u);
    EXPECT_NE(d.nDeviceAddress, 0u);
    EXPECT_EQ(list.stDevices[1].nbcdUSB, 0u) << "entries past the count are cleared";
    EXPECT_TRUE(lib.ZT_U3V_IsDeviceAccessible(&list.stDevices[0]));
    EXPECT_GE(lib.ZT_U3V_GetSDKVersion(), 0x03050001u);
    EXPECT_GE(lib.ZT_U3V_GetDriverVersion(), 0x03050001u);
    EXPECT_EQ(lib.ZT_U3V_EnumDevice(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_FALSE(lib.ZT_U3V_IsDeviceAccessible(nullptr));
}

using U3vDiscovery = U3vFixture;

// The list keeps the order of adding, which lets the test use position 0 for CAM-A and 1 for CAM-B
// throughout.
TEST_F(U3vDiscovery, ListsTheAddedCamerasAndOnlyOneHandleMayHoldOne) {
    addCamera(ZTSIM_U3V_MANIFEST_ZIP_THEN_PLAIN, "CAM-A");
    addCamera(ZTSIM_U3V_MANIFEST_ZIP_THEN_PLAIN, "CAM-B");
    ZT_U3V_DEVICE_LIST list;
    ASSERT_EQ(lib.ZT_U3V_EnumDevice(&list), ZT_OK);
    ASSERT_EQ(list.nDeviceNum, 2u);
    EXPECT_STREQ(list.stDevices[0].chSerialNumber, "CAM-A");
    EXPECT_STREQ(list.stDevices[1].chSerialNumber, "CAM-B");
    EXPECT_STRNE(list.stDevices[0].chDeviceGUID, list.stDevices[1].chDeviceGUID);

    connect(1);
    EXPECT_TRUE(lib.ZT_U3V_IsDeviceConnected(hHandle));
    EXPECT_FALSE(lib.ZT_U3V_IsDeviceAccessible(&list.stDevices[1]));
    EXPECT_TRUE(lib.ZT_U3V_IsDeviceAccessible(&list.stDevices[0]));
    // CAM-A is free, so the refusal comes from the handle's own state and not from the camera.
    EXPECT_EQ(lib.ZT_U3V_ConnectDevice(hHandle, &list.stDevices[0]), ZT_E_BAD_STATE)
        << "already connected";

    void* hOther = nullptr;
    ASSERT_EQ(lib.ZT_U3V_CreateHandle(&hOther, 1, nullptr), ZT_OK);
    // Here the handle is fresh and the camera is taken, which gives a different status from the
    // case above.
    EXPECT_EQ(lib.ZT_U3V_ConnectDevice(hOther, &list.stDevices[1]), ZT_E_ACCESS_DENIED);
    EXPECT_EQ(lib.ZT_U3V_DestroyHandle(hHandle), ZT_OK);
    // Keeps TearDown() from destroying it again. The next two checks show that destroying a
    // connected handle releases its camera without a separate disconnect.
    hHandle = nullptr;
    EXPECT_TRUE(lib.ZT_U3V_IsDeviceAccessible(&list.stDevices[1]));
    EXPECT_EQ(lib.ZT_U3V_ConnectDevice(hOther, &list.stDevices[1]), ZT_OK);

    // A record whose camera is not on the bus.
    ZT_U3V_LIB_DEVICE_INFO ghost = list.stDevices[0];
    // Everything but the GUID still describes CAM-A, so a lookup by serial number or position
    // would wrongly succeed.
    std::strcpy(ghost.chDeviceGUID, "no-such-device");
    void* hGhost = nullptr;
    ASSERT_EQ(lib.ZT_U3V_CreateHandle(&hGhost, 0, "x"), ZT_OK);
    EXPECT_EQ(lib.ZT_U3V_ConnectDevice(hGhost, &ghost), ZT_E_COMM);
    EXPECT_FALSE(lib.ZT_U3V_IsDeviceConnected(hGhost));
    EXPECT_EQ(lib.ZT_U3V_DestroyHandle(hGhost), ZT_OK);
    EXPECT_EQ(lib.ZT_U3V_DestroyHandle(hOther), ZT_OK);
    EXPECT_EQ(lib.ZT_U3V_DestroyHandle(hOther), ZT_E_HANDLE) << "destroyed twice";
    // Counts the ghost handle as well: a handle whose connection failed must be destroyed like the
    // others.
    EXPECT_EQ(lib.GetHandleCount(), 0u);
}

TEST_F(U3vDiscovery, RefusesBadHandlesAndArguments) {
    addCamera();
    // Its address is valid memory that CreateHandle did not give out, so the entries have to
    // recognise handles by more than a null check.
    int notAHandle = 0;
    uint8_t buffer[4];
    EXPECT_EQ(lib.ZT_U3V_CreateHandle(nullptr, 0, "x"), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_U3V_ReadMem(&notAHandle, buffer, 0, 4), ZT_E_HANDLE);
    EXPECT_EQ(lib.ZT_U3V_ReadMem(nullptr, buffer, 0, 4), ZT_E_HANDLE);
    EXPECT_EQ(lib.ZT_U3V_DestroyHandle(&notAHandle), ZT_E_HANDLE);
    EXPECT_FALSE(lib.ZT_U3V_IsDeviceConnected(&notAHandle));
    // From here the handle is genuine but unconnected, which turns the answer of the same read
    // from ZT_E_HANDLE into ZT_E_BAD_STATE.
    EXPECT_EQ(lib.ZT_U3V_CreateHandle(&hHandle, 0, "x"), ZT_OK);
    EXPECT_EQ(lib.ZT_U3V_ReadMem(hHandle, buffer, 0, 4), ZT_E_BAD_STATE) << "not connected";
    EXPECT_EQ(lib.ZT_U3V_ConnectDevice(hHandle, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_U3V_SetU3VLogPath(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_U3V_SetU3VLogPath("/tmp/logs"), ZT_OK);
    EXPECT_EQ(lib.ZT_U3V_SetLogDebugLevel(5), ZT_OK);
}

// The camera gets the default manifest mode, so the tests built on this can rely on a zipped
// description being there.
class U3vRegisters : public U3vFixture {
  protected:
    void SetUp() override {
        U3vFixture::SetUp();
        addCamera();
        connect();
    }
};

TEST_F(U3vRegisters, AbrmAndSbrmDescribeTheCamera) {
    char text[64];
    ASSERT_EQ(lib.ZT_U3V_ReadMem(hHandle, text, boot::kManufacturerName, 64), ZT_OK);
    EXPECT_STREQ(text, "Tessaro");
    ZT_U3V_LIB_DEVICE_INFO info = record(0);
    ASSERT_EQ(lib.ZT_U3V_ReadMem(hHandle, text, boot::kSerialNumber, 64), ZT_OK);
    EXPECT_STREQ(text, info.chSerialNumber);
    uint32_t v = 0;
    ASSERT_EQ(read32(boot::kGenCpVersion, &v), ZT_OK);
    // The major version is the upper 16 bits; the minor part is left open.
    EXPECT_EQ(v >> 16, 1u);
    uint8_t raw[8];
    // The register blocks are found by following pointers: the first block holds the address of
    // the SBRM, and that holds the address of the SIRM. Both are 64-bit little-endian values, so
    // each hop reads 8 bytes.
    ASSERT_EQ(lib.ZT_U3V_ReadMem(hHandle, raw, boot::kSbrmAddress, 8), ZT_OK);
    uint64_t sbrm = LoadLe64(raw);
    ASSERT_EQ(lib.ZT_U3V_ReadMem(hHandle, raw, sbrm + boot::kSbrmSirmAddress, 8), ZT_OK);
    uint64_t sirm = LoadLe64(raw);
    EXPECT_EQ(sirm, boot::kSirm);
    // The SIRM's required payload is the camera's PayloadSize.
    ASSERT_EQ(lib.ZT_U3V_ReadMem(hHandle, raw, sirm + boot::kSiRequiredPayloadSize, 8), ZT_OK);
    int64_t payload = 0;
    // Asks the camera object directly, past the register path, so the comparison has an
    // independent source.
    ASSERT_EQ(lib.camera(0)->getInt("PayloadSize", &payload), ZT_OK);
    EXPECT_EQ(LoadLe64(raw), uint64_t(payload));
    uint64_t size = 0;
    uint32_t alignment = 0;
    ASSERT_EQ(lib.ZT_U3V_GetPayloadSize(hHandle, &size, &alignment), ZT_OK);
    EXPECT_EQ(size, uint64_t(payload));
    EXPECT_EQ(alignment, 8u);

    // The user name is writable, the serial number is not; numeric fields take whole writes.
    const char name[] = "line-3";
    // sizeof counts the terminator, so 7 bytes are written for the six characters and the text
    // read back ends where it should.
    EXPECT_EQ(lib.ZT_U3V_WriteMem(hHandle, name, boot::kUserDefinedName, sizeof(name)), ZT_OK);
    ASSERT_EQ(lib.ZT_U3V_ReadMem(hHandle, text, boot::kUserDefinedName, 64), ZT_OK);
    EXPECT_STREQ(text, name);
    EXPECT_EQ(lib.ZT_U3V_WriteMem(hHandle, name, boot::kSerialNumber, sizeof(name)),
              ZT_E_ACCESS_DENIED);
    // Two bytes cover just part of the field, so the write is refused whatever raw still holds
    // from before.
    EXPECT_EQ(lib.ZT_U3V_WriteMem(hHandle, raw, boot::kHeartbeatTimeout, 2), ZT_E_INVALID_PARAM);
}

TEST_F(U3vRegisters, FeatureRegistersReachTheCameraAndBoundsAreChecked) {
    uint64_t address = 0;
    uint32_t length = 0;
    ASSERT_TRUE(simcam::Camera::registerOf("Width", &address, &length));
    // The write goes through the library and is checked on the camera, then read back through the
    // library, which covers both directions.
    ASSERT_EQ(writeFeature("Width", 320), ZT_OK);
    int64_t width = 0;
    ASSERT_EQ(lib.camera(0)->getInt("Width", &width), ZT_OK);
    EXPECT_EQ(width, 320);
    uint8_t raw[8] = {};
    ASSERT_EQ(lib.ZT_U3V_ReadMem(hHandle, raw, address, 4), ZT_OK);
    // 320 is 0x0140, so raw[2] is 0x01 and raw[3] is 0x40: 256 + 64. Swapped bytes would give
    // another number.
    EXPECT_EQ(raw[2] << 8 | raw[3], 320);

    // Each refused range traps one careless check. Starting 2 bytes before the end of the ABRM, 4
    // bytes end 2 past it. From ~0 - 1, adding 4 wraps round to 2, which looks like a low address.
    // The length 0x100000000 cut to 32 bits is 0, which would pass as the accepted zero-length
    // read.
    struct Case {
        const char* what;
        uint64_t address;
        uint64_t length;
        bool nullBuffer;
        uint32_t expected;
    } cases[] = {
        {"unmapped bootstrap gap", 0x0800, 4, false, ZT_E_INVALID_PARAM},
        {"across the end of the ABRM", boot::kAbrmSize - 2, 4, false, ZT_E_INVALID_PARAM},
        {"address wraps", ~0ull - 1, 4, false, ZT_E_INVALID_PARAM},
        {"longer than 32 bits", 0, 0x100000000ull, false, ZT_E_INVALID_PARAM},
        {"null buffer", 0, 4, true, ZT_E_INVALID_PARAM},
        {"past the zipped description",
         boot::kZipFileAddress + simcam::Camera::descriptionZip().size() - 2, 4, false,
         ZT_E_INVALID_PARAM},
        {"zero length", 0, 0, false, ZT_OK},
    };
    for (const Case& c : cases) {
        // Eight bytes are enough even for the huge length, because that case must be refused
        // before anything is copied.
        uint8_t buffer[8] = {};
        EXPECT_EQ(lib.ZT_U3V_ReadMem(hHandle, c.nullBuffer ? nullptr : buffer, c.address, c.length),
                  c.expected)
            << c.what;
    }
    EXPECT_EQ(lib.ZT_U3V_WriteMem(hHandle, raw, boot::kDebugUrl, 4), ZT_E_ACCESS_DENIED);
}

TEST_F(U3vRegisters, InjectedFaultsComeBackWithTheirStatus) {
    uint64_t address = 0;
    uint32_t length = 0;
    ASSERT_TRUE(simcam::Camera::registerOf("Gain", &address, &length));
    // The fault is bound to this address range and to reads and is used up after one hit, so the
    // second read below succeeds.
    lib.camera(0)->failAccess(address, length, ZT_E_GC_TIMEOUT, 1, simcam::AccessKind::Read);
    uint8_t raw[8];
    EXPECT_EQ(lib.ZT_U3V_ReadMem(hHandle, raw, address, length), ZT_E_GC_TIMEOUT);
    EXPECT_EQ(lib.ZT_U3V_ReadMem(hHandle, raw, address, length), ZT_OK) << "one failure only";

    // A camera that stops answering on its own (still on the bus) fails every access.
    lib.camera(0)->disconnect(ZT_E_COMM);
    EXPECT_EQ(lib.ZT_U3V_ReadMem(hHandle, raw, address, length), ZT_E_COMM);
    // The same handle goes on working afterwards, unlike after an unplug, where the test makes a
    // new connection.
    lib.camera(0)->reconnect();

    // An answer later than the control time-out counts as none.
    ASSERT_EQ(lib.ZT_U3V_SetSyncTimeOut(hHandle, 50), ZT_OK);
    // A delay of 200 against a time-out of 50 leaves a wide margin, so the result does not hang on
    // scheduling.
    lib.camera(0)->setAccessDelay(200);
    EXPECT_EQ(lib.ZT_U3V_ReadMem(hHandle, raw, address, length), ZT_E_GC_TIMEOUT);
    lib.camera(0)->setAccessDelay(0);
    // A time-out must leave nothing behind: with the delay gone, the very next read succeeds.
    EXPECT_EQ(lib.ZT_U3V_ReadMem(hHandle, raw, address, length), ZT_OK);
}

// The description as the library finds it: the manifest table address at 0x1D0, the entry
// count, the first 64-byte entry with its format in bits 10 to 15.
struct ManifestCase {
    // Selects the manifest the camera is created with, and is also the index into the names in
    // ManifestName.
    uint32_t mode;
    uint64_t entries;
    // 1 for a zipped description, 0 for plain XML.
    uint32_t firstFormat;
};

// Looks the name up by mode, not by position in the instantiation list, so the order of the
// strings must follow the values of the mode constants. A new mode needs a string here, or the
// index runs past the array.
std::string ManifestName(const ::testing::TestParamInfo<ManifestCase>& info) {
    static const char* const names[] = {"ZipThenPlain", "PlainOnly", "ZipOnly", "Empty",
                                        "PlainThenZip"};
    return names[info.param.mode];
}

// Takes the plain fixture, not U3vRegisters, because the camera has to be added with the mode of
// the parameter.
class U3vManifest : public U3vFixture, public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(U3vManifest, LeadsToTheDescriptionFiles) {
    const ManifestCase& c = GetParam();
    addCamera(c.mode);
    connect();
    uint8_t raw[64];
    ASSERT_EQ(lib.ZT_U3V_ReadMem(hHandle, raw, 0x1D0, 8), ZT_OK);
    // What is read at 0x1D0 is an address, not the table itself; the table begins with a 64-bit
    // entry count.
    uint64_t table = LoadLe64(raw);
    ASSERT_EQ(lib.ZT_U3V_ReadMem(hHandle, raw, table, 8), ZT_OK);
    ASSERT_EQ(LoadLe64(raw), c.entries);
    uint32_t length = 0;
    // Without entries there is no first file to follow, so the test ends after checking that the
    // description entry reports this with its own status.
    if (c.entries == 0) {
        EXPECT_EQ(lib.ZT_U3V_GetGenICamXML(hHandle, nullptr, 0, &length), ZT_E_U3V_NO_MANIFEST);
        return;
    }
    // Entries follow the 8-byte count, so the first is at table + 8.
    ASSERT_EQ(lib.ZT_U3V_ReadMem(hHandle, raw, table + 8, 64), ZT_OK);
    // The mask keeps bits 10 to 15 and the shift brings them down: 0x0400 gives 1, a zip; 0x0000
    // gives 0, plain XML.
    uint32_t format = (LoadLe32(raw + 4) & 0xFC00) >> 10;
    EXPECT_EQ(format, c.firstFormat);
    // Within the entry, the file's address is at offset 8 and its size at offset 16.
    uint64_t address = LoadLe64(raw + 8);
    uint32_t size = uint32_t(LoadLe64(raw + 16));
    std::vector<uint8_t> file(size);
    ASSERT_EQ(lib.ZT_U3V_ReadMem(hHandle, file.data(), address, size), ZT_OK);
    if (format == 1) {
        EXPECT_EQ(file, simcam::Camera::descriptionZip());
    } else {
        EXPECT_EQ(std::string(file.begin(), file.end()), simcam::Camera::descriptionXml());
    }

    // The resolved-only description entries: too small a buffer reports the length.
    uint32_t wantZip = c.mode != ZTSIM_U3V_MANIFEST_PLAIN_ONLY;
    // Asks for the zip wherever the manifest has one. With PlainThenZip the first entry is plain,
    // so the call has to search by format and not simply take the first entry.
    auto entry = wantZip ? lib.ZT_U3V_GetGenICamZIP : lib.ZT_U3V_GetGenICamXML;
    // The usual two-step call: no buffer and length 0 yields the needed size, which sizes the
    // vector for the second call.
    EXPECT_EQ(entry(hHandle, nullptr, 0, &length), ZT_E_BUFFER_TOO_SMALL);
    std::vector<uint8_t> copy(length);
    EXPECT_EQ(entry(hHandle, copy.data(), length, &length), ZT_OK);
    EXPECT_EQ(copy.size(), wantZip ? simcam::Camera::descriptionZip().size()
                                   : simcam::Camera::descriptionXml().size());
    // The length pointer is required even though the buffer is known to be large enough.
    EXPECT_EQ(entry(hHandle, copy.data(), length, nullptr), ZT_E_INVALID_PARAM);
}

// Each row gives mode, entry count and format of the first entry. The format of the empty case is
// a filler, as that test returns before comparing it.
INSTANTIATE_TEST_SUITE_P(Modes, U3vManifest,
                         ::testing::Values(ManifestCase{ZTSIM_U3V_MANIFEST_ZIP_THEN_PLAIN, 2, 1},
                                           ManifestCase{ZTSIM_U3V_MANIFEST_PLAIN_THEN_ZIP, 2, 0},
                                           ManifestCase{ZTSIM_U3V_MANIFEST_PLAIN_ONLY, 1, 0},
                                           ManifestCase{ZTSIM_U3V_MANIFEST_ZIP_ONLY, 1, 1},
                                           ManifestCase{ZTSIM_U3V_MANIFEST_EMPTY, 0, 0}),
                         ManifestName);

// Follows the other route to the description, a text that gives file name, address and length, the
// last two in hex.
TEST_F(U3vRegisters, DebugUrlNamesTheZippedDescription) {
    // One byte more than is read, so the text is terminated even if the register is filled
    // completely.
    char url[65] = {};
    ASSERT_EQ(lib.ZT_U3V_ReadMem(hHandle, url, 0x11340, 64), ZT_OK);
    std::string text(url);
    // rfind with position 0 can match just at the start, which makes it a prefix check.
    ASSERT_EQ(text.rfind("Local:", 0), 0u) << text;
    size_t zip = text.find(".zip;");
    ASSERT_NE(zip, std::string::npos) << text;
    size_t second = text.find(';', zip + 5);
    ASSERT_NE(second, std::string::npos);
    // The marker ".zip;" has 5 characters, so the address begins at zip + 5. In
    // "Local:x.zip;A0000;1F40", zip is 7 and second is 17, so 17 - 7 - 5 = 5 characters are taken
    // from position 12.
    uint64_t address = std::stoull(text.substr(zip + 5, second - zip - 5), nullptr, 16);
    // Conversion stops at the first character that is not a hex digit, so trailing text after the
    // length does no harm.
    uint32_t length = uint32_t(std::stoul(text.substr(second + 1), nullptr, 16));
    std::vector<uint8_t> file(length);
    ASSERT_EQ(lib.ZT_U3V_ReadMem(hHandle, file.data(), address, length), ZT_OK);
    EXPECT_EQ(file, simcam::Camera::descriptionZip());
}

TEST_F(U3vRegisters, EndpointZeroDebugMemoryKeepsWhatWasWritten) {
    const uint8_t data[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(lib.ZT_U3V_WriteEP0Info(hHandle, 0x100, data, sizeof(data)), ZT_OK);
    uint8_t back[5] = {};
    EXPECT_EQ(lib.ZT_U3V_ReadEP0Info(hHandle, 0x100, back, sizeof(back)), ZT_OK);
    EXPECT_EQ(std::memcmp(back, data, sizeof(data)), 0);
    // The start may be acceptable, but the 4 bytes would reach up to 0x1001.
    EXPECT_EQ(lib.ZT_U3V_ReadEP0Info(hHandle, 0xFFE, back, 4), ZT_E_INVALID_PARAM);
    // In 32 bits this start plus 4 is 3, so a bounds check on the plain sum would let it through.
    EXPECT_EQ(lib.ZT_U3V_ReadEP0Info(hHandle, 0xFFFFFFFF, back, 4), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_U3V_WriteEP0Info(hHandle, 0, nullptr, 4), ZT_E_INVALID_PARAM);
    // A length of 0 is refused here, while ReadMem accepts it.
    EXPECT_EQ(lib.ZT_U3V_ReadEP0Info(hHandle, 0, back, 0), ZT_E_INVALID_PARAM);
}

TEST_F(U3vRegisters, SettingsKeepValidValuesAndRefuseOthers) {
    struct Case {
        const char* what;
        // These setters share one signature, so a single loop can drive them by pointer.
        uint32_t (*set)(void*, uint32_t);
        uint32_t value;
        uint32_t expected;
    } cases[] = {
        {"transfer size", lib.ZT_U3V_SetTransferSize, 0x40000, ZT_OK},
        {"transfer size not a multiple of 512", lib.ZT_U3V_SetTransferSize, 1000,
         ZT_E_INVALID_PARAM},
        {"transfer size 0", lib.ZT_U3V_SetTransferSize, 0, ZT_E_INVALID_PARAM},
        {"transfer ways", lib.ZT_U3V_SetTransferWays, 8, ZT_OK},
        {"transfer ways 0", lib.ZT_U3V_SetTransferWays, 0, ZT_E_INVALID_PARAM},
        {"image nodes", lib.ZT_U3V_SetImageNodeNum, 5, ZT_OK},
        {"image nodes 0", lib.ZT_U3V_SetImageNodeNum, 0, ZT_E_INVALID_PARAM},
        {"event buffers", lib.ZT_U3V_SetEventBufferNum, 32, ZT_OK},
        {"event buffers 0", lib.ZT_U3V_SetEventBufferNum, 0, ZT_E_INVALID_PARAM},
        {"payload time-out", lib.ZT_U3V_SetStreamPayloadTimeout, 81920, ZT_OK},
        {"SI time-out", lib.ZT_U3V_SetSIControlRegTimeout, 500, ZT_OK},
        {"sync time-out", lib.ZT_U3V_SetSyncTimeOut, 2000, ZT_OK},
        {"grab strategy", lib.ZT_U3V_SetGrabStrategy, ZTSIM_U3V_GRAB_LATEST, ZT_OK},
        {"grab strategy unknown", lib.ZT_U3V_SetGrabStrategy, 4, ZT_E_INVALID_PARAM},
        {"output queue", lib.ZT_U3V_SetOutputQueueSize, 2, ZT_OK},
        {"output queue 0", lib.ZT_U3V_SetOutputQueueSize, 0, ZT_E_INVALID_PARAM},
        {"acquisition state", lib.ZT_U3V_SetAcquisitionState, 1, ZT_OK},
        {"acquisition state 2", lib.ZT_U3V_SetAcquisitionState, 2, ZT_E_INVALID_PARAM},
        {"fast quit", lib.ZT_U3V_SetFastQuit, 1, ZT_OK},
        {"fast quit 7", lib.ZT_U3V_SetFastQuit, 7, ZT_E_INVALID_PARAM},
    };
    // The rows run in order, and a refused value follows a good one for several settings. The
    // reads further down thus also prove that a refusal changes nothing: the transfer size is
    // still 0x40000 after 1000 and 0 were tried.
    for (const Case& c : cases)
        EXPECT_EQ(c.set(hHandle, c.value), c.expected) << c.what;

    // Covers the settings that are read back through a getter; the expected values are the last
    // accepted ones from the table above.
    struct Read {
        uint32_t (*get)(void*, uint32_t*);
        uint32_t expected;
    } reads[] = {{lib.ZT_U3V_GetTransferSize, 0x40000},
                 {lib.ZT_U3V_GetTransferWays, 8},
                 {lib.ZT_U3V_GetStreamPayloadTimeout, 81920},
                 {lib.ZT_U3V_GetSyncTimeOut, 2000},
                 {lib.ZT_U3V_GetGrabStrategy, ZTSIM_U3V_GRAB_LATEST}};
    for (const Read& r : reads) {
        uint32_t value = 0;
        EXPECT_EQ(r.get(hHandle, &value), ZT_OK);
        EXPECT_EQ(value, r.expected);
        EXPECT_EQ(r.get(hHandle, nullptr), ZT_E_INVALID_PARAM);
    }
    // The record is taken as raw bytes here, and the connection speed is read from offset 16.
    uint8_t info[24];
    EXPECT_EQ(lib.ZT_U3V_GetU3VTranferInfo(hHandle, info), ZT_OK);
    EXPECT_EQ(LoadLe32(info + 16), 4u) << "SuperSpeed";
    EXPECT_EQ(lib.ZT_U3V_GetU3VTranferInfo(hHandle, nullptr), ZT_E_INVALID_PARAM);
}

// Needs a temporary directory, so it is not built on U3vFixture and has to do its own reset,
// camera and handle clean-up.
class U3vUpgrade : public tessaro_test::TempDirTest {
  protected:
    U3vLib lib;
};

TEST_F(U3vUpgrade, FirmwareReachesTheCameraWithProgressToTheEnd) {
    ASSERT_TRUE(lib.ok());
    lib.Reset();
    // Both arguments may be null: a default camera is added and its index is not reported.
    ASSERT_EQ(lib.AddCamera(nullptr, nullptr), ZT_OK);
    ZT_U3V_DEVICE_LIST list;
    ASSERT_EQ(lib.ZT_U3V_EnumDevice(&list), ZT_OK);
    void* h = nullptr;
    ASSERT_EQ(lib.ZT_U3V_CreateHandle(&h, 0, "upgrade"), ZT_OK);
    // The file does not exist either, so this also fixes the order of the checks: the connection
    // comes before the file.
    EXPECT_EQ(lib.ZT_U3V_LocalUpgrade(h, "/nonexistent"), ZT_E_BAD_STATE) << "not connected";
    ASSERT_EQ(lib.ZT_U3V_ConnectDeviceForUpgrade(h, &list.stDevices[0]), ZT_OK);

    std::string image;
    // The bytes are i * 7 modulo 256, so 0, 7, 14 and on, with a period of 256. They include
    // zeros, which would cut the image short if it were handled as a C string.
    for (int i = 0; i < 10000; ++i)
        image.push_back(char(i * 7));
    std::string path = tmp.Write("fw.bin", image);
    // Any start value but 100 will do; it shows that the call really writes.
    uint32_t progress = 77;
    // The failing calls come before the good one, so they must not leave the handle in a state
    // that blocks an upgrade.
    EXPECT_EQ(lib.ZT_U3V_LocalUpgrade(h, (tmp.Path() + "/missing.bin").c_str()), ZT_E_FILE);
    EXPECT_EQ(lib.ZT_U3V_LocalUpgrade(h, tmp.Path().c_str()), ZT_E_FILE) << "a directory";
    EXPECT_EQ(lib.ZT_U3V_LocalUpgrade(h, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_U3V_LocalUpgrade(h, path.c_str()), ZT_OK);
    EXPECT_EQ(lib.ZT_U3V_GetUpgradeProcess(h, &progress), ZT_OK);
    EXPECT_EQ(progress, 100u);
    std::vector<uint8_t> firmware;
    ASSERT_EQ(lib.camera(0)->fileContents("Firmware", &firmware), ZT_OK);
    // Built from the iterator range so that the zero bytes count; length and content are both
    // compared.
    EXPECT_EQ(std::string(firmware.begin(), firmware.end()), image);
    EXPECT_EQ(lib.ZT_U3V_GetUpgradeProcess(h, nullptr), ZT_E_INVALID_PARAM);
    // An upgrade-only connection serves no stream.
    EXPECT_EQ(lib.ZT_U3V_StartAcquisition(h, 100), ZT_E_BAD_STATE);
    // No fixture frees this handle, so it must go here, before the library is closed.
    EXPECT_EQ(lib.ZT_U3V_DestroyHandle(h), ZT_OK);
}
