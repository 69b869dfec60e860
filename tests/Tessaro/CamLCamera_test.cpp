// Camera Link cameras through the exports, against the Camera Link stand-in with the simulated
// camera on the far end of a real pseudo-terminal: the serial ports of discovery, the camera
// list, baud-rate negotiation before and after the open, the description, a feature round
// trip, a camera that stops answering, damaged frames, a hang-up, the handle's own image
// processing, and the refusals of the Camera Link exports.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CameraList.h"
#include "CamLCamera.h"
#include "ZtSimCamL.h"
#include "Tessaro/Tessaro.h"
#include "kit/PollUntil.h"
#include "kit/TempDir.h"

using namespace ztsim;

namespace {

using namespace tessaro_test;

constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kRGB8 = 0x02180014;

using CamLDiscoveryTest = CamLCameraTest;

// Follows the port from SetUp's choice to the port list, the device record and the printed camera
// list, then shows that refused choices do not disturb it.
TEST_F(CamLDiscoveryTest, ChosenPortIsListedAndItsCameraShowsWithItsPort) {
    ZT_CAML_SERIAL_PORT_LIST ports;
    std::memset(&ports, 0, sizeof(ports));
    ASSERT_EQ(ZT_CAML_GetSerialPortList(&ports), ZT_OK);
    // The exported list is viewed through CamLPortList to reach the port names and flags, so the
    // two types must keep the same layout.
    const auto* l = reinterpret_cast<const CamLPortList*>(&ports);
    // Stays 0 when the port is not in the list, so the check after the loop fails for a missing
    // port as well as for one that is not chosen.
    uint32_t nFlags = 0;
    for (uint32_t i = 0; i < l->nPortNum && i < 32; ++i)
        if (far.slavePath() == l->stPorts[i].chPortName)
            nFlags = l->stPorts[i].nFlags;
    EXPECT_NE(nFlags & ZTSIM_CAML_PORT_CHOSEN, 0u);

    const ZT_TS_DEVICE_INFO* pInfo = Record();
    ASSERT_NE(pInfo, nullptr);
    const ZT_CAML_DEVICE_INFO& caml = pInfo->SpecialInfo.stCamLInfo;
    EXPECT_EQ(far.slavePath(), std::string(caml.chPortID));
    EXPECT_EQ(far.camera().config().id.model, std::string(caml.chModelName));
    EXPECT_EQ(far.camera().config().id.vendor, std::string(caml.chManufacturerName));
    EXPECT_EQ(far.camera().config().id.serial, std::string(caml.chSerialNumber));
    EXPECT_FALSE(ZT_TS_IsDeviceAccessible(pInfo, 1)) << "the library has no accessibility test";

    // The camera list names the port as the camera's address.
    char* pText = nullptr;
    size_t nText = 0;
    // The stream allocates the buffer and brings pText and nText up to date on a flush or close.
    // They may be read only after fclose, and the buffer is then the caller's to free.
    FILE* pOut = open_memstream(&pText, &nText);
    ASSERT_NE(pOut, nullptr);
    uint32_t nFound = 0;
    EXPECT_EQ(ExamplePrintCameras(pOut, ZT_TLAYER_CAML, &nFound), ZT_OK);
    fclose(pOut);
    const std::string strText(pText, nText);
    free(pText);
    EXPECT_EQ(nFound, 1u);
    EXPECT_EQ(strText, "transport: CameraLink, model: " + far.camera().config().id.model +
                           ", serial: " + far.camera().config().id.serial +
                           ", address: " + far.slavePath() + "\n");

    // Refused choices leave the chosen port as it was.
    ZT_CAML_SERIAL_PORT_LIST empty = PortList({});
    EXPECT_EQ(ZT_CAML_SetEnumSerialPorts(&empty), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_CAML_SetEnumSerialPorts(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_CAML_GetSerialPortList(nullptr), ZT_E_INVALID_PARAM);
    // The path begins with /dev/ but resolves outside it, so comparing the prefix alone would not
    // refuse it.
    ZT_CAML_SERIAL_PORT_LIST outside = PortList({"/dev/../etc/passwd"});
    EXPECT_NE(ZT_CAML_SetEnumSerialPorts(&outside), ZT_OK);
    EXPECT_NE(Record(), nullptr);
}

using CamLOpenTest = CamLCameraTest;

TEST_F(CamLOpenTest, OpensReadsTheDescriptionRoundTripsAFeatureAndCloses) {
    ASSERT_NO_FATAL_FAILURE(CreateAndOpen());
    // A second open is refused and not counted, which is why the single close further down is
    // enough and the one after it fails.
    EXPECT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_E_BAD_STATE);
    EXPECT_TRUE(ZT_TS_IsDeviceConnected(hDevice));

    uint32_t nLength = 0;
    // A null buffer of size 0 serves as the size query: the call fails, yet it still reports the
    // length needed.
    EXPECT_EQ(ZT_XML_GetGenICamXML(hDevice, nullptr, 0, &nLength), ZT_E_BUFFER_TOO_SMALL);
    ASSERT_GT(nLength, 0u);
    // The 64 spare bytes and the 0xEE fill make the end checkable: the last byte copied must not
    // be zero padding, and the byte after it must still be 0xEE.
    std::vector<uint8_t> xml(nLength + 64, 0xEE);
    uint32_t nCopied = 0;
    ASSERT_EQ(ZT_XML_GetGenICamXML(hDevice, xml.data(), uint32_t(xml.size()), &nCopied), ZT_OK);
    EXPECT_EQ(nCopied, nLength);
    EXPECT_NE(xml[nCopied - 1], 0) << "no trailing zero bytes";
    EXPECT_EQ(xml[nCopied], 0xEE) << "nothing written past the description";
    EXPECT_EQ(std::string(xml.begin(), xml.begin() + nCopied),
              far.camera().descriptionXml().substr(0, nCopied));

    ASSERT_EQ(ZT_TS_SetIntValueEx(hDevice, kBurstFeature, 3), ZT_OK);
    int64_t nBurst = 0;
    ASSERT_EQ(ReadBurst(&nBurst), ZT_OK);
    EXPECT_EQ(nBurst, 3);
    // Reading back through the handle alone would not tell a cached value from a written one, so
    // the camera is asked directly.
    int64_t nCamera = 0;
    ASSERT_EQ(far.camera().getInt(kBurstFeature, &nCamera), ZT_OK);
    EXPECT_EQ(nCamera, 3) << "the write reached the camera";

    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_E_BAD_STATE);
    EXPECT_FALSE(ZT_TS_IsDeviceConnected(hDevice));
    EXPECT_EQ(StandInHandleCount(), 0u) << "the close destroys the line's handle";
    EXPECT_EQ(ZT_XML_GetGenICamXML(hDevice, nullptr, 0, &nLength), ZT_E_BAD_STATE);

    // Open again: the description is read from the camera again and the node map works.
    const uint64_t nServed = far.commandsServed();
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    // The division gives a lower bound on the reads needed. For a description of 10000 bytes,
    // 10000 / 4096 is 2, so at least 3 further commands must have been served.
    EXPECT_GT(far.commandsServed(), nServed + nLength / 4096);
    ASSERT_EQ(ReadBurst(&nBurst), ZT_OK);
    EXPECT_EQ(nBurst, 3);
}

TEST_F(CamLOpenTest, FirmwareUpgradeReachesTheCameraOnceOpened) {
    ASSERT_NO_FATAL_FAILURE(Create());
    TempDir tmp;
    std::string image;
    // The factor 13 is odd, so the bytes run through all 256 values before they repeat. Zero bytes
    // occur too, first at i = 0, so an upload that treated the image as text would cut it short.
    for (int i = 0; i < 9000; ++i)
        image.push_back(char(i * 13));
    const std::string path = tmp.Write("fw.bin", image);
    uint32_t nProgress = 0;
    EXPECT_EQ(ZT_TS_LocalUpgrade(hDevice, path.c_str()), ZT_E_BAD_STATE) << "not opened";
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    EXPECT_EQ(ZT_TS_LocalUpgrade(hDevice, tmp.File("none").c_str()), ZT_E_FILE);
    ASSERT_EQ(ZT_TS_LocalUpgrade(hDevice, path.c_str()), ZT_OK);
    // Progress is read once, without polling: when LocalUpgrade returns ZT_OK the transfer is
    // already complete.
    ASSERT_EQ(ZT_TS_GetUpgradeProcess(hDevice, &nProgress), ZT_OK);
    EXPECT_EQ(nProgress, 100u);
    std::vector<uint8_t> firmware;
    ASSERT_EQ(far.camera().fileContents("Firmware", &firmware), ZT_OK);
    EXPECT_EQ(std::string(firmware.begin(), firmware.end()), image);
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    EXPECT_EQ(ZT_TS_GetUpgradeProcess(hDevice, &nProgress), ZT_E_BAD_STATE);
}

// The device is created but not opened, since the conversion works on the caller's buffers and
// needs no connection to the camera.
TEST_F(CamLOpenTest, ImageProcessingRunsOnTheDeviceHandle) {
    ASSERT_NO_FATAL_FAILURE(Create());
    std::vector<uint8_t> mono(4 * 2);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = uint8_t(i * 30);
    // Three bytes for each grey pixel: 8 pixels need 24 bytes, which is also the length the
    // conversion must report.
    std::vector<uint8_t> rgb(mono.size() * 3);
    ZT_TS_PIXEL_CONVERT_PARAM_EX param;
    std::memset(&param, 0, sizeof(param));
    param.nWidth = 4;
    param.nHeight = 2;
    param.enSrcPixelType = kMono8;
    param.pSrcData = mono.data();
    param.nSrcDataLen = uint32_t(mono.size());
    param.enDstPixelType = kRGB8;
    param.pDstBuffer = rgb.data();
    param.nDstBufferSize = uint32_t(rgb.size());
    ASSERT_EQ(ZT_TS_ConvertPixelTypeEx(hDevice, &param), ZT_OK);
    EXPECT_EQ(param.nDstLen, rgb.size());
    // Only the middle byte of each output pixel is compared. Pixel 2, for example, has grey value
    // 60, and that must appear at rgb[7].
    for (size_t i = 0; i < mono.size(); ++i)
        EXPECT_EQ(rgb[i * 3 + 1], mono[i]) << "pixel " << i;
}

// A camera whose manifest lists no description.
class CamLNoDescriptionTest : public CamLCameraTest {
  protected:
    // Static, because it supplies the base class's constructor argument, at a time when no part of
    // the derived object exists yet.
    static BootstrapConfig Config() {
        BootstrapConfig config = CamLResponder::SerialConfig();
        config.manifest = ManifestMode::Empty;
        return config;
    }
    CamLNoDescriptionTest() : CamLCameraTest(Config()) {}
};

TEST_F(CamLNoDescriptionTest, OpenFailsWithTheReadStatusAndReleasesTheLine) {
    ASSERT_NO_FATAL_FAILURE(Create());
    // The test does not fix which error this is. The value is kept so that the second open can be
    // held to the same one.
    const uint32_t nRet = ZT_TS_OpenDevice(hDevice, 1, 0);
    EXPECT_NE(nRet, ZT_OK);
    uint32_t nLength = 0;
    EXPECT_EQ(ZT_XML_GetGenICamXML(hDevice, nullptr, 0, &nLength), ZT_E_BAD_STATE);
    EXPECT_EQ(StandInHandleCount(), 0u) << "the failed open keeps no connection";
    EXPECT_FALSE(ZT_TS_IsDeviceConnected(hDevice));
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), nRet) << "a second try fails alike";
    EXPECT_EQ(StandInHandleCount(), 0u);
}

using CamLBaudTest = CamLCameraTest;

// Follows one line through its life. The first baud query creates it unconnected, setting a rate
// only stores the choice, the open connects it at that rate, and later settings are negotiated
// with the camera at once. The handle count stays at 1 throughout.
TEST_F(CamLBaudTest, RateChosenBeforeTheOpenIsTakenByItAndRenegotiatedAfter) {
    ASSERT_NO_FATAL_FAILURE(Create());
    EXPECT_EQ(ZT_CAML_SetGenCPTimeOut(hDevice, 200), ZT_E_BAD_STATE) << "no line yet";
    uint32_t nMask = 0;
    ASSERT_EQ(ZT_CAML_GetSupportBaudrates(hDevice, &nMask), ZT_OK);
    EXPECT_NE(nMask & ZT_CAML_BAUDRATE_38400, 0u);
    EXPECT_EQ(StandInHandleCount(), 1u);
    EXPECT_EQ(ZT_CAML_SetGenCPTimeOut(hDevice, 200), ZT_OK) << "the query made the line";
    EXPECT_EQ(ZT_CAML_SetDeviceBaudrate(hDevice, 3), ZT_E_INVALID_PARAM);
    ASSERT_EQ(ZT_CAML_SetDeviceBaudrate(hDevice, ZT_CAML_BAUDRATE_38400), ZT_OK);
    uint32_t nCode = 0;
    ASSERT_EQ(ZT_CAML_GetDeviceBaudrate(hDevice, &nCode), ZT_OK);
    EXPECT_EQ(nCode, ZT_CAML_BAUDRATE_38400);
    EXPECT_EQ(far.baudCode(), ZT_CAML_BAUDRATE_9600) << "the choice waits for the connection";

    // The open connects that same line and applies the choice.
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    EXPECT_EQ(StandInHandleCount(), 1u);
    EXPECT_EQ(far.baudCode(), ZT_CAML_BAUDRATE_38400);
    ASSERT_EQ(ZT_CAML_SetGenCPTimeOut(hDevice, 100), ZT_OK);
    int64_t nBurst = 0;
    EXPECT_EQ(ReadBurst(&nBurst), ZT_OK);

    struct Case {
        const char* what;
        uint32_t nCode;
        // Makes the camera acknowledge the new rate but stay at its old one.
        bool bStick;
        uint32_t nStatus;
        uint32_t nCameraCode;  // the rate of both ends afterwards
    };
    // The order matters, because each case starts from the rate the one before it left. The line
    // enters at 38400, moves to 115200 with AUTOMAX, stays there through the unsupported rate and
    // the stuck camera, and ends at 57600.
    const Case cases[] = {
        {"not a code", 3, false, ZT_E_INVALID_PARAM, ZT_CAML_BAUDRATE_38400},
        {"no code at all", 0, false, ZT_E_INVALID_PARAM, ZT_CAML_BAUDRATE_38400},
        {"the fastest both have", ZT_CAML_BAUDRATE_AUTOMAX, false, ZT_OK, ZT_CAML_BAUDRATE_115200},
        {"a rate the camera lacks", ZT_CAML_BAUDRATE_921600, false, ZT_E_NOT_SUPPORTED,
         ZT_CAML_BAUDRATE_115200},
        {"a camera that acknowledges but keeps its rate", ZT_CAML_BAUDRATE_57600, true,
         ZT_E_SERIAL_COMM, ZT_CAML_BAUDRATE_115200},
        {"accepted", ZT_CAML_BAUDRATE_57600, false, ZT_OK, ZT_CAML_BAUDRATE_57600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        far.stickToBaud(c.bStick);
        EXPECT_EQ(ZT_CAML_SetDeviceBaudrate(hDevice, c.nCode), c.nStatus);
        // Lifted before the next case, which asks for the same 57600 and needs a camera that
        // really changes its rate.
        far.stickToBaud(false);
        EXPECT_EQ(far.baudCode(), c.nCameraCode);
        // Both names of the query answer alike, and the line works at the rate both keep.
        uint32_t nOldName = 0;
        ASSERT_EQ(ZT_CAML_GetDeviceBaudrate(hDevice, &nCode), ZT_OK);
        ASSERT_EQ(ZT_CAML_GetDeviceBauderate(hDevice, &nOldName), ZT_OK);
        EXPECT_EQ(nCode, nOldName);
        if (!c.bStick) {
            EXPECT_EQ(nCode, c.nCameraCode);  // a stuck camera names the rate it acknowledged
        }
        EXPECT_EQ(ReadBurst(&nBurst), ZT_OK);
    }
    // Connected: the camera's own rates.
    uint32_t nOther = 0;
    ASSERT_EQ(ZT_CAML_GetSupportBaudrates(hDevice, &nMask), ZT_OK);
    ASSERT_EQ(ZT_CAML_GetSupportBauderates(hDevice, &nOther), ZT_OK);
    EXPECT_EQ(nMask, nOther);
    // The mask has to agree with the cases above: 921600 was refused as unsupported, and 115200 is
    // the rate AUTOMAX settled on.
    EXPECT_EQ(nMask & ZT_CAML_BAUDRATE_921600, 0u);
    EXPECT_NE(nMask & ZT_CAML_BAUDRATE_115200, 0u);
    EXPECT_EQ(StandInHandleCount(), 1u) << "every call used the one line";
}

TEST_F(CamLBaudTest, LineMadeByABaudQueryGoesWithADeviceNeverOpened) {
    ASSERT_NO_FATAL_FAILURE(Create());
    uint32_t nCode = 0;
    ASSERT_EQ(ZT_CAML_GetDeviceBaudrate(hDevice, &nCode), ZT_OK);
    EXPECT_EQ(StandInHandleCount(), 1u);
    ASSERT_EQ(ZT_TS_DestroyHandle(hDevice), ZT_OK);
    // TearDown destroys a handle that is not null, so it is cleared here to avoid destroying it
    // twice. The next Create then stores a new one.
    hDevice = nullptr;
    EXPECT_EQ(StandInHandleCount(), 0u);
    // The port is free again for the next handle.
    ASSERT_NO_FATAL_FAILURE(CreateAndOpen());
}

using CamLLineFaultTest = CamLCameraTest;

TEST_F(CamLLineFaultTest, SilentCameraTimesOutAndTheLinkRecovers) {
    ASSERT_NO_FATAL_FAILURE(CreateAndOpen());
    ASSERT_EQ(ZT_CAML_SetGenCPTimeOut(hDevice, 100), ZT_OK);
    int64_t nBurst = 0;
    // The count is set high enough to cover both calls below along with their retries. Setting it
    // to 0 afterwards cancels what is left of it.
    far.dropReplies(1000);
    EXPECT_EQ(ReadBurst(&nBurst), ZT_E_GC_TIMEOUT);
    EXPECT_EQ(ZT_TS_SetIntValueEx(hDevice, kBurstFeature, 2), ZT_E_GC_TIMEOUT);
    far.dropReplies(0);
    EXPECT_EQ(ReadBurst(&nBurst), ZT_OK);
    // The time-out has an upper limit: this value is refused on the same open line that accepted
    // 100.
    EXPECT_EQ(ZT_CAML_SetGenCPTimeOut(hDevice, 3600000), ZT_E_INVALID_PARAM);
}

TEST_F(CamLLineFaultTest, DamagedFramesAreRetriedOrReportedNeverTakenAsValues) {
    ASSERT_NO_FATAL_FAILURE(CreateAndOpen());
    ASSERT_EQ(ZT_CAML_SetGenCPTimeOut(hDevice, 100), ZT_OK);
    // Gives the reads a known answer. A read that reports ZT_OK must yield 5, so damaged bytes
    // taken for data would be noticed.
    ASSERT_EQ(ZT_TS_SetIntValueEx(hDevice, kBurstFeature, 5), ZT_OK);
    struct Case {
        const char* what;
        // A plain function pointer, to which lambdas without captures convert. They cannot reach
        // the fixture, so the responder is passed in.
        void (*fault)(CamLResponder&);
        uint32_t nStatus;
    };
    // The counts decide the outcome. One damaged answer is used up by the first attempt and the
    // retry succeeds, while 100 outlast the retries and the read ends in ZT_E_BAD_PACKET.
    const Case cases[] = {
        {"one damaged answer is asked for again", [](CamLResponder& f) { f.corruptReplies(1); },
         ZT_OK},
        {"only damaged answers", [](CamLResponder& f) { f.corruptReplies(100); }, ZT_E_BAD_PACKET},
        {"an answer longer than asked", [](CamLResponder& f) { f.oversizeReplies(100, 4); },
         ZT_E_BAD_PACKET},
        {"noise before the answer",
         [](CamLResponder& f) {
             // Sent before the read is issued, so these bytes come ahead of the camera's answer
             // and the reader has to get past them to find it.
             f.sendRaw({0xC5, 0x3A, 0x00, 0x11, 0xFF, 0xC5, 0x01});
         },
         ZT_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.fault(far);
        int64_t nBurst = 0;
        const uint32_t nRet = ReadBurst(&nBurst);
        EXPECT_EQ(nRet, c.nStatus);
        if (nRet == ZT_OK) {
            EXPECT_EQ(nBurst, 5);
        }
        // The cases with 100 faulty answers leave most of that count unused, and the rest would
        // spoil the recovery read and the next case.
        far.corruptReplies(0);
        far.oversizeReplies(0, 0);
        ASSERT_EQ(ReadBurst(&nBurst), ZT_OK) << "the link recovers";
        EXPECT_EQ(nBurst, 5);
    }
}

// Zero means that no exception has been reported yet. It is atomic because the callback may run on
// another thread while the test polls the value.
std::atomic<uint32_t> g_nException{0};
void OnException(uint32_t nCode, void*) {
    g_nException.store(nCode);
}

TEST_F(CamLLineFaultTest, HangUpReachesTheExceptionCallbackAndAClosedDeviceRefusesIt) {
    ASSERT_NO_FATAL_FAILURE(CreateAndOpen());
    // The variable outlives a single test, and a code left from an earlier run would end the poll
    // before the hang-up was reported.
    g_nException.store(0);
    ASSERT_EQ(ZT_TS_RegisterExceptionCallBack(hDevice, OnException, nullptr), ZT_OK);
    far.hangUp();
    // The report arrives some time after the hang-up, so the test waits for it instead of checking
    // once.
    EXPECT_TRUE(tessaro_test::PollUntil([] { return g_nException.load() != 0; }));
    EXPECT_EQ(g_nException.load(), ZTSIM_CAML_EXCEPTION_DISCONNECTED);
    int64_t nBurst = 0;
    EXPECT_NE(ReadBurst(&nBurst), ZT_OK);
    // The close succeeds although the far end is gone. From then on the device counts as closed,
    // and registering a callback is refused.
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    EXPECT_EQ(ZT_TS_RegisterExceptionCallBack(hDevice, OnException, nullptr), ZT_E_BAD_STATE);
}

using CamLRefusalTest = CamLCameraTest;

TEST_F(CamLRefusalTest, CameraLinkExportsRefuseBadHandlesPointersAndOtherTransports) {
    ASSERT_NO_FATAL_FAILURE(Create());
    ZT_TS_DEVICE_INFO gigeRecord;
    std::memset(&gigeRecord, 0, sizeof(gigeRecord));
    gigeRecord.nTLayerType = ZT_TLAYER_GIGE;
    void* hGigE = nullptr;
    // A zeroed record with only the transport type set is enough to create a handle, so no GigE
    // camera is needed to obtain one of another transport.
    ASSERT_EQ(ZT_TS_CreateHandle(&hGigE, &gigeRecord), ZT_OK);
    int nUnknown = 0;
    // The address of a plain int: not null, but never returned as a handle. The exports must
    // answer it with ZT_E_HANDLE, just as they do null.
    void* hUnknown = &nUnknown;
    uint32_t nValue = 0;

    struct Case {
        const char* what;
        // One signature serves setters and getters alike, so a single loop can drive them. The
        // setters ignore the pointer.
        uint32_t (*call)(void* h, uint32_t* p);
    };
    const Case calls[] = {
        {"SetDeviceBaudrate", [](void* h, uint32_t*) { return ZT_CAML_SetDeviceBaudrate(h, 1); }},
        {"SetDeviceBauderate", [](void* h, uint32_t*) { return ZT_CAML_SetDeviceBauderate(h, 1); }},
        {"GetDeviceBaudrate", [](void* h, uint32_t* p) { return ZT_CAML_GetDeviceBaudrate(h, p); }},
        {"GetDeviceBauderate",
         [](void* h, uint32_t* p) { return ZT_CAML_GetDeviceBauderate(h, p); }},
        {"GetSupportBaudrates",
         [](void* h, uint32_t* p) { return ZT_CAML_GetSupportBaudrates(h, p); }},
        {"GetSupportBauderates",
         [](void* h, uint32_t* p) { return ZT_CAML_GetSupportBauderates(h, p); }},
        {"SetGenCPTimeOut", [](void* h, uint32_t*) { return ZT_CAML_SetGenCPTimeOut(h, 100); }},
    };
    for (const Case& c : calls) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(nullptr, &nValue), ZT_E_HANDLE);
        EXPECT_EQ(c.call(hUnknown, &nValue), ZT_E_HANDLE);
        // This handle is valid, so the answer differs from the two above: the handle is recognised
        // first, and its transport is refused after that.
        EXPECT_EQ(c.call(hGigE, &nValue), ZT_E_NOT_SUPPORTED);
    }
    // The getters refuse a missing pointer before looking at the handle.
    EXPECT_EQ(ZT_CAML_GetDeviceBaudrate(hDevice, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_CAML_GetDeviceBauderate(nullptr, nullptr), ZT_E_HANDLE);
    EXPECT_EQ(ZT_CAML_GetSupportBaudrates(hDevice, nullptr), ZT_E_INVALID_PARAM);
    // On hDevice a baud query with a valid pointer would have created the line even before an
    // open. A count of 0 shows that the null pointer is refused before that step.
    EXPECT_EQ(StandInHandleCount(), 0u) << "no refusal made a line";

    // GigE calls on a Camera Link handle are another transport's.
    EXPECT_EQ(ZT_TS_SetThrowAbnormalImage(hDevice, 1), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(ZT_GIGE_SetGvcpTimeout(hDevice, 100), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(ZT_GIGE_ForceIpEx(hDevice, 0x0A000001, 0xFF000000, 0), ZT_E_NOT_SUPPORTED);

    // Before any open: nothing to upgrade, and no event but the exception callback.
    EXPECT_EQ(ZT_TS_LocalUpgrade(hDevice, "/nonexistent"), ZT_E_BAD_STATE);
    // The missing file in the call above gives ZT_E_BAD_STATE, not the ZT_E_FILE seen on an open
    // device, so the state is checked ahead of the file.
    EXPECT_EQ(ZT_TS_GetUpgradeProcess(hDevice, &nValue), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_TS_OpenDeviceForUpgrade(hDevice, 1, 0), ZT_E_NOT_SUPPORTED);
    // TearDown destroys only hDevice, so the test has to release its second handle itself.
    EXPECT_EQ(ZT_TS_DestroyHandle(hGigE), ZT_OK);
}

}  // namespace
