// USB3 Vision cameras through the exports, against the USB3 Vision stand-in built beside the
// test: opened in each access mode, the description through each manifest layout, frames lent
// and copied with the extra stream beside them, transfer settings and statistics, the camera
// pulled off the bus mid-grab, control-endpoint memory, a firmware upgrade, and the refusals
// of the USB3 exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Modules/Base/Common.h"
#include "Tessaro/Tessaro.h"
#include "U3VSim.h"
#include "ZtSimU3V.h"
#include "kit/PollUntil.h"
#include "kit/ScopedEnv.h"
#include "kit/TempDir.h"
#include "kit/Watchdog.h"

using namespace tessaro_test;

namespace {

// Last code given to the callback, 0 while there was none. Atomic because the callback may run on
// a thread of the library while the test polls.
std::atomic<uint32_t> g_nException{0};
void OnException(uint32_t nCode, void* /*pUser*/) {
    g_nException.store(nCode);
}

class U3VCameraTest : public ::testing::Test {
  protected:
    // The bus is reset because CreateCamera expects to find its own camera alone, and the
    // exception code because a global outlives the test that set it.
    void SetUp() override {
        ASSERT_TRUE(sim.Ok());
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
        sim.Entry<decltype(ZTSIM_U3V_Reset)>("ZTSIM_U3V_Reset")();
        g_nException.store(0);
    }
    // Some tests end with the device open, so the handle is destroyed here before the shut-down.
    // Results are not checked, as this also runs after a test that failed half-way.
    void TearDown() override {
        if (hDevice != nullptr)
            ZT_TS_DestroyHandle(hDevice);
        ZT_TS_Finalize();
    }

    // Puts one camera of the layout on the bus and creates a handle for it.
    void CreateCamera(uint32_t nManifestMode, const char* pSerial = "U3V-0001") {
        ZTSIM_U3V_CAMERA_CONFIG config;
        std::memset(&config, 0, sizeof(config));
        // The last byte of the array keeps the zero from the memset, so a long serial is cut but
        // stays terminated.
        std::strncpy(config.chSerialNumber, pSerial, sizeof(config.chSerialNumber) - 1);
        std::strncpy(config.chModelName, "SimU3V", sizeof(config.chModelName) - 1);
        config.nManifestMode = nManifestMode;
        uint32_t nIndex = 0;
        ASSERT_EQ(sim.Entry<decltype(ZTSIM_U3V_AddCamera)>("ZTSIM_U3V_AddCamera")(&config, &nIndex),
                  ZT_OK);
        std::memset(&list, 0, sizeof(list));
        ASSERT_EQ(ZT_TS_EnumDevicesEx2(ZT_TLAYER_USB3, &list, nullptr, ZT_SORT_NONE), ZT_OK);
        ASSERT_EQ(list.nDeviceNum, 1u);
        // pInfo is kept in the fixture because tests go on using the record, to ask whether the
        // camera is accessible and to make a second handle.
        pInfo = list.pDeviceInfo[0];
        ASSERT_EQ(pInfo->nTLayerType, ZT_TLAYER_USB3);
        // Guards against a record left from an earlier camera: the serial found must be the one
        // just added.
        ASSERT_STREQ(pInfo->SpecialInfo.stUsb3VInfo.chSerialNumber, pSerial);
        ASSERT_EQ(ZT_TS_CreateHandle(&hDevice, pInfo), ZT_OK);
    }
    void OpenCamera() {
        CreateCamera(ZTSIM_U3V_MANIFEST_ZIP_THEN_PLAIN);
        ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    }
    uint32_t HandleCount() {
        return sim.Entry<decltype(ZTSIM_U3V_GetHandleCount)>("ZTSIM_U3V_GetHandleCount")();
    }
    // Fetches the camera description in two calls, the first for the length and the second for the
    // text. Static, so the parameter is the handle used, not the member of the same name.
    static std::string Xml(void* hDevice) {
        uint32_t nLength = 0;
        // No buffer: refused, with the length the text needs.
        EXPECT_NE(ZT_XML_GetGenICamXML(hDevice, nullptr, 0, &nLength), ZT_OK);
        EXPECT_GT(nLength, 0u);
        std::string strXml(nLength, '\0');
        EXPECT_EQ(ZT_XML_GetGenICamXML(hDevice, reinterpret_cast<uint8_t*>(&strXml[0]), nLength,
                                       &nLength),
                  ZT_OK);
        // Cut to the length the second call reports, so no unused zero bytes stay at the end and
        // two results can be compared as they are.
        strXml.resize(nLength);
        return strXml;
    }

    // Must stay declared before cacheRoot, which takes its path while it is constructed.
    TempDir cacheDir;
    // The machine-wide description cache lies under the test's own directory.
    ScopedEnv cacheRoot{"ALLUSERSPROFILE", cacheDir.Path().c_str()};
    U3VSim sim;
    ZT_TS_DEVICE_INFO_LIST list;
    ZT_TS_DEVICE_INFO* pInfo = nullptr;
    void* hDevice = nullptr;
};

TEST_F(U3VCameraTest, OpensInEachAccessModeAndHoldsTheCameraUntilClosed) {
    CreateCamera(ZTSIM_U3V_MANIFEST_ZIP_THEN_PLAIN);
    // One handle serves all seven rounds, so each open also proves that the close before it left
    // the handle usable.
    for (uint32_t nMode : {1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
        SCOPED_TRACE(nMode);
        ASSERT_EQ(ZT_TS_OpenDevice(hDevice, nMode, 0), ZT_OK);
        EXPECT_TRUE(ZT_TS_IsDeviceConnected(hDevice));
        // The camera counts as inaccessible even though the holder is this same process.
        EXPECT_FALSE(ZT_TS_IsDeviceAccessible(pInfo, 1));
        ZT_TS_INT_VALUE stWidth;
        std::memset(&stWidth, 0, sizeof(stWidth));
        EXPECT_EQ(ZT_TS_GetIntValue(hDevice, "Width", &stWidth), ZT_OK);
        EXPECT_GT(stWidth.nValue, 0u);
        // An open device refuses a second open and stays open and working.
        EXPECT_EQ(ZT_TS_OpenDevice(hDevice, nMode, 0), ZT_E_BAD_STATE);
        EXPECT_EQ(ZT_TS_GetIntValue(hDevice, "Width", &stWidth), ZT_OK);
        void* hSecond = nullptr;
        ASSERT_EQ(ZT_TS_CreateHandle(&hSecond, pInfo), ZT_OK);
        // A second handle may be made but not opened, and its status differs from the one above:
        // ZT_E_BAD_STATE when this handle is already open, ZT_E_ACCESS_DENIED when another one
        // holds the camera.
        EXPECT_EQ(ZT_TS_OpenDevice(hSecond, nMode, 0), ZT_E_ACCESS_DENIED);
        EXPECT_EQ(ZT_TS_DestroyHandle(hSecond), ZT_OK);
        ASSERT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
        EXPECT_FALSE(ZT_TS_IsDeviceConnected(hDevice));
        EXPECT_TRUE(ZT_TS_IsDeviceAccessible(pInfo, 1));
        EXPECT_EQ(HandleCount(), 0u);
    }
    // The last round closed the device, so one more close is refused.
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_E_BAD_STATE);
}

TEST_F(U3VCameraTest, DescriptionThroughEachManifestLayout) {
    // nOpen is the status expected from the open. Four layouts offer a description in some form;
    // the empty one has none, so its open must fail.
    const struct {
        uint32_t nMode;
        const char* pSerial;
        uint32_t nOpen;
    } cases[] = {
        {ZTSIM_U3V_MANIFEST_ZIP_THEN_PLAIN, "MAN-ZP", ZT_OK},
        {ZTSIM_U3V_MANIFEST_PLAIN_ONLY, "MAN-P", ZT_OK},
        {ZTSIM_U3V_MANIFEST_ZIP_ONLY, "MAN-Z", ZT_OK},
        {ZTSIM_U3V_MANIFEST_PLAIN_THEN_ZIP, "MAN-PZ", ZT_OK},
        {ZTSIM_U3V_MANIFEST_EMPTY, "MAN-E", ZT_E_U3V_NO_MANIFEST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pSerial);
        // Takes the former row's camera off the bus, as CreateCamera expects to find one camera
        // only.
        sim.Entry<decltype(ZTSIM_U3V_Reset)>("ZTSIM_U3V_Reset")();
        CreateCamera(c.nMode, c.pSerial);
        ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), c.nOpen);
        if (c.nOpen == ZT_OK) {
            const std::string strXml = Xml(hDevice);
            EXPECT_NE(strXml.find("<RegisterDescription"), std::string::npos);
            // The reported length leaves out a terminator: the text ends in a character of its
            // own.
            EXPECT_NE(strXml.back(), '\0');
            EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
            // Again, now from the cache written at the close: the same text.
            ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
            // Compared with the text read from the camera before, so a cached copy that was cut or
            // altered would show.
            EXPECT_EQ(Xml(hDevice), strXml);
            EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
        } else {
            // The refused open leaves no connection behind.
            EXPECT_EQ(HandleCount(), 0u);
            EXPECT_TRUE(ZT_TS_IsDeviceAccessible(pInfo, 1));
        }
        // Destroyed within the loop because the next CreateCamera overwrites hDevice. Setting it
        // to null keeps TearDown from destroying the last one again.
        ZT_TS_DestroyHandle(hDevice);
        hDevice = nullptr;
    }
}

TEST_F(U3VCameraTest, FramesLentAndCopiedWithTheExtraStream) {
    OpenCamera();
    constexpr uint32_t kExBytes = 256;
    // Has to come before the start of grabbing; the same call is refused at the end of this test,
    // while the stream runs.
    ASSERT_EQ(ZT_USB_SetExStreamConfig(hDevice, 1, kExBytes), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    for (int i = 0; i < 3; ++i) {
        ZT_TS_FRAME_OUT frame;
        // A field the library failed to write would read 0xA5A5A5A5 in 32 bits, so the checks for
        // 0 below would catch it.
        std::memset(&frame, 0xA5, sizeof(frame));  // nothing of a former frame may stay
        ASSERT_EQ(ZT_TS_GetImageBuffer(hDevice, &frame, 5000), ZT_OK);
        const ZT_TS_FRAME_INFO& info = frame.stFrameInfo;
        ASSERT_NE(frame.pBufAddr, nullptr);
        EXPECT_GT(info.nWidthEx, 0u);
        // Width, height and length are each given in two fields, which must agree for a frame of
        // this size.
        EXPECT_EQ(info.nWidth, info.nWidthEx);
        EXPECT_EQ(info.nFrameLenEx, info.nFrameLen);
        EXPECT_EQ(info.nHeight, info.nHeightEx);
        EXPECT_EQ(info.nLostPacket, 0u);
        EXPECT_EQ(info.nUserValue, 0u) << "buffers the library allocated carry none";
        // The buffer is lent, so it goes back before the next frame is taken; the checks of its
        // contents must come first.
        EXPECT_EQ(ZT_TS_FreeImageBuffer(hDevice, &frame), ZT_OK);

        ZT_TS_FRAME_OUT exFrame;
        std::memset(&exFrame, 0, sizeof(exFrame));
        // The extra stream has its own pair of calls to take and return a buffer. Its frames carry
        // exactly the 256 bytes configured above.
        ASSERT_EQ(ZT_USB_GetImageBuffer(hDevice, &exFrame, 5000), ZT_OK);
        EXPECT_NE(exFrame.pBufAddr, nullptr);
        EXPECT_EQ(exFrame.stFrameInfo.nFrameLen, kExBytes);
        EXPECT_EQ(ZT_USB_FreeImageBuffer(hDevice, &exFrame), ZT_OK);
    }
    // A copy into the caller's buffer.
    std::vector<uint8_t> data(64 * 1024 * 1024);
    ZT_TS_FRAME_INFO copied;
    std::memset(&copied, 0, sizeof(copied));
    ASSERT_EQ(ZT_TS_GetOneFrameTimeout(hDevice, data.data(), static_cast<uint32_t>(data.size()),
                                       &copied, 5000),
              ZT_OK);
    EXPECT_GT(copied.nFrameLen, 0u);
    // The transfer layout stays while the stream grabs.
    EXPECT_EQ(ZT_USB_SetExStreamConfig(hDevice, 0, 0), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_TS_StopGrabbing(hDevice), ZT_OK);
}

TEST_F(U3VCameraTest, TransferStatisticsWhileGrabbing) {
    CreateCamera(ZTSIM_U3V_MANIFEST_ZIP_THEN_PLAIN);
    ZT_TS_USB_DETECT_INFO stats;
    ZT_TS_MATCH_INFO_REQUEST request;
    std::memset(&request, 0, sizeof(request));
    request.nType = ZT_MATCH_TYPE_USB_DETECT;
    // The request holds a pointer to stats, so each successful query refills the same struct.
    request.pInfo = &stats;
    request.nInfoSize = sizeof(stats);
    EXPECT_EQ(ZT_TS_GetAllMatchInfo(hDevice, &request), ZT_E_BAD_STATE);  // never opened
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    // The test takes no image itself: the transport counts frames as they arrive. The struct is
    // cleared before each query so that an old count cannot satisfy the condition.
    ASSERT_TRUE(PollUntil([&] {
        std::memset(&stats, 0, sizeof(stats));
        return ZT_TS_GetAllMatchInfo(hDevice, &request) == ZT_OK && stats.nReceivedFrames >= 3;
    }));
    EXPECT_EQ(stats.nCurrentSpeed, 4u);
    EXPECT_EQ(stats.nTransferErrors, 0u);
    // Each row spoils one thing. The first asks for statistics of another transport, which is a
    // valid type but not supported here; the second gives a size one byte short; the third has the
    // right size, so it is the type 7 that is refused.
    const struct {
        uint32_t nType;
        uint32_t nSize;
        uint32_t nStatus;
    } refusals[] = {
        {ZT_MATCH_TYPE_NET_DETECT, sizeof(stats), ZT_E_NOT_SUPPORTED},
        {ZT_MATCH_TYPE_USB_DETECT, sizeof(stats) - 1, ZT_E_INVALID_PARAM},
        {7, sizeof(stats), ZT_E_INVALID_PARAM},
    };
    for (const auto& r : refusals) {
        request.nType = r.nType;
        request.nInfoSize = r.nSize;
        EXPECT_EQ(ZT_TS_GetAllMatchInfo(hDevice, &request), r.nStatus) << r.nType << "/" << r.nSize;
    }
    EXPECT_EQ(ZT_TS_StopGrabbing(hDevice), ZT_OK);
}

TEST_F(U3VCameraTest, TransferSettingsReadBackAndTheLayoutWaitsForAnIdleStream) {
    OpenCamera();
    uint32_t nValue = 0;
    // 512 * 1024 = 524288 bytes. This value is looked for again further down, after a refused
    // change.
    ASSERT_EQ(ZT_USB_SetTransferSize(hDevice, 512 * 1024), ZT_OK);
    ASSERT_EQ(ZT_USB_GetTransferSize(hDevice, &nValue), ZT_OK);
    EXPECT_EQ(nValue, 512u * 1024u);
    ASSERT_EQ(ZT_USB_SetTransferWays(hDevice, 8), ZT_OK);
    ASSERT_EQ(ZT_USB_GetTransferWays(hDevice, &nValue), ZT_OK);
    EXPECT_EQ(nValue, 8u);
    ASSERT_EQ(ZT_USB_SetSyncTimeOut(hDevice, 1500), ZT_OK);
    ASSERT_EQ(ZT_USB_GetSyncTimeOut(hDevice, &nValue), ZT_OK);
    EXPECT_EQ(nValue, 1500u);
    EXPECT_EQ(ZT_USB_SetEventNodeNum(hDevice, 16), ZT_OK);
    // Values the transport refuses come back as its status.
    EXPECT_NE(ZT_USB_SetTransferSize(hDevice, 100), ZT_OK);
    EXPECT_NE(ZT_USB_SetTransferWays(hDevice, 0), ZT_OK);

    // While grabbing, the size, the number of transfers and the event nodes are locked, but the
    // timeout may still change.
    ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    EXPECT_EQ(ZT_USB_SetTransferSize(hDevice, 1024 * 1024), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_USB_SetTransferWays(hDevice, 4), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_USB_SetEventNodeNum(hDevice, 8), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_USB_SetSyncTimeOut(hDevice, 2000), ZT_OK);
    EXPECT_EQ(ZT_USB_GetTransferSize(hDevice, &nValue), ZT_OK);
    // The refused 1 MiB must not have been stored: the value set before the start is still there.
    EXPECT_EQ(nValue, 512u * 1024u);
    EXPECT_EQ(ZT_TS_StopGrabbing(hDevice), ZT_OK);
    // The same call that was refused a moment ago is accepted once the stream has stopped.
    EXPECT_EQ(ZT_USB_SetTransferSize(hDevice, 1024 * 1024), ZT_OK);

    // Closed: every setting is refused and the caller's variable is left as it was.
    ASSERT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    // A value that none of the settings above used, so any write by the refused calls would show.
    nValue = 77;
    EXPECT_EQ(ZT_USB_GetTransferSize(hDevice, &nValue), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_USB_GetSyncTimeOut(hDevice, &nValue), ZT_E_BAD_STATE);
    EXPECT_EQ(nValue, 77u);
}

TEST_F(U3VCameraTest, UnplugMidGrabEndsTheFrameWaitAndReachesTheExceptionCallback) {
    OpenCamera();
    ASSERT_EQ(ZT_TS_RegisterExceptionCallBack(hDevice, &OnException, nullptr), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    ZT_TS_FRAME_OUT frame;
    std::memset(&frame, 0, sizeof(frame));
    // One whole frame first, so that the camera is pulled from a stream known to be running.
    ASSERT_EQ(ZT_TS_GetImageBuffer(hDevice, &frame, 5000), ZT_OK);
    ASSERT_EQ(ZT_TS_FreeImageBuffer(hDevice, &frame), ZT_OK);

    // The waiter asks for up to 60 seconds per frame, so a loss that did not wake it would hold up
    // the test; the watchdog covers that wait.
    Watchdog watchdog("frame wait after the unplug");
    std::atomic<uint32_t> nWait{ZT_OK};
    std::atomic<bool> bDone{false};
    // Waits on a second thread because the unplug has to happen while a wait may be under way.
    // Each frame received is given back, and the loop ends at the first status other than ZT_OK.
    std::thread waiter([&] {
        // Frames already queued come first; the wait after them ends with the loss.
        uint32_t nStatus = ZT_OK;
        while (nStatus == ZT_OK) {
            ZT_TS_FRAME_OUT f;
            std::memset(&f, 0, sizeof(f));
            nStatus = ZT_TS_GetImageBuffer(hDevice, &f, 60000);
            if (nStatus == ZT_OK)
                ZT_TS_FreeImageBuffer(hDevice, &f);
        }
        nWait.store(nStatus);
        bDone.store(true);
    });
    ASSERT_EQ(sim.Entry<decltype(ZTSIM_U3V_Unplug)>("ZTSIM_U3V_Unplug")(0, ZT_E_COMM), ZT_OK);
    waiter.join();
    EXPECT_TRUE(bDone.load());
    // The loss has its own status, read after the join, when the waiter has stored its last
    // result.
    EXPECT_EQ(nWait.load(), ZT_E_NOT_READY);
    // The callback does not have to come before the wait ends, so it is polled for.
    EXPECT_TRUE(PollUntil([] { return g_nException.load() == ZTSIM_U3V_EXCEPTION_DISCONNECTED; }));
    EXPECT_FALSE(ZT_TS_IsDeviceConnected(hDevice));
    // The camera is gone, so the result of the stop is left open. The close after it must still
    // succeed and give the connection back.
    ZT_TS_StopGrabbing(hDevice);
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    EXPECT_EQ(HandleCount(), 0u);
}

TEST_F(U3VCameraTest, ControlEndpointMemoryRoundTrip) {
    CreateCamera(ZTSIM_U3V_MANIFEST_ZIP_THEN_PLAIN);
    // Starts as zeros, so the comparison below cannot pass unless the read fills it.
    uint8_t chRead[16] = {};
    EXPECT_EQ(ZT_TS_ReadDebugInfo(hDevice, 0x100, chRead, sizeof(chRead)), ZT_E_BAD_STATE);
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    // Sixteen different bytes, so a shifted, swapped or shortened transfer would not compare
    // equal.
    const uint8_t chWrite[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(ZT_TS_WriteDebugInfo(hDevice, 0x100, chWrite, sizeof(chWrite)), ZT_OK);
    ASSERT_EQ(ZT_TS_ReadDebugInfo(hDevice, 0x100, chRead, sizeof(chRead)), ZT_OK);
    EXPECT_EQ(std::memcmp(chRead, chWrite, sizeof(chRead)), 0);
    // Past the end of the area: the transport's refusal.
    EXPECT_NE(ZT_TS_ReadDebugInfo(hDevice, 0xFFF8, chRead, sizeof(chRead)), ZT_OK);
    // Sent while the device is open, so it is the null buffer that is refused and not the state.
    EXPECT_EQ(ZT_TS_ReadDebugInfo(hDevice, 0x100, nullptr, 4), ZT_E_INVALID_PARAM);
    ASSERT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    EXPECT_EQ(ZT_TS_WriteDebugInfo(hDevice, 0x100, chWrite, sizeof(chWrite)), ZT_E_BAD_STATE);
}

TEST_F(U3VCameraTest, UpgradeOverTheUpgradeOnlyOpenReachesOneHundred) {
    CreateCamera(ZTSIM_U3V_MANIFEST_ZIP_THEN_PLAIN);
    const std::string strFile = cacheDir.Path() + "/firmware.bin";
    {
        // The braces matter: leaving them closes the stream and puts all the bytes on disk before
        // the upgrade reads the file.
        std::ofstream out(strFile, std::ios::binary);
        std::vector<char> bytes(10000);
        // A pattern that changes from byte to byte and wraps at 256: i = 36 gives 252 and i = 37
        // gives 259, stored as 3.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    uint32_t nProgress = 0;
    EXPECT_EQ(ZT_TS_LocalUpgrade(hDevice, strFile.c_str()), ZT_E_BAD_STATE);  // only created
    EXPECT_EQ(ZT_TS_GetUpgradeProcess(hDevice, &nProgress), ZT_E_BAD_STATE);
    ASSERT_EQ(ZT_TS_OpenDeviceForUpgrade(hDevice, 1, 0), ZT_OK);
    // As with the normal open, a second one on the same handle is refused and the first stays in
    // force, as the upgrade below shows.
    EXPECT_EQ(ZT_TS_OpenDeviceForUpgrade(hDevice, 1, 0), ZT_E_BAD_STATE);
    ASSERT_EQ(ZT_TS_LocalUpgrade(hDevice, strFile.c_str()), ZT_OK);
    ASSERT_EQ(ZT_TS_GetUpgradeProcess(hDevice, &nProgress), ZT_OK);
    // Read once without polling: the progress is already complete when ZT_TS_LocalUpgrade has
    // returned.
    EXPECT_EQ(nProgress, 100u);
    // A file that does not exist fails the call but leaves the device open, so the close below
    // still succeeds.
    EXPECT_NE(ZT_TS_LocalUpgrade(hDevice, (cacheDir.Path() + "/missing.bin").c_str()), ZT_OK);
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    EXPECT_EQ(HandleCount(), 0u);
}

TEST_F(U3VCameraTest, RefusalsOfTheUsbExports) {
    CreateCamera(ZTSIM_U3V_MANIFEST_ZIP_THEN_PLAIN);
    uint32_t nValue = 0;
    ZT_TS_FRAME_OUT frame;
    std::memset(&frame, 0, sizeof(frame));
    // One row per export. call passes good arguments, so that only the handle can be at fault;
    // nullArgument passes a null pointer in place of the output or frame.
    const struct {
        const char* pName;
        std::function<uint32_t(void*)> call;
        std::function<uint32_t(void*)> nullArgument;  // empty: no pointer argument
    } calls[] = {
        {"SetTransferSize", [](void* h) { return ZT_USB_SetTransferSize(h, 1024 * 1024); }, {}},
        {"GetTransferSize", [&](void* h) { return ZT_USB_GetTransferSize(h, &nValue); },
         [](void* h) { return ZT_USB_GetTransferSize(h, nullptr); }},
        {"SetTransferWays", [](void* h) { return ZT_USB_SetTransferWays(h, 2); }, {}},
        {"GetTransferWays", [&](void* h) { return ZT_USB_GetTransferWays(h, &nValue); },
         [](void* h) { return ZT_USB_GetTransferWays(h, nullptr); }},
        {"SetEventNodeNum", [](void* h) { return ZT_USB_SetEventNodeNum(h, 4); }, {}},
        {"SetSyncTimeOut", [](void* h) { return ZT_USB_SetSyncTimeOut(h, 100); }, {}},
        {"GetSyncTimeOut", [&](void* h) { return ZT_USB_GetSyncTimeOut(h, &nValue); },
         [](void* h) { return ZT_USB_GetSyncTimeOut(h, nullptr); }},
        {"SetExStreamConfig", [](void* h) { return ZT_USB_SetExStreamConfig(h, 1, 64); }, {}},
        {"GetImageBuffer", [&](void* h) { return ZT_USB_GetImageBuffer(h, &frame, 10); },
         [](void* h) { return ZT_USB_GetImageBuffer(h, nullptr, 10); }},
        {"FreeImageBuffer", [&](void* h) { return ZT_USB_FreeImageBuffer(h, &frame); },
         [](void* h) { return ZT_USB_FreeImageBuffer(h, nullptr); }},
        {"RegisterStreamExceptionCallBack",
         [](void* h) { return ZT_USB_RegisterStreamExceptionCallBack(h, nullptr, nullptr); },
         {}},
    };
    // Its address is not null but belongs to no handle.
    int nUnknown = 0;
    for (const auto& c : calls) {
        SCOPED_TRACE(c.pName);
        EXPECT_EQ(c.call(nullptr), ZT_E_HANDLE);
        EXPECT_EQ(c.call(&nUnknown), ZT_E_HANDLE);
        // An empty std::function tests false, so rows without one skip this check. The device is
        // not open here, yet ZT_E_INVALID_PARAM is expected: arguments are checked before the
        // state.
        if (c.nullArgument) {
            EXPECT_EQ(c.nullArgument(hDevice), ZT_E_INVALID_PARAM);
        }
        // Created, not opened: no transport handle to ask.
        EXPECT_EQ(c.call(hDevice), ZT_E_BAD_STATE);
    }
    // GigE-only calls on a USB3 camera.
    EXPECT_EQ(ZT_TS_SetThrowAbnormalImage(hDevice, 1), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(ZT_GIGE_SetGvcpTimeout(hDevice, 100), ZT_E_NOT_SUPPORTED);
    // Device events of a closed camera are refused, also after an open and close.
    EXPECT_EQ(ZT_TS_RegisterAllEventCallBack(hDevice, nullptr, nullptr), ZT_E_BAD_STATE);
    // Opened and closed once, so that the refusals below are also tried on a handle that has had a
    // connection.
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    // The same registration succeeds while the camera is open and is refused after the close, so
    // the refusal comes from the state and not from the arguments.
    EXPECT_EQ(ZT_TS_RegisterExceptionCallBack(hDevice, &OnException, nullptr), ZT_OK);
    ASSERT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    EXPECT_EQ(ZT_TS_RegisterAllEventCallBack(hDevice, nullptr, nullptr), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_TS_RegisterExceptionCallBack(hDevice, &OnException, nullptr), ZT_E_BAD_STATE);
}

}  // namespace
