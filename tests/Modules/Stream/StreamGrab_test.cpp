// The grabbing engine on one thread: key parameters, start and stop, lending and copying
// frames, partial frames, settings and registrations.
#include "Modules/Stream/StreamGrab.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Modules/Stream/DeviceKeyParams.h"
#include "Modules/Stream/GrabFakes.h"
#include "kit/LogCapture.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// ---- key parameters ----

TEST(StreamGrabKeyParams, StartReadsTheCameraAndHandsTheRecordToTheStream) {
    SimCamRig rig;
    ASSERT_EQ(rig.device.loadStatus, ZT_OK);
    CStreamGrab& grab = rig.device.Grab();
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    // The record the stream was given at the start, so these checks cover both the reading of the
    // camera and the handing over.
    const DeviceKeyParams& p = rig.device.Stream().lastParams;
    EXPECT_EQ(p.nWidth, 640u);
    EXPECT_EQ(p.nHeight, 480u);
    EXPECT_EQ(p.nPixelFormat, kMono8);
    EXPECT_EQ(p.nPayloadSize, 640u * 480u);
    EXPECT_EQ(p.nChunkCount, 0u);                       // chunk mode off
    EXPECT_EQ(p.nPartialImageOutputMode, 0xFFFFFFFFu);  // the camera has no such node
    EXPECT_EQ(p.nSeqExpNumber, 1u);                     // full read default
    EXPECT_EQ(rig.camera.isAcquiring(), true);
    EXPECT_EQ(grab.StopGrabbing(true), ZT_OK);
    EXPECT_FALSE(rig.camera.isAcquiring());

    // A query reads without the full part; chunk mode on counts the chunk selector's entries.
    ASSERT_EQ(rig.device.genicam.SetBoolValue("ChunkModeActive", true), ZT_OK);
    DeviceKeyParams q{};
    // The false leaves out the full part of the read. The sequence number therefore keeps the 0 it
    // was initialised with, where the full read above gave its default of 1.
    ASSERT_EQ(grab.GetDeviceKeyParam(&q, false), ZT_OK);
    EXPECT_EQ(q.nChunkCount, 12u);
    EXPECT_EQ(q.nSeqExpNumber, 0u);
    EXPECT_EQ(grab.GetDeviceKeyParam(nullptr, true), ZT_E_INVALID_PARAM);
}

TEST(StreamGrabKeyParams, StartIsRefusedWhenTheWidthCannotBeRead) {
    SimCamRig rig;
    uint64_t nAddress = 0;
    uint32_t nLength = 0;
    // Looks up where the camera keeps its width, so that the fault can be placed on just that
    // register.
    ASSERT_TRUE(simcam::Camera::registerOf("Width", &nAddress, &nLength));
    // Only reads of this one register fail. The start therefore gets as far as the key parameters
    // and must stop there, passing the read's own status on.
    rig.camera.failAccess(nAddress, nLength, ZT_E_COMM, 0, simcam::AccessKind::Read);
    LogCapture log;
    CStreamGrab& grab = rig.device.Grab();
    EXPECT_EQ(grab.StartGrabbing(true), ZT_E_COMM);
    EXPECT_FALSE(grab.IsGrabbing());
    EXPECT_EQ(rig.device.Stream().starts.load(), 0);  // never grabbed with a zero geometry
    EXPECT_FALSE(rig.camera.isAcquiring());
    EXPECT_TRUE(log.Contains("Get device key params failed! Ret[0x80000206]"));

    rig.camera.clearFaults();
    // The same engine starts once the fault is gone, which shows that the refused start left no
    // half-started state behind.
    EXPECT_EQ(grab.StartGrabbing(true), ZT_OK);
    EXPECT_EQ(grab.StopGrabbing(true), ZT_OK);
}

TEST(StreamGrabKeyParams, ASecondChannelIsReadWithTheSelectorSwitchedAndRestored) {
    KeyCamRig rig(ZT_TLAYER_GIGE, 2);
    // The two channels get different widths, so a read made with the selector on the wrong channel
    // shows up as 64 instead of 128.
    rig.port.SetChannelWidth(0, 64);
    rig.port.SetChannelWidth(1, 128);
    DeviceKeyParams p{};
    ASSERT_EQ(rig.device.Grab(1).GetDeviceKeyParam(&p, true), ZT_OK);
    EXPECT_EQ(p.nWidth, 128u);
    // Two writes in this order: 1 to select the second channel before reading, then 0 to put back
    // what was there. Leaving the selector at 1 would make later reads of the first channel return
    // the second one's values.
    EXPECT_EQ(rig.port.selectorWrites, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(rig.port.Get(KeyCamRegs::Selector), 0u);

    rig.port.selectorWrites.clear();
    ASSERT_EQ(rig.device.Grab(0).GetDeviceKeyParam(&p, true), ZT_OK);
    EXPECT_EQ(p.nWidth, 64u);
    // The selector already stands at 0, so reading channel 0 writes nothing at all.
    EXPECT_TRUE(rig.port.selectorWrites.empty());
}

TEST(StreamGrabKeyParams, PartialModeSequenceAndLightsAreReadWhenReadable) {
    KeyCamRig rig;
    rig.port.Set(KeyCamRegs::Partial, 3);
    rig.port.Set(KeyCamRegs::SeqEnable, 1);
    rig.port.Set(KeyCamRegs::SeqNumber, 4);
    rig.port.Set(KeyCamRegs::MultiLight, 2);
    rig.port.Set(KeyCamRegs::FrameSpec, 0x5);
    rig.port.Set(KeyCamRegs::Uptime, 777);
    DeviceKeyParams p{};
    ASSERT_EQ(rig.device.Grab().GetDeviceKeyParam(&p, true), ZT_OK);
    EXPECT_EQ(p.nPartialImageOutputMode, 3u);
    EXPECT_EQ(p.nSeqExpNumber, 4u);
    EXPECT_EQ(p.nMultiLightControl, 2u);
    EXPECT_EQ(p.nFrameSpecInfoReg, 5u);
    EXPECT_EQ(p.nDeviceUptime, 777u);
    // The camera's 10 lines times 4 exposures times 2 lights: a whole frame has 80 lines.
    EXPECT_EQ(GetExpectedHeight(p), 10u * 4u * 2u);

    // The number register still holds 4. With the switch off it is passed over and the count falls
    // back to 1, so the expected height is no longer multiplied by it.
    rig.port.Set(KeyCamRegs::SeqEnable, 0);  // the number counts only while enabled
    ASSERT_EQ(rig.device.Grab().GetDeviceKeyParam(&p, true), ZT_OK);
    EXPECT_EQ(p.nSeqExpNumber, 1u);
}

TEST(StreamGrabKeyParams, FrameSizeAndExpectedHeight) {
    // The three uncompressed rows other than the packed one have a payload of 0, so their size can
    // only come from the geometry: 1920 * 1200 is 2304000 for one byte per pixel and twice that
    // for two. The last row gives 14700000000, far beyond 32 bits, which is why its factors are
    // written as 64-bit values.
    const struct {
        uint32_t nFormat, nWidth, nHeight;
        uint64_t nPayload, nExpected;
    } cases[] = {
        {kMono8, 1920, 1200, 0, 2304000},
        {kMono16, 1920, 1200, 0, 4608000},
        {0x026000C0, 1920, 1200, 1234, 1234},  // packed: the payload whatever the geometry
        {0x80180001, 100, 100, 999, 999},
        {0x02180014, 70000, 70000, 0, 70000ull * 70000ull * 3},  // 64-bit product
    };
    for (const auto& c : cases) {
        DeviceKeyParams p{};
        p.nPixelFormat = c.nFormat;
        p.nWidth = c.nWidth;
        p.nHeight = c.nHeight;
        p.nPayloadSize = c.nPayload;
        EXPECT_EQ(CalcFrameSize(p), c.nExpected) << std::hex << c.nFormat;
    }
    DeviceKeyParams p{};
    p.nHeight = 100;
    p.nSeqExpNumber = 3;
    // nMultiLightControl is still 0 here and counts as one light, not as a factor of zero: 100 * 3
    // = 300.
    EXPECT_EQ(GetExpectedHeight(p), 300u);
    // 0x12 & 0xF is 2, so the height becomes 100 * 3 * 2 = 600. Using the whole value, 18, would
    // give 5400.
    p.nMultiLightControl = 0x12;  // only the low four bits count
    EXPECT_EQ(GetExpectedHeight(p), 600u);
}

// ---- start and stop ----

TEST(StreamGrabStart, StartStopRestartAndRefusals) {
    KeyCamRig rig;
    CStreamGrab& grab = rig.device.Grab();
    QueueStream& stream = rig.device.Stream();
    // A stop without a start is refused, and so is the second start further down. Neither reaches
    // the stream, so the counts below are 2 and 2.
    EXPECT_EQ(grab.StopGrabbing(true), ZT_E_BAD_STATE);
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    EXPECT_EQ(rig.port.acquisitionStarts, 1);
    // The start locks the camera's parameters and the stop releases them. Left locked, the camera
    // could not be set up between two grabs.
    EXPECT_EQ(rig.port.Get(KeyCamRegs::Locked), 1u);
    EXPECT_EQ(grab.StartGrabbing(true), ZT_E_BAD_STATE);
    ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
    EXPECT_EQ(rig.port.Get(KeyCamRegs::Locked), 0u);
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    ASSERT_EQ(grab.StopGrabbing(false), ZT_OK);
    EXPECT_EQ(stream.starts.load(), 2);
    EXPECT_EQ(stream.stops.load(), 2);

    // Monitor access of a multicast stream leaves the camera alone.
    grab.SetAccessMode(7);
    grab.SetTransmissionType(1);
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    // The count stays at 2 although the grab started: the stream runs, but no acquisition command
    // is sent to the camera.
    EXPECT_EQ(rig.port.acquisitionStarts, 2);
    ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
    // Puts the access mode back, so that the checks that follow test an engine which would start
    // the camera again.
    grab.SetAccessMode(1);

    // A stream that does not start: the status, no camera start, not grabbing.
    stream.failStart = ZT_E_COMM;
    EXPECT_EQ(grab.StartGrabbing(true), ZT_E_COMM);
    EXPECT_FALSE(grab.IsGrabbing());
    EXPECT_EQ(rig.port.acquisitionStarts, 2);
    stream.failStart = ZT_OK;

    // A closed channel refuses; closing stops a grab first.
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    // Called while grabbing. The close must end the grab by itself, and afterwards a start is
    // refused until the channel is opened again.
    grab.Close();
    EXPECT_FALSE(grab.IsGrabbing());
    EXPECT_EQ(grab.StartGrabbing(true), ZT_E_BAD_STATE);
    EXPECT_EQ(grab.Open(), ZT_OK);
    EXPECT_EQ(grab.Open(), ZT_E_BAD_STATE);
}

TEST(StreamGrabInit, MakesTheTransportStreamByLayerType) {
    const struct {
        uint32_t nType;
        uint32_t nExpected;
    } cases[] = {
        {ZT_TLAYER_GIGE, ZT_OK},
        {ZT_TLAYER_USB3, ZT_OK},
        {ZT_TLAYER_FG_CXP, ZT_OK},
        {ZT_TLAYER_VIR_GIGE, ZT_OK},
        {ZT_TLAYER_CAML, ZT_E_NOT_SUPPORTED},
        {ZT_TLAYER_DEBUG, ZT_E_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        KeyCamPort port;
        // Declared before the device, which is given a pointer into this text. Locals are
        // destroyed in reverse order, so the text is still there when the device goes.
        const std::string xml = KeyCamXml();
        GrabDevice device(&port, reinterpret_cast<const uint8_t*>(xml.data()),
                          static_cast<uint32_t>(xml.size()), 0, c.nType, 0);
        LogCapture log;
        CStreamGrab grab(&device, 0);
        // Init picks the stream for the device's layer type. For a type without one it fails, and
        // Open is then refused with ZT_E_BAD_STATE because there is no stream to open.
        EXPECT_EQ(grab.Init(), c.nExpected) << std::hex << c.nType;
        EXPECT_EQ(grab.Open(), c.nExpected == ZT_OK ? ZT_OK : ZT_E_BAD_STATE)
            << std::hex << c.nType;
        if (c.nExpected != ZT_OK) {
            EXPECT_TRUE(log.Contains("Transport layer type[0x"));
        }
        // Runs for the refused types as well, so DeInit has to cope with an Init that failed.
        grab.DeInit();
    }
}

// ---- lending and copying ----

TEST(StreamGrabRetrieval, LendsAndTakesBackFrames) {
    KeyCamRig rig;
    CStreamGrab& grab = rig.device.Grab();
    QueueStream& stream = rig.device.Stream();
    ZT_TS_FRAME_OUT frame{};
    EXPECT_EQ(grab.GetImageBuffer(&frame, 10), ZT_E_BAD_STATE);  // not grabbing
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    EXPECT_EQ(grab.GetImageBuffer(nullptr, 10), ZT_E_INVALID_PARAM);
    // Nothing is queued yet, so the call waits out its 20 ms and reports no data. That is a normal
    // result, and the grab goes on.
    EXPECT_EQ(grab.GetImageBuffer(&frame, 20), ZT_E_NO_DATA);

    // The values are width, height, pixel type, lost packets and fill byte. 64 * 10 Mono8 pixels
    // make 640 bytes, so index 639 below is the last one.
    stream.Queue({64, 10, kMono8, 0, 0x5A});
    ASSERT_EQ(grab.GetImageBuffer(&frame, 1000), ZT_OK);
    ASSERT_NE(frame.pBufAddr, nullptr);
    EXPECT_EQ(frame.stFrameInfo.nWidthEx, 64u);
    EXPECT_EQ(frame.pBufAddr[639], 0x5A);
    EXPECT_EQ(stream.Lent(), 1u);
    EXPECT_EQ(grab.FreeImageBuffer(&frame), ZT_OK);
    EXPECT_EQ(stream.Lent(), 0u);
    EXPECT_EQ(grab.FreeImageBuffer(nullptr), ZT_E_INVALID_PARAM);
    ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
    // The stop ends the lending, so a late hand-back is refused. The frame was already returned
    // above, and this checks the state only.
    EXPECT_EQ(grab.FreeImageBuffer(&frame), ZT_E_BAD_STATE);
}

TEST(StreamGrabRetrieval, CopiesWithTimeOutAndRefusesSmallBuffers) {
    KeyCamRig rig;  // 64 x 10 Mono8: 640 bytes
    CStreamGrab& grab = rig.device.Grab();
    QueueStream& stream = rig.device.Stream();
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    std::vector<uint8_t> buffer(2000, 0);
    ZT_TS_FRAME_INFO info{};

    // Smaller than the frame size: the need is reported, no frame is taken.
    stream.Queue({64, 10});
    // One byte short. The buffer is compared with the announced frame size before the stream is
    // asked, so the frame stays queued, and nFrameLen tells the caller that 640 bytes are needed.
    EXPECT_EQ(grab.GetOneFrameTimeout(buffer.data(), 639, &info, 100), ZT_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(info.nFrameLen, 640u);
    EXPECT_EQ(stream.delivered.load(), 0);

    // Gets the very frame that was queued for the refused call. Exactly 640 bytes are enough.
    ASSERT_EQ(grab.GetOneFrameTimeout(buffer.data(), 640, &info, 1000), ZT_OK);
    EXPECT_EQ(info.nFrameLen, 640u);
    // The queued frame named no fill, so 0xAB is the default of the fake. Byte 640 keeps its
    // initial 0, which shows that the copy ends with the frame.
    EXPECT_EQ(buffer[0], 0xAB);
    EXPECT_EQ(buffer[639], 0xAB);
    EXPECT_EQ(buffer[640], 0x00);
    EXPECT_EQ(stream.Lent(), 0u);  // copied and handed back

    // A frame larger than announced: refused after it was taken, and handed back.
    stream.Queue({64, 20});
    EXPECT_EQ(grab.GetOneFrameTimeout(buffer.data(), 700, &info, 1000), ZT_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(info.nFrameLen, 1280u);
    EXPECT_EQ(stream.Lent(), 0u);

    EXPECT_EQ(grab.GetOneFrameTimeout(buffer.data(), 2000, &info, 30), ZT_E_NO_DATA);
    EXPECT_EQ(grab.GetOneFrameTimeout(nullptr, 2000, &info, 30), ZT_E_INVALID_PARAM);
    EXPECT_EQ(grab.GetOneFrameTimeout(buffer.data(), 2000, nullptr, 30), ZT_E_INVALID_PARAM);

    // The obsolete form: 10 ms, a zeroed record when nothing came.
    ZT_TS_FRAME_INFO_OBSOLETE old;
    // Filled with a pattern first, so the zeros checked below must have been written by the call.
    std::memset(&old, 0x77, sizeof(old));
    EXPECT_EQ(grab.GetOneFrame(buffer.data(), 2000, &old), ZT_E_NO_DATA);
    EXPECT_EQ(old.nWidth, 0u);
    EXPECT_EQ(old.nFrameLen, 0u);
    // The fourth value is the lost packet count, which the obsolete record has to carry over along
    // with the size.
    stream.Queue({64, 10, kMono8, 3});
    ASSERT_EQ(grab.GetOneFrame(buffer.data(), 2000, &old), ZT_OK);
    EXPECT_EQ(old.nWidth, 64u);
    EXPECT_EQ(old.nHeight, 10u);
    EXPECT_EQ(old.nFrameLen, 640u);
    EXPECT_EQ(old.nLostPacket, 3u);
    ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
}

TEST(StreamGrabRetrieval, FramesOverFourGigabytesAreNotCopied) {
    KeyCamRig rig;
    // 70000 * 70000 is 4900000000 bytes, more than the 4294967295 a 32-bit length can state.
    // Registers are set before the start, as that is when the geometry is read.
    rig.port.Set(KeyCamRegs::Width, 70000);
    rig.port.Set(KeyCamRegs::Height, 70000);
    CStreamGrab& grab = rig.device.Grab();
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    uint8_t byte = 0;
    ZT_TS_FRAME_INFO info{};
    // Reported as a size limit and not as a small buffer, because no buffer length the caller
    // could pass would be enough.
    EXPECT_EQ(grab.GetOneFrameTimeout(&byte, 1, &info, 10), ZT_E_SIZE_LIMIT);
    ZT_TS_FRAME_OUT frame{};
    rig.device.Stream().Queue({64, 10});
    EXPECT_EQ(grab.GetImageBuffer(&frame, 1000), ZT_OK);  // lending still works
    EXPECT_EQ(grab.FreeImageBuffer(&frame), ZT_OK);
    ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
}

// ---- partial frames ----

struct PartialRig : KeyCamRig {
    explicit PartialRig(uint32_t nMode, uint64_t nPayload = 640) {
        // With 0xFFFFFFFF the register is left alone, so the engine meets a camera on which the
        // mode was never set.
        if (nMode != 0xFFFFFFFF)
            port.Set(KeyCamRegs::Partial, nMode);
        device.Stream().payload = nPayload;
        // The start comes last, because it reads the mode set above. A constructor cannot use
        // ASSERT, as that macro returns, so a failure is recorded and the test goes on.
        EXPECT_EQ(device.Grab().StartGrabbing(true), ZT_OK);
    }
    ~PartialRig() { device.Grab().StopGrabbing(true); }
};

TEST(StreamGrabPartial, KeepModesDeliverTheShortFrameUnchanged) {
    for (uint32_t nMode : {0u, 1u, 0xFFFFFFFFu}) {
        PartialRig rig(nMode);
        // 6 lines where the camera announces 10. These modes deliver them as they are: 64 * 6 =
        // 384 bytes and a height of 6.
        rig.device.Stream().Queue({64, 6});
        ZT_TS_FRAME_OUT frame{};
        ASSERT_EQ(rig.device.Grab().GetImageBuffer(&frame, 1000), ZT_OK) << nMode;
        EXPECT_EQ(frame.stFrameInfo.nHeightEx, 6u) << nMode;
        EXPECT_EQ(frame.stFrameInfo.nFrameLen, 384u) << nMode;
        EXPECT_EQ(rig.device.Grab().FreeImageBuffer(&frame), ZT_OK);
    }
}

TEST(StreamGrabPartial, FillModeZeroesTheMissingLines) {
    // Each stream buffer holds 656 bytes, and the filled frame needs 640. Filling in place depends
    // on that room.
    PartialRig rig(3, 640 + 16);  // stream buffers hold a whole frame
    QueueStream& stream = rig.device.Stream();
    QueuedFrame shortFrame{64, 6, kMono8, 0, 0xAB, 640};
    stream.Queue(shortFrame);
    ZT_TS_FRAME_OUT frame{};
    ASSERT_EQ(rig.device.Grab().GetImageBuffer(&frame, 1000), ZT_OK);
    // The record must describe the filled frame and not the received one, so both heights and both
    // lengths are raised to the full size.
    EXPECT_EQ(frame.stFrameInfo.nHeightEx, 10u);
    EXPECT_EQ(frame.stFrameInfo.nHeight, 10u);
    EXPECT_EQ(frame.stFrameInfo.nFrameLen, 640u);
    EXPECT_EQ(frame.stFrameInfo.nFrameLenEx, 640u);
    // The 6 received lines end at byte 383. Bytes 384 to 639, the 4 missing lines, must be zero,
    // and the received ones must be left alone.
    EXPECT_EQ(frame.pBufAddr[383], 0xAB);
    for (int i = 384; i < 640; ++i)
        ASSERT_EQ(frame.pBufAddr[i], 0) << i;
    EXPECT_EQ(rig.device.Grab().FreeImageBuffer(&frame), ZT_OK);

    // The copying form fills the caller's buffer the same way.
    std::vector<uint8_t> buffer(640, 0xCC);
    ZT_TS_FRAME_INFO info{};
    stream.Queue(shortFrame);
    ASSERT_EQ(rig.device.Grab().GetOneFrameTimeout(buffer.data(), 640, &info, 1000), ZT_OK);
    EXPECT_EQ(info.nHeightEx, 10u);
    EXPECT_EQ(buffer[383], 0xAB);
    EXPECT_EQ(buffer[384], 0x00);
    EXPECT_EQ(buffer[639], 0x00);
}

TEST(StreamGrabPartial, FillModeDeliversUnchangedWhenTheBufferIsTooSmall) {
    // 500 bytes cannot hold the 640 of a whole frame. Filling would write past the stream's
    // buffer, so the short frame is delivered with its real height instead.
    PartialRig rig(3, 500);  // room for less than the whole frame
    rig.device.Stream().Queue({64, 6, kMono8, 0, 0xAB, 640});
    ZT_TS_FRAME_OUT frame{};
    ASSERT_EQ(rig.device.Grab().GetImageBuffer(&frame, 1000), ZT_OK);
    EXPECT_EQ(frame.stFrameInfo.nHeightEx, 6u);
    EXPECT_EQ(frame.pBufAddr[384], 0xEE);  // untouched
    EXPECT_EQ(rig.device.Grab().FreeImageBuffer(&frame), ZT_OK);
}

TEST(StreamGrabPartial, DiscardModeSkipsShortFramesWithinTheTimeOut) {
    PartialRig rig(2);
    QueueStream& stream = rig.device.Stream();
    stream.Queue({64, 6}, 3);
    stream.Queue({64, 10, kMono8, 0, 0x11});
    ZT_TS_FRAME_OUT frame{};
    ASSERT_EQ(rig.device.Grab().GetImageBuffer(&frame, 5000), ZT_OK);
    EXPECT_EQ(frame.stFrameInfo.nHeightEx, 10u);
    EXPECT_EQ(frame.pBufAddr[0], 0x11);
    // The three short frames have gone back; the fourth, whole one is still lent at this point and
    // is freed on the next line.
    EXPECT_EQ(stream.freed.load(), 3);  // the short ones went back
    EXPECT_EQ(rig.device.Grab().FreeImageBuffer(&frame), ZT_OK);

    // Without a limit as well; and in the copying form.
    stream.Queue({64, 6}, 2);
    stream.Queue({64, 10, kMono8, 0, 0x22});
    std::vector<uint8_t> buffer(640);
    ZT_TS_FRAME_INFO info{};
    // Without a time limit there is no deadline to compute, so the skipping loop has to work with
    // 0xFFFFFFFF as well. Two short frames are passed over and the third fills the buffer.
    ASSERT_EQ(rig.device.Grab().GetOneFrameTimeout(buffer.data(), 640, &info, 0xFFFFFFFF), ZT_OK);
    EXPECT_EQ(info.nHeightEx, 10u);
    EXPECT_EQ(buffer[0], 0x22);
}

TEST(StreamGrabPartial, DiscardModeWithOnlyShortFramesEndsAtTheTimeOut) {
    PartialRig rig(2);
    QueueStream& stream = rig.device.Stream();
    // Many short frames: taken one after the other in a loop, never a deeper call.
    stream.Queue({64, 6}, 20000);
    ZT_TS_FRAME_OUT frame{};
    EXPECT_EQ(rig.device.Grab().GetImageBuffer(&frame, 300), ZT_E_NO_DATA);
    // The caller's record stays empty after a failure, so the last dropped frame is not visible
    // through it.
    EXPECT_EQ(frame.pBufAddr, nullptr);
    EXPECT_EQ(stream.Lent(), 0u);
    EXPECT_GT(stream.freed.load(), 0);
}

TEST(StreamGrabPartial, SequenceExposureRaisesTheExpectedHeight) {
    KeyCamRig rig;
    rig.port.Set(KeyCamRegs::Partial, 2);
    rig.port.Set(KeyCamRegs::SeqEnable, 1);
    // Two exposures of 10 lines make a whole frame of 20. A frame of 10 lines, complete without
    // the sequence, is now short and dropped.
    rig.port.Set(KeyCamRegs::SeqNumber, 2);
    ASSERT_EQ(rig.device.Grab().StartGrabbing(true), ZT_OK);
    rig.device.Stream().Queue({64, 10});  // short of 20 lines: discarded
    rig.device.Stream().Queue({64, 20, kMono8, 0, 0x33});
    ZT_TS_FRAME_OUT frame{};
    ASSERT_EQ(rig.device.Grab().GetImageBuffer(&frame, 5000), ZT_OK);
    EXPECT_EQ(frame.stFrameInfo.nHeightEx, 20u);
    EXPECT_EQ(rig.device.Grab().FreeImageBuffer(&frame), ZT_OK);
    EXPECT_EQ(rig.device.Grab().StopGrabbing(true), ZT_OK);
}

// ---- settings ----

TEST(StreamGrabSettings, NodeNumStrategyAndPayload) {
    KeyCamRig rig;
    CStreamGrab& grab = rig.device.Grab();
    QueueStream& stream = rig.device.Stream();
    LogCapture log;
    // Zero buffers are refused and logged with the status. The next call with 5 reaches the
    // stream.
    EXPECT_EQ(grab.SetImageNodeNum(0), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(log.Contains("Set Image NodeNum[0], return[0x80000004]"));
    EXPECT_EQ(grab.SetImageNodeNum(5), ZT_OK);
    EXPECT_EQ(stream.nodeNum, 5u);
    // One past the highest strategy, and the largest value there is. Both are refused before a
    // strategy reaches the stream.
    EXPECT_EQ(grab.SetGrabStrategy(4), ZT_E_INVALID_PARAM);
    EXPECT_EQ(grab.SetGrabStrategy(0xFFFFFFFF), ZT_E_INVALID_PARAM);
    stream.payload = 4096;
    uint64_t nPayload = 0;
    uint32_t nAlign = 0;
    EXPECT_EQ(grab.GetPayloadSize(&nPayload, &nAlign), ZT_OK);
    EXPECT_EQ(nPayload, 4096u);
    EXPECT_EQ(grab.GetPayloadSize(nullptr, &nAlign), ZT_E_INVALID_PARAM);

    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    // The number of buffers is fixed once the grab has started, while the strategy may still
    // change.
    EXPECT_EQ(grab.SetImageNodeNum(3), ZT_E_BAD_STATE);
    EXPECT_EQ(grab.SetGrabStrategy(1), ZT_OK);  // accepted while grabbing
    EXPECT_EQ(stream.strategy, 1u);
    // Starts at 99, so the 2 read back must have been written by the call.
    uint32_t nValid = 99;
    stream.Queue({64, 10}, 2);
    EXPECT_EQ(grab.GetValidImageNum(&nValid), ZT_OK);
    EXPECT_EQ(nValid, 2u);
    EXPECT_EQ(grab.GetValidImageNum(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(grab.ClearImageBuffer(), ZT_OK);
    ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
    // The count of waiting frames can be asked for only during a grab, whereas the strategy on the
    // next line is accepted after it too.
    EXPECT_EQ(grab.GetValidImageNum(&nValid), ZT_E_BAD_STATE);
    EXPECT_EQ(grab.SetGrabStrategy(0), ZT_OK);

    grab.Close();
    EXPECT_EQ(grab.SetImageNodeNum(3), ZT_E_BAD_STATE);
    EXPECT_EQ(grab.GetPayloadSize(&nPayload, &nAlign), ZT_E_BAD_STATE);
    EXPECT_EQ(grab.ClearImageBuffer(), ZT_E_BAD_STATE);
}

TEST(StreamGrabSettings, TransferInfoOnlyOnGigELayers) {
    const struct {
        uint32_t nLayer;
        uint32_t nStatus;
        int nQueries;
    } kCases[] = {
        {ZT_TLAYER_GIGE, ZT_OK, 1},
        {0x40, ZT_OK, 1},
        {ZT_TLAYER_USB3, ZT_E_NOT_SUPPORTED, 0},
        {0x10, ZT_E_NOT_SUPPORTED, 0},
    };
    // transferQueries shows whether the stream was asked. On a layer that is not supported the
    // engine must refuse by itself, with no query and one log line. The last check works both
    // ways: the line must also be absent where the call succeeds.
    for (const auto& c : kCases) {
        KeyCamRig rig(c.nLayer);
        LogCapture log;
        EXPECT_EQ(rig.device.Grab().GetTransferInfo(nullptr), c.nStatus) << c.nLayer;
        EXPECT_EQ(rig.device.Stream().transferQueries, c.nQueries) << c.nLayer;
        EXPECT_EQ(log.Contains("not support GetTransferInfo func"), c.nQueries == 0) << c.nLayer;
    }
}

TEST(StreamGrabSettings, RegisteredUserBuffersBlockCopies) {
    KeyCamRig rig;
    CStreamGrab& grab = rig.device.Grab();
    std::vector<uint8_t> a(640), b(640), buffer(640);
    ASSERT_EQ(grab.RegisterBuffer(a.data(), a.size(), nullptr), ZT_OK);
    ASSERT_EQ(grab.RegisterBuffer(b.data(), b.size(), nullptr), ZT_OK);
    ASSERT_EQ(grab.UnRegisterBuffer(a.data()), ZT_OK);
    // Two buffers were registered and one removed, so one remains. That is enough to refuse a node
    // number, since the user's own buffers take the place of the stream's.
    EXPECT_EQ(grab.SetImageNodeNum(4), ZT_E_NOT_READY);
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    EXPECT_EQ(grab.RegisterBuffer(a.data(), a.size(), nullptr), ZT_E_BAD_STATE);
    ZT_TS_FRAME_INFO info{};
    // Copying is refused while a user buffer is registered, although the grab itself runs.
    EXPECT_EQ(grab.GetOneFrameTimeout(buffer.data(), 640, &info, 10), ZT_E_NOT_READY);
    ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
    ASSERT_EQ(grab.UnRegisterBuffer(b.data()), ZT_OK);

    LogCapture log;
    // One removal more than there were registrations. The count must stay at 0: if it went below,
    // the engine would still believe that user buffers exist and would refuse the copy checked
    // next.
    ASSERT_EQ(grab.UnRegisterBuffer(b.data()), ZT_OK);  // the stream agrees; the count stays 0
    EXPECT_TRUE(log.Contains("External Register Image Node [0], invalid"));
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    rig.device.Stream().Queue({64, 10});
    EXPECT_EQ(grab.GetOneFrameTimeout(buffer.data(), 640, &info, 1000), ZT_OK);
    ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);

    // The stream refuses the buffer, and its status comes back unchanged.
    rig.device.Stream().failRegister = ZT_E_BUFFER_ALIGN;
    EXPECT_EQ(grab.RegisterBuffer(a.data(), a.size(), nullptr), ZT_E_BUFFER_ALIGN);
    grab.Close();
    EXPECT_EQ(grab.RegisterBuffer(a.data(), a.size(), nullptr), ZT_E_BAD_STATE);
}

// ---- registrations ----

void OnEx(uint8_t*, ZT_TS_FRAME_INFO*, void*) {}
void OnEx2(ZT_TS_FRAME_OUT*, void*, bool) {}
void OnException(ZT_TS_STREAM_EXCEPTION_INFO*, void*) {}

TEST(StreamGrabCallbacks, OneKindAtATimeAndNeverWhileGrabbing) {
    KeyCamRig rig;
    CStreamGrab& grab = rig.device.Grab();
    ASSERT_EQ(grab.RegisterImageCallBackEx2(&OnEx2, nullptr, true), ZT_OK);
    EXPECT_EQ(grab.RegisterImageCallBackEx(&OnEx, nullptr), ZT_E_BAD_STATE);
    ZT_TS_FRAME_OUT frame{};
    // Registering null cancels the kind and makes room for another. The cancellation has to use
    // the same kind that was registered.
    ASSERT_EQ(grab.RegisterImageCallBackEx2(nullptr, nullptr, true), ZT_OK);
    ASSERT_EQ(grab.RegisterImageCallBackEx(&OnEx, nullptr), ZT_OK);
    EXPECT_EQ(grab.SetGrabStrategy(2), ZT_E_BAD_STATE);  // strategies need polling
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    // Even a cancellation is refused during a grab, so the callback cannot be taken away while the
    // receive thread may be calling it.
    EXPECT_EQ(grab.RegisterImageCallBackEx(nullptr, nullptr), ZT_E_BAD_STATE);
    EXPECT_EQ(grab.GetImageBuffer(&frame, 10), ZT_E_BAD_STATE);  // the callback owns the frames
    ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
    ASSERT_EQ(grab.RegisterImageCallBackEx(nullptr, nullptr), ZT_OK);

    // Set in the stream directly and not through the engine, so the refusal shows that the
    // registration asks the stream for its current strategy.
    rig.device.Stream().strategy = 1;  // a strategy other than 0 refuses callbacks
    EXPECT_EQ(grab.RegisterImageCallBackEx(&OnEx, nullptr), ZT_E_BAD_STATE);
}

TEST(StreamGrabException, RegistrationStatesAndHandOverAtStart) {
    KeyCamRig rig;
    CStreamGrab& grab = rig.device.Grab();
    QueueStream& stream = rig.device.Stream();
    ASSERT_EQ(grab.RegisterStreamExceptionCallBack(&OnException, nullptr), ZT_OK);
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    // The registration is only kept at first; the stream receives it with the next start, here
    // once.
    EXPECT_EQ(stream.exceptionHandOvers.load(), 1);
    EXPECT_EQ(grab.RegisterStreamExceptionCallBack(nullptr, nullptr), ZT_E_BAD_STATE);
    ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
    ASSERT_EQ(grab.RegisterStreamExceptionCallBack(nullptr, nullptr), ZT_OK);  // cancelled
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    // Still 1 after a second start, because the cancelled registration left nothing to hand over.
    EXPECT_EQ(stream.exceptionHandOvers.load(), 1);  // nothing handed over
    ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
    grab.Close();
    EXPECT_EQ(grab.RegisterStreamExceptionCallBack(&OnException, nullptr), ZT_E_BAD_STATE);

    // Each virtual layer gets a rig of its own, opened and ready. The refusal therefore comes from
    // the layer type and not from a closed channel, which gives ZT_E_BAD_STATE as above.
    for (uint32_t nType : {ZT_TLAYER_VIR_GIGE, ZT_TLAYER_VIR_USB3, ZT_TLAYER_VIR_FG}) {
        KeyCamRig virtualRig(nType);
        EXPECT_EQ(virtualRig.device.Grab().RegisterStreamExceptionCallBack(&OnException, nullptr),
                  ZT_E_NOT_SUPPORTED);
    }
}

}  // namespace
