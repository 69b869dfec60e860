// The GigE Vision stream over the real transport library (loaded through the core's loader)
// against aravis's fake GigE Vision camera on 127.0.0.1: frames lent and freed, the frame
// records against the camera's registers, queue settings, caller buffers, payload sizes,
// stream channels, and stream exceptions reaching the dispatcher's callback.
#include <gtest/gtest.h>

#include <arv.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeCamera.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/Stream/ExceptionDispatch.h"
#include "Modules/Stream/GigEStream.h"
#include "kit/CallbackRecorder.h"
#include "kit/LogCapture.h"

namespace {

using namespace nsTessaro;
using namespace std::chrono_literals;
using gige_test::FakeCamera;
using gige_test::kLoopback;

// Starts the fake camera and is the serial handed to the dispatchers. The bracketed names further
// down spell the same text out as literals, so they do not follow a change here.
constexpr const char* kSerial = "GSTRM01";
// GigE Vision bootstrap registers.
constexpr uint32_t kNumStreamChannels = 0x0904;
// Each channel's register block lies 0x40 bytes after the one before it, so channel 2 gives 0x0D18
// + 0x80 = 0x0D98.
constexpr uint32_t StreamDestination(uint32_t nChannel) {
    return 0x0D18 + 0x40 * nChannel;
}
constexpr uint32_t kPixelMono8 = 0x01080001;

ZT_GEV_CONNECT_INFO LoopbackCamera() {
    // The zero fill supplies the two middle bytes of the address as well, which is why just the
    // outer two are set.
    ZT_GEV_CONNECT_INFO c{};
    c.nCurrentIp[0] = 1;  // 127.0.0.1, least significant byte first
    c.nCurrentIp[3] = 127;
    c.nControlPort = 3956;
    c.nNetExport = kLoopback;
    return c;
}

// Gives every test a fresh camera, an open device handle and a stream on channel 0 that is not
// started yet. Tests that need another channel build their own CGigEStream on the same handle.
class GigEStreamOnFakeCamera : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal assertion in SetUp makes gtest skip the test body but still run TearDown, so
        // TearDown has to cope with a handle that is still null.
        ASSERT_EQ(LoadGigEAllFunctions(), ZT_OK);
        m_pCamera = std::make_unique<FakeCamera>(kSerial);
        ASSERT_TRUE(m_pCamera->Running());
        ASSERT_EQ(ZT_GEV_CreateHandle(&m_hDevice, 0, "Fake(GSTRM01)"), ZT_OK);
        Connect();
        m_pStream = std::make_unique<CGigEStream>("FakeModel(GSTRM01)", 0);
        ASSERT_EQ(m_pStream->SetDevHandle(m_hDevice), ZT_OK);
    }
    // Runs from the sender inwards: silence the camera, destroy the stream, then destroy the
    // handle the stream was working with. Destroying the handle first would leave the stream
    // holding a dead one.
    void TearDown() override {
        if (m_hDevice != nullptr) {
            // Repeats the stop for tests that already stopped the camera, and covers those that
            // left early through a failed assertion.
            WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 0);
        }
        // Does nothing if a test has already destroyed the stream itself.
        m_pStream.reset();
        if (m_hDevice != nullptr) {
            EXPECT_EQ(ZT_GEV_DestroyHandle(m_hDevice), ZT_OK);
        }
    }
    // Called again by a test that disconnects in between; the handle stays the same. A failed
    // assertion here leaves just this helper, not its caller, but the failure is still recorded as
    // fatal.
    void Connect() {
        ZT_GEV_CONNECT_INFO stConnect = LoopbackCamera();
        ASSERT_EQ(ZT_GEV_ConnectDevice(m_hDevice, &stConnect, 3, 0), ZT_OK);
    }
    void WriteReg(uint32_t nAddress, uint32_t nValue) {
        // The write entry takes the register as bytes, most significant first: 320 = 0x00000140
        // goes out as 00 00 01 40. This is not symmetric with ReadReg, which gets a number back.
        const uint8_t b[4] = {uint8_t(nValue >> 24), uint8_t(nValue >> 16), uint8_t(nValue >> 8),
                              uint8_t(nValue)};
        ASSERT_EQ(ZT_GEV_WriteReg(m_hDevice, b, nAddress, 4), ZT_OK);
    }
    uint32_t ReadReg(uint32_t nAddress) {
        // The register entry delivers the register as a number.
        uint32_t nValue = 0;
        // EXPECT and not ASSERT, because gtest's fatal assertions can be used only in functions
        // that return void.
        EXPECT_EQ(ZT_GEV_ReadReg(m_hDevice, &nValue, nAddress, 4), ZT_OK);
        return nValue;
    }
    // What the grabbing engine reads from the device at grab start.
    DeviceKeyParams KeyParamsFromCamera() {
        // Fields not set below stay 0, and the expected log lines rely on that, for example
        // OffsetX[0] and TriggerMode[0].
        DeviceKeyParams stKey{};
        stKey.nWidth = ReadReg(ARV_FAKE_CAMERA_REGISTER_WIDTH);
        stKey.nHeight = ReadReg(ARV_FAKE_CAMERA_REGISTER_HEIGHT);
        stKey.nPixelFormat = ReadReg(ARV_FAKE_CAMERA_REGISTER_PIXEL_FORMAT);
        // The cast comes before the multiplication, so the product is formed in 64 bits. For 320 x
        // 240 it is 76800.
        stKey.nPayloadSize = uint64_t(stKey.nWidth) * stKey.nHeight;  // 8 bits a pixel
        // From here on the values are fixed samples, not read from the camera. The expected start
        // lines in the first test repeat them, so both places change together.
        std::strcpy(stKey.chDeviceModelName, "FakeModel");
        std::strcpy(stKey.chDeviceUserID, "cam-left");
        std::strcpy(stKey.chDeviceFirmwareVersion, "FW-9");
        stKey.nDeviceUptime = 123456789012ull;
        stKey.nDeviceMaxThroughput = 125000000;
        stKey.nTriggerSource = 7;
        stKey.fResultingFrameRate = 100.0f;
        stKey.fExposureTime = 2500.5f;
        stKey.nGevSCPSPacketSize = 1500;
        return stKey;
    }
    // Size and frame period through the camera's registers, then the stream start and the
    // camera's acquisition start, as the grabbing engine orders them.
    void Start(uint32_t nWidth, uint32_t nHeight, uint32_t nPeriodUs = 10000) {
        WriteReg(ARV_FAKE_CAMERA_REGISTER_WIDTH, nWidth);
        WriteReg(ARV_FAKE_CAMERA_REGISTER_HEIGHT, nHeight);
        WriteReg(ARV_FAKE_CAMERA_REGISTER_PIXEL_FORMAT, kPixelMono8);
        WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION_FRAME_PERIOD_US, nPeriodUs);
        // Has to follow the register writes, since it reads width, height and pixel format back
        // from the camera.
        const DeviceKeyParams stKey = KeyParamsFromCamera();
        ASSERT_EQ(m_pStream->StartAcquisition(&stKey), ZT_OK);
        // The camera goes last, so that the stream is already receiving when the first frame is
        // sent.
        WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 1);
    }
    // The reverse of Start: the camera falls silent first, then the library's side is closed. The
    // handle and the stream stay usable for another Start.
    void Stop() {
        WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 0);
        EXPECT_EQ(m_pStream->StopAcquisition(), ZT_OK);
    }

    // Declared first and therefore destroyed last, so the camera is still answering while the
    // stream and the handle are taken down.
    std::unique_ptr<FakeCamera> m_pCamera;
    void* m_hDevice = nullptr;
    std::unique_ptr<CGigEStream> m_pStream;
};

// Uses the system clock and not a steady one, because the result is compared with a frame's host
// time stamp, which counts from the epoch.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST_F(GigEStreamOnFakeCamera, LentFramesCarryTheCameraGeometryAndGoBackByAddress) {
    // Has to exist before Start, because the lines checked below are written while the stream
    // starts.
    tessaro_test::LogCapture log;
    Start(320, 240);
    // The five start lines, in order, with the key parameters.
    const std::vector<std::string> expected = {
        "[GEV]Width[320], Height[240], PixelFormat[0x1080001], PayloadSize[76800], "
        "ChunkCount[100], "
        "CompressMode[0], DeviceUptime[123456789012]",
        "[GEV]DeviceUserID[cam-left], DeviceFirmwareVersion[FW-9], DeviceMaxThroughput[125000000]",
        "[GEV]OffsetX[0], OffsetY[0], AcquisitionMode[0], TriggerMode[0], TriggerSource[7]",
        "[GEV]ResultingFrameRate[100.00], ExposureTime[2500.50], ExposureAuto[0]",
        "[GEV]GevPAUSEFrameReception[0], GevLinkSpeed[0], GevHeartbeatTimeout[0], "
        "GevSCPSPacketSize[1500], "
        "GevSCPD[0]",
    };
    // Other log lines may be captured too, so just those with the tag are kept, in the order they
    // were written.
    std::vector<std::string> seen;
    for (const std::string& strLine : log.Lines()) {
        if (strLine.find("[GEV]") != std::string::npos)
            seen.push_back(strLine);
    }
    // Fatal on purpose: the loop below indexes seen by the size of expected and would run past its
    // end if a line were missing.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Searches inside the line instead of comparing it whole, because the line also carries
        // the log context checked next.
        EXPECT_NE(seen[i].find(expected[i]), std::string::npos) << seen[i];
        EXPECT_NE(seen[i].find("FakeModel(GSTRM01)"), std::string::npos)
            << "the stream's log context";
    }
    EXPECT_EQ(m_pStream->GetStreamParam().nPayloadSize, 320u * 240u);

    // Starting at 0 with a strict comparison also demands that the first frame number is at least
    // 1. Gaps are allowed, since frames may be dropped between two calls.
    uint64_t nLast = 0;
    for (int i = 0; i < 4; ++i) {
        ZT_TS_FRAME_OUT stFrame{};
        ASSERT_EQ(m_pStream->GetImageBuffer(&stFrame, 3000), ZT_OK) << "frame " << i;
        const ZT_TS_FRAME_INFO& stInfo = stFrame.stFrameInfo;
        ASSERT_NE(stFrame.pBufAddr, nullptr);
        EXPECT_EQ(stInfo.nWidth, ReadReg(ARV_FAKE_CAMERA_REGISTER_WIDTH));
        EXPECT_EQ(stInfo.nHeight, ReadReg(ARV_FAKE_CAMERA_REGISTER_HEIGHT));
        EXPECT_EQ(stInfo.nWidthEx, 320u);
        EXPECT_EQ(stInfo.nHeightEx, 240u);
        EXPECT_EQ(stInfo.enPixelType, ReadReg(ARV_FAKE_CAMERA_REGISTER_PIXEL_FORMAT));
        EXPECT_EQ(stInfo.nFrameLen, 320u * 240u);
        EXPECT_EQ(stInfo.nFrameLenEx, 320u * 240u);
        EXPECT_EQ(stInfo.nLostPacket, 0u);
        EXPECT_EQ(stInfo.nUserValue, 0u) << "a library buffer";
        // The high half is widened before the shift; shifting a 32-bit value by 32 would be
        // undefined. With high 1 and low 5 the number is 4294967301.
        const uint64_t nFrameNum = uint64_t(stInfo.nFrameNumHigh) << 32 | stInfo.nFrameNum;
        EXPECT_GT(nFrameNum, nLast);
        nLast = nFrameNum;
        EXPECT_EQ(stInfo.nFrameCounter, stInfo.nFrameNum);
        // Camera, library and test share one host clock, so a second of slack covers the time a
        // frame may have waited in the queue.
        EXPECT_LT(std::llabs(stInfo.nHostTimeStamp - NowMs()), 1000)
            << "milliseconds since the epoch";
        ASSERT_EQ(m_pStream->FreeImageBuffer(&stFrame), ZT_OK);
        // The same record is handed in again: its address is no longer lent out, so the second
        // return is refused without harm to the queue.
        EXPECT_EQ(m_pStream->FreeImageBuffer(&stFrame), ZT_E_BUFFER_NOT_FOUND) << "already back";
    }

    // Frames wait while nobody takes them; after the stop nothing more arrives, and a clear
    // drops what waits.
    std::this_thread::sleep_for(200ms);
    // Stopping before counting keeps the number steady, so no new frame can slip in between the
    // clear and the second count.
    Stop();
    uint32_t nWaiting = 0;
    ASSERT_EQ(m_pStream->GetValidImageNum(&nWaiting), ZT_OK);
    EXPECT_GE(nWaiting, 1u);
    ASSERT_EQ(m_pStream->ClearImageBuffer(), ZT_OK);
    ASSERT_EQ(m_pStream->GetValidImageNum(&nWaiting), ZT_OK);
    EXPECT_EQ(nWaiting, 0u);
    ZT_TS_FRAME_OUT stNone{};
    // The answer depends on the state: a stopped stream gives ZT_E_BAD_STATE at once, while a
    // started one without frames gives ZT_E_NO_DATA after its time-out.
    EXPECT_EQ(m_pStream->GetImageBuffer(&stNone, 100), ZT_E_BAD_STATE) << "the library's answer";
    EXPECT_EQ(stNone.pBufAddr, nullptr);
    EXPECT_EQ(m_pStream->StopAcquisition(), ZT_E_BAD_STATE) << "the library's answer";

    // A new start with another size replaces the kept record.
    Start(160, 120);
    EXPECT_EQ(m_pStream->GetStreamParam().nWidth, 160u);
    ZT_TS_FRAME_OUT stFrame{};
    ASSERT_EQ(m_pStream->GetImageBuffer(&stFrame, 3000), ZT_OK);
    EXPECT_EQ(stFrame.stFrameInfo.nWidth, 160u);
    EXPECT_EQ(stFrame.stFrameInfo.nHeight, 120u);
    EXPECT_EQ(stFrame.stFrameInfo.nFrameLen, 160u * 120u);
    EXPECT_EQ(m_pStream->FreeImageBuffer(&stFrame), ZT_OK);
    Stop();
    EXPECT_EQ(m_pStream->GetStreamParam().nWidth, 160u) << "stays after the stop";
}

// The library's wait knows nothing of a lost device: one without a limit, with no frame
// coming, ends once the stream is marked lost; a finite one still keeps its time-out, and a
// new one is not held up by an old mark once it is cleared.
TEST_F(GigEStreamOnFakeCamera, AWaitEndsOnceTheDeviceIsMarkedLost) {
    Start(64, 48);
    // Silences just the camera. The stream stays started, so the calls below really wait instead
    // of being refused with ZT_E_BAD_STATE.
    WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 0);  // the camera sends nothing more
    // Lets frames that are still on their way arrive, so that the drain below catches them and the
    // later waits find nothing.
    std::this_thread::sleep_for(100ms);
    ZT_TS_FRAME_OUT stDrain{};
    // A time-out of 0 takes what is already queued and ends the loop at the first call that finds
    // nothing. Each frame goes back, so no buffer stays lent.
    while (m_pStream->GetImageBuffer(&stDrain, 0) == ZT_OK)
        m_pStream->FreeImageBuffer(&stDrain);

    ZT_TS_FRAME_OUT stFrame{};
    EXPECT_EQ(m_pStream->GetImageBuffer(&stFrame, 350), ZT_E_NO_DATA)
        << "a finite wait without a frame";

    std::mutex mutex;
    std::condition_variable cv;
    bool bEnded = false;
    uint32_t nStatus = ZT_OK;
    // The endless wait needs its own thread, as the test has to mark the device lost while it is
    // blocked. The status and the flag are set under one lock, so whoever sees bEnded also sees
    // the matching nStatus.
    std::thread waiter([&] {
        ZT_TS_FRAME_OUT stOut{};
        const uint32_t nRet = m_pStream->GetImageBuffer(&stOut, ZT_INFINITE);
        std::lock_guard<std::mutex> lock(mutex);
        nStatus = nRet;
        bEnded = true;
        cv.notify_all();
    });
    // Gives the thread time to get into the library's wait, so that the mark meets a wait already
    // running and not one about to begin.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(m_pStream->MarkDeviceLost());
    EXPECT_FALSE(m_pStream->MarkDeviceLost()) << "marked once";
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Bounds a hang only; the wait ends within one slice of the library's wait.
        EXPECT_TRUE(cv.wait_for(lock, 30s, [&] { return bEnded; }))
            << "the wait without a limit did not end";
    }
    // Taken just when the check above has failed. Without it the join below would block for good
    // and hang the whole test run.
    if (!bEnded)
        Stop();  // ends the library's wait
    waiter.join();
    EXPECT_EQ(nStatus, ZT_E_NO_DATA);

    // The mark stays until it is cleared. The stream was not stopped in between, so starting the
    // camera is enough to get frames again.
    m_pStream->ClearDeviceLost();
    WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 1);
    ASSERT_EQ(m_pStream->GetImageBuffer(&stFrame, 3000), ZT_OK);
    EXPECT_EQ(m_pStream->FreeImageBuffer(&stFrame), ZT_OK);
    Stop();
}

TEST_F(GigEStreamOnFakeCamera, QueueSettingsReachTheChannelOfTheLibrary) {
    // A value no strategy uses, so a call that reports success without writing its output is
    // noticed.
    uint32_t nStrategy = 99;
    ASSERT_EQ(m_pStream->SetGrabStrategy(2), ZT_OK);
    ASSERT_EQ(m_pStream->GetGrabStrategy(&nStrategy), ZT_OK);
    EXPECT_EQ(nStrategy, 2u);
    uint32_t nDirect = 99;
    // Asks the library directly by handle and channel, past the stream, which shows that the
    // setting arrived there and was not just remembered by the stream.
    ASSERT_EQ(ZT_GEV_GetGrabStrategyEx(m_hDevice, 0, &nDirect), ZT_OK);
    EXPECT_EQ(nDirect, 2u);
    EXPECT_EQ(m_pStream->SetGrabStrategy(4), ZT_E_INVALID_PARAM) << "the library's answer";
    // The queue settings go in before Start; once frames arrive, SetImageNodeNum is refused, as
    // checked below.
    ASSERT_EQ(m_pStream->SetOutputQueueSize(2), ZT_OK);
    ASSERT_EQ(m_pStream->SetImageNodeNum(5, true), ZT_OK);
    ASSERT_EQ(m_pStream->SetFastQuit(1), ZT_OK);

    // Latest images, two kept: many frames come, at most two wait.
    Start(320, 240);
    EXPECT_EQ(m_pStream->SetImageNodeNum(8, false), ZT_E_BAD_STATE) << "not while frames arrive";
    // At one frame every 10 ms about 30 frames arrive here, far more than the two the output queue
    // may hold.
    std::this_thread::sleep_for(300ms);
    uint32_t nWaiting = 0;
    ASSERT_EQ(m_pStream->GetValidImageNum(&nWaiting), ZT_OK);
    EXPECT_GE(nWaiting, 1u);
    EXPECT_LE(nWaiting, 2u);
    Stop();

    // A channel the camera does not have: the library refuses, the caller's value stays.
    CGigEStream other("FakeModel(GSTRM01)", 1);
    other.SetDevHandle(m_hDevice);
    // Differs from the 2 read earlier, so a write by the failing call would show.
    nStrategy = 42;
    EXPECT_EQ(other.GetGrabStrategy(&nStrategy), ZT_E_INVALID_PARAM);
    EXPECT_EQ(nStrategy, 42u);
}

TEST_F(GigEStreamOnFakeCamera, FramesInCallerBuffersCarryTheirUserValues) {
    // Each buffer holds exactly one 320 x 240 Mono8 frame, 76800 bytes. The vectors are not
    // resized afterwards, so the registered addresses stay valid until they are unregistered.
    std::vector<std::vector<uint8_t>> buffers(3, std::vector<uint8_t>(320 * 240));
    for (size_t i = 0; i < buffers.size(); ++i) {
        ASSERT_EQ(m_pStream->RegisterBuffer(buffers[i].data(), buffers[i].size(), 500 + i), ZT_OK);
    }
    Start(320, 240);
    // The refused call must leave the buffer registered; the loop after the stop relies on still
    // finding all three.
    EXPECT_EQ(m_pStream->UnRegisterBuffer(buffers[0].data()), ZT_E_BAD_STATE)
        << "the library's answer";
    for (int n = 0; n < 3; ++n) {
        ZT_TS_FRAME_OUT stFrame{};
        ASSERT_EQ(m_pStream->GetImageBuffer(&stFrame, 3000), ZT_OK);
        bool bOurs = false;
        // Matches by address and then demands the value registered with that very buffer, 500, 501
        // or 502, so no order of use among the buffers is assumed.
        for (size_t i = 0; i < buffers.size(); ++i) {
            if (stFrame.pBufAddr == buffers[i].data())
                bOurs = stFrame.stFrameInfo.nUserValue == 500 + i;
        }
        EXPECT_TRUE(bOurs) << "frame " << n << " in a caller buffer with its user value";
        ASSERT_EQ(m_pStream->FreeImageBuffer(&stFrame), ZT_OK);
    }
    Stop();
    // Possible now that the stream has stopped, and needed before the vectors holding the memory
    // go out of scope.
    for (auto& buffer : buffers)
        EXPECT_EQ(m_pStream->UnRegisterBuffer(buffer.data()), ZT_OK);
    EXPECT_EQ(m_pStream->UnRegisterBuffer(buffers[0].data()), ZT_E_BUFFER_NOT_FOUND);
}

TEST_F(GigEStreamOnFakeCamera, PayloadSizeGoesToTheLibraryAsItsLow32Bits) {
    DeviceKeyParams stKey{};
    stKey.nWidth = 320;
    stKey.nHeight = 240;
    stKey.nPixelFormat = kPixelMono8;
    // The first case is 4294967296 + 76800 = 4295044096, of which the low 32 bits are 76800. The
    // last gives 320 x 240 x 1 byte, again 76800.
    const struct {
        uint64_t nPayload;
        uint64_t nExpected;
    } cases[] = {
        {0x100000000ull + 76800, 76800},  // 4 GiB and more: the low part
        {12345, 12345},
        {0, 76800},  // none given: the library computes it from the size
    };
    for (const auto& c : cases) {
        stKey.nPayloadSize = c.nPayload;
        uint64_t nPayload = 0;
        uint32_t nAlign = 0;
        ASSERT_EQ(m_pStream->GetPayloadSize(&stKey, &nPayload, &nAlign), ZT_OK) << c.nPayload;
        EXPECT_EQ(nPayload, c.nExpected);
        EXPECT_GE(nAlign, 1u);
    }
    // The stream was not started in this test, so a width other than 0 could come just from
    // GetPayloadSize storing the record it built.
    EXPECT_EQ(m_pStream->GetStreamParam().nWidth, 0u) << "a query keeps no record";
}

TEST_F(GigEStreamOnFakeCamera, EachStreamWorksOnItsOwnChannel) {
    // Written before the reconnect below, so the new connection begins with three channels,
    // numbered 0 to 2.
    WriteReg(kNumStreamChannels, 3);
    ASSERT_EQ(g_pZT_GEV_DisConnectDevice.load()(m_hDevice),
              ZT_OK);  // no wrapper: the device's own call
    Connect();
    // Works beside the fixture's stream on channel 0, which shares the handle but is not started
    // here.
    CGigEStream stream("FakeModel(GSTRM01)", 2);
    stream.SetDevHandle(m_hDevice);
    DeviceKeyParams stKey{};
    stKey.nPayloadSize = 320 * 240;
    ASSERT_EQ(stream.StartAcquisition(&stKey), ZT_OK);
    // Starting a channel puts the receiver's address into that channel's destination register, so
    // the two registers show which channel was opened.
    EXPECT_EQ(ReadReg(StreamDestination(2)), kLoopback) << "channel 2 was started";
    EXPECT_EQ(ReadReg(StreamDestination(1)), 0u) << "channel 1 was not";
    uint32_t nStrategy = 9;
    ASSERT_EQ(stream.SetGrabStrategy(3), ZT_OK);
    ASSERT_EQ(ZT_GEV_GetGrabStrategyEx(m_hDevice, 2, &nStrategy), ZT_OK);
    EXPECT_EQ(nStrategy, 3u);
    // Reads channel 0 through the same variable, which still holds 3; the expected 0 shows that
    // the setting stayed on channel 2.
    ASSERT_EQ(ZT_GEV_GetGrabStrategyEx(m_hDevice, 0, &nStrategy), ZT_OK);
    EXPECT_EQ(nStrategy, 0u);

    // A record that the library hands the trampoline carries the stream's channel.
    tessaro_test::CallbackRecorder<ZT_TS_STREAM_EXCEPTION_INFO> seen;
    auto pDispatch = CExceptionDispatch::Create("tag", kSerial);
    pDispatch->SetExceptionCallback(&decltype(seen)::Callback, &seen);
    ASSERT_EQ(stream.RegisterStreamExceptionCallBack(pDispatch, kSerial), ZT_OK);
    // A hand-made library record: the first word comes out below as the exception code 0x1234, the
    // second holds the channel number 2.
    uint32_t record[4] = {0x1234, 2, 0, 0};
    IDeviceStream::ExceptionTrampoline(record, static_cast<IDeviceStream*>(&stream));
    {
        ASSERT_TRUE(seen.WaitFor(1));
        std::lock_guard<std::mutex> lock(seen.lock);
        // Reads the exported record at fixed offsets instead of through its members, which pins
        // the layout callers see: channel at byte 64, code at byte 68.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&seen.records[0]);
        uint32_t nChannel = 0, nCode = 0;
        std::memcpy(&nChannel, p + 64, 4);
        std::memcpy(&nCode, p + 68, 4);
        EXPECT_EQ(nChannel, 2u);
        EXPECT_EQ(nCode, 0x1234u);
        EXPECT_STREQ(seen.records[0].chSerialNumber, kSerial);
    }
    EXPECT_EQ(stream.StopAcquisition(), ZT_OK);
    // Closed here because the stream was declared before the recorder and is destroyed after it;
    // the callback must have ended before the recorder goes.
    EXPECT_EQ(stream.Close(), ZT_OK);
}

using Exceptions = tessaro_test::CallbackRecorder<ZT_TS_STREAM_EXCEPTION_INFO>;

TEST_F(GigEStreamOnFakeCamera, ABufferOverrunReachesTheDispatcherCallback) {
    Exceptions seen;
    auto pDispatch = CExceptionDispatch::Create("tag", kSerial);
    pDispatch->SetExceptionCallback(&Exceptions::Callback, &seen);
    ASSERT_EQ(m_pStream->RegisterStreamExceptionCallBack(pDispatch, kSerial), ZT_OK);
    // One buffer, kept lent: every later frame finds none.
    ASSERT_EQ(m_pStream->SetImageNodeNum(1, false), ZT_OK);
    // Set explicitly, so that the test does not depend on the default strategy.
    ASSERT_EQ(m_pStream->SetGrabStrategy(0), ZT_OK);
    Start(320, 240);
    ZT_TS_FRAME_OUT stHeld{};
    // Takes the single buffer out of circulation. It is not given back until the end, so the
    // exceptions keep coming for the checks in between.
    ASSERT_EQ(m_pStream->GetImageBuffer(&stHeld, 3000), ZT_OK);
    ASSERT_TRUE(seen.WaitFor(1));
    {
        std::lock_guard<std::mutex> lock(seen.lock);
        const ZT_TS_STREAM_EXCEPTION_INFO& st = seen.records[0];
        EXPECT_STREQ(st.chSerialNumber, kSerial);
        EXPECT_EQ(st.nStreamIndex, 0u);
        EXPECT_EQ(st.nExceptionType, 2u) << "the library's no-free-buffer code";
        for (uint32_t n : st.nReserved)
            EXPECT_EQ(n, 0u);
    }

    // A failed registration keeps the dispatcher in place.
    const size_t nBefore = seen.Count();
    // The address of a local serves as a handle that is not null but unknown to the library, so
    // the registration fails there with ZT_E_HANDLE.
    int nBogus = 0;
    m_pStream->SetDevHandle(&nBogus);
    auto pOther = CExceptionDispatch::Create("tag", "other");
    EXPECT_EQ(m_pStream->RegisterStreamExceptionCallBack(pOther, "other"), ZT_E_HANDLE);
    m_pStream->SetDevHandle(m_hDevice);
    // Counts from nBefore, so an exception recorded before the failed registration cannot satisfy
    // the wait.
    ASSERT_TRUE(seen.WaitFor(nBefore + 1)) << "still delivered to the first dispatcher";
    // One owner, the local pointer, means that the stream kept no share of the refused dispatcher.
    EXPECT_EQ(pOther.use_count(), 1);

    // Closed: the library no longer calls the stream, nothing more is pushed.
    ASSERT_EQ(m_pStream->Close(), ZT_OK);
    // Compares what the dispatcher has received, not what the recorder has seen, so a record still
    // on its way to the callback cannot blur the result.
    const uint64_t nReceived = pDispatch->GetReceivedCount();
    std::this_thread::sleep_for(200ms);  // some 20 more frames without a buffer
    EXPECT_EQ(pDispatch->GetReceivedCount(), nReceived);
    // Close ended the exception callback but not the acquisition: the lent frame can still go
    // back, and Stop still has something to stop.
    EXPECT_EQ(m_pStream->FreeImageBuffer(&stHeld), ZT_OK);
    Stop();
}

TEST_F(GigEStreamOnFakeCamera, AStreamDestroyedWhileExceptionsFlowIsNotCalledAgain) {
    Exceptions seen;
    auto pDispatch = CExceptionDispatch::Create("tag", kSerial);
    pDispatch->SetExceptionCallback(&Exceptions::Callback, &seen);
    ASSERT_EQ(m_pStream->RegisterStreamExceptionCallBack(pDispatch, kSerial), ZT_OK);
    ASSERT_EQ(m_pStream->SetImageNodeNum(1, false), ZT_OK);
    // A period of 5000 us doubles the usual rate to 200 frames a second, which makes it likelier
    // that an exception is raised just as the stream is destroyed.
    Start(320, 240, 5000);
    ZT_TS_FRAME_OUT stHeld{};
    ASSERT_EQ(m_pStream->GetImageBuffer(&stHeld, 3000), ZT_OK);
    ASSERT_TRUE(seen.WaitFor(1));
    // Gone without a Close while the library keeps raising: it must forget the trampoline.
    m_pStream.reset();
    const uint64_t nReceived = pDispatch->GetReceivedCount();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(pDispatch->GetReceivedCount(), nReceived);
    // With the stream gone, the lent buffer and the running acquisition are released through the
    // library itself, by handle and channel 0. Stop cannot be used, as it goes through the stream.
    EXPECT_EQ(ZT_GEV_FreeImageBufferEx(m_hDevice, 0, stHeld.pBufAddr), ZT_OK);
    WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 0);
    EXPECT_EQ(ZT_GEV_StopAcquisitionEx(m_hDevice, 0), ZT_OK);
}

}  // namespace
