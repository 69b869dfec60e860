// End to end through the exported functions against a camera of the test's own: short frames
// under each partial image output mode, and a camera with two stream channels.
#include "GrabEndToEnd.h"
#include "OwnGigECamera.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

using namespace e2e_test;

namespace {

// Registered while statics are initialised, ahead of RUN_ALL_TESTS. googletest owns and deletes
// the object, so nothing may delete it through this pointer, which exists only to make the call
// happen.
[[maybe_unused]] ::testing::Environment* const g_pDirs =
    ::testing::AddGlobalTestEnvironment(new ProcessDirs);

// Holds the test's own camera and the one handle opened on it. A test calls Open with the number
// of channels, then drives the library through h and the camera through m_pCam; TearDown undoes
// both.
class OwnCameraTest : public ::testing::Test {
  protected:
    std::unique_ptr<OwnGigECamera> m_pCam;
    void* h = nullptr;

    // A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well. The camera is created first, since Find can only see one that already answers.
    void Open(uint32_t nChannels) {
        m_pCam = std::make_unique<OwnGigECamera>(nChannels);
        ASSERT_TRUE(m_pCam->Ok()) << "the camera could not take 127.0.0.1:3956";
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
        ZT_TS_DEVICE_INFO info{};
        ASSERT_TRUE(Find(&info));
        ASSERT_EQ(ZT_TS_CreateHandle(&h, &info), ZT_OK);
        ASSERT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
    }
    void TearDown() override {
        // Also runs when Open gave up half way, with h perhaps still null. The handle is closed
        // before the camera goes, so that the camera can still answer the closing.
        CloseAndFinalize(h, HasFailure());
        m_pCam.reset();
    }
    static bool Find(ZT_TS_DEVICE_INFO* pOut) { return FindGigECamera(kOwnSerial, pOut); }
};

// One frame, lent or copied, as the caller sees it.
struct Got {
    uint32_t nStatus = ZT_E_NO_DATA;
    uint32_t nHeight = 0;
    uint64_t nLen = 0;
    std::vector<uint8_t> data;
};

// Gets one frame by either route and brings it into one form, so that the tests can compare both
// alike. Without a frame only nStatus is set and the rest stays empty.
Got Take(void* hHandle, bool bLend) {
    Got got;
    if (bLend) {
        ZT_TS_FRAME_OUT out{};
        got.nStatus = ZT_TS_GetImageBuffer(hHandle, &out, kFrameWaitMs);
        if (got.nStatus == ZT_OK) {
            got.nHeight = out.stFrameInfo.nHeightEx;
            got.nLen = out.stFrameInfo.nFrameLenEx;
            // Copied before the buffer is given back, since a lent buffer must not be read after
            // ZT_TS_FreeImageBuffer.
            got.data.assign(out.pBufAddr, out.pBufAddr + got.nLen);
            EXPECT_EQ(ZT_TS_FreeImageBuffer(hHandle, &out), ZT_OK);
        }
    } else {
        std::vector<uint8_t> buf(size_t(kOwnWidth) * kOwnHeight);
        ZT_TS_FRAME_INFO info{};
        got.nStatus = ZT_TS_GetOneFrameTimeout(hHandle, buf.data(), uint32_t(buf.size()), &info,
                                               kFrameWaitMs);
        if (got.nStatus == ZT_OK) {
            got.nHeight = info.nHeightEx;
            got.nLen = info.nFrameLenEx;
            // Cut to the length told, so that a short frame compares equal to its 20 rows; the
            // minimum keeps a length beyond the buffer from adding zeros that never arrived.
            buf.resize(std::min<size_t>(buf.size(), got.nLen));
            got.data = buf;
        }
    }
    return got;
}

class GrabPartialFrames : public OwnCameraTest {};
class GrabTwoChannels : public OwnCameraTest {};

}  // namespace

// A frame of 20 rows where Height is 48, followed by a whole one; the short frame says so in
// its leader, or announces 48 rows and tells 20 in its trailer only. Unchanged: as it came.
// Discard: never seen, a 0x4007 record instead, the whole frame next. Fill: 48 rows, the
// missing ones zero.
TEST_F(GrabPartialFrames, ShortFrameInEachPartialImageOutputMode) {
    ASSERT_NO_FATAL_FAILURE(Open(1));
    ExceptionSink sink;
    ASSERT_EQ(ZT_TS_RegisterStreamExceptionCallBack(h, &ExceptionSink::Callback, &sink), ZT_OK);
    constexpr uint32_t kShortRows = 20;
    struct Case {
        const char* pMode;
        uint32_t nMode;
        bool bLend;
        bool bTrailerOnly;
    };
    const Case cases[] = {
        {"Unchanged", kPartialUnchanged, true, false},
        {"Unchanged", kPartialUnchanged, false, false},
        {"Discard", kPartialDiscard, true, false},
        {"Discard", kPartialDiscard, false, false},
        {"Fill", kPartialFill, true, false},
        {"Fill", kPartialFill, false, false},
        {"Unchanged", kPartialUnchanged, true, true},
        {"Discard", kPartialDiscard, false, true},
        {"Fill", kPartialFill, true, true},
        {"Fill", kPartialFill, false, true},
    };
    // Runs on over all cases: each takes two blocks, so the ten cases use 1 to 20.
    uint64_t nBlock = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pMode) + (c.bLend ? " lent" : " copied") +
                     (c.bTrailerOnly ? ", short by its trailer" : ""));
        ASSERT_EQ(ZT_TS_SetEnumValueByString(h, "PartialImageOutputMode", c.pMode), ZT_OK);
        // Read from the camera itself: the mode must have reached its register, not only the
        // library.
        ASSERT_EQ(m_pCam->Dev().Word(kRegPartialMode), c.nMode);
        // The sink keeps the records of earlier cases, so each case counts from here.
        const size_t nRecordsBefore = sink.Count();
        ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
        // The seeds tell the frames apart. In the first case they are 16 and 21, in the second,
        // starting at block 3, 48 and 53; from block 17 on the eight bits wrap and 16 returns,
        // long after the frame that had it.
        const uint8_t nShortSeed = uint8_t(nBlock * 16);
        const uint8_t nWholeSeed = uint8_t(nBlock * 16 + 5);
        m_pCam->SendFrame(0, nBlock++, kShortRows, nShortSeed, c.bTrailerOnly);
        m_pCam->SendFrame(0, nBlock++, kOwnHeight, nWholeSeed);
        const std::vector<uint8_t> shortData = OwnGigECamera::Pattern(kShortRows, nShortSeed);
        const std::vector<uint8_t> wholeData = OwnGigECamera::Pattern(kOwnHeight, nWholeSeed);

        Got first = Take(h, c.bLend);
        ASSERT_EQ(first.nStatus, ZT_OK);
        if (c.nMode == kPartialUnchanged) {
            EXPECT_EQ(first.nHeight, kShortRows);
            EXPECT_EQ(first.nLen, shortData.size());
            EXPECT_EQ(first.data, shortData);
        } else if (c.nMode == kPartialFill) {
            EXPECT_EQ(first.nHeight, kOwnHeight);
            ASSERT_EQ(first.nLen, wholeData.size());
            std::vector<uint8_t> filled = shortData;
            filled.resize(wholeData.size(), 0);
            EXPECT_EQ(first.data, filled);
        } else {
            EXPECT_EQ(first.nHeight, kOwnHeight) << "the short frame was delivered";
            EXPECT_EQ(first.data, wholeData);
            // The record arrives through the callback, apart from the frame, so it is waited for;
            // then the sink's lock guards the look at it.
            ASSERT_TRUE(sink.WaitFor(nRecordsBefore + 1, std::chrono::seconds(10)));
            std::lock_guard<std::mutex> lock(sink.lock);
            EXPECT_EQ(sink.records.back().nExceptionType,
                      ZT_STREAM_EXCEPTION_PARTIAL_IMAGE_DISCARDED);
            EXPECT_STREQ(sink.records.back().chSerialNumber, kOwnSerial);
            EXPECT_EQ(sink.records.back().nStreamIndex, 0u);
        }
        // In Discard mode the whole frame was the first one taken, and a second Take would wait
        // for nothing.
        if (c.nMode != kPartialDiscard) {
            Got second = Take(h, c.bLend);
            ASSERT_EQ(second.nStatus, ZT_OK);
            EXPECT_EQ(second.nHeight, kOwnHeight);
            EXPECT_EQ(second.data, wholeData);
            EXPECT_EQ(sink.Count(), nRecordsBefore) << "no record without a discard";
        }
        ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    }
}

// Two channels: each has a stream handle of its own, both start together, and each handle's
// frames are its channel's. A short frame discarded on the second channel is reported as
// that channel's.
TEST_F(GrabTwoChannels, EachStreamHandleLendsItsOwnChannelsFrames) {
    ASSERT_NO_FATAL_FAILURE(Open(2));
    ASSERT_EQ(ZT_TS_SetEnumValueByString(h, "PartialImageOutputMode", "Discard"), ZT_OK);
    uint32_t nChannels = 0;
    ASSERT_EQ(ZT_TS_GetStreamChannelNum(h, &nChannels), ZT_OK);
    ASSERT_EQ(nChannels, 2u);
    void* hStream[2] = {nullptr, nullptr};
    ASSERT_EQ(ZT_TS_GetStreamHandle(h, 0, &hStream[0]), ZT_OK);
    ASSERT_EQ(ZT_TS_GetStreamHandle(h, 1, &hStream[1]), ZT_OK);
    EXPECT_NE(hStream[0], hStream[1]);
    void* hNone = nullptr;
    // Channels are numbered from 0, so with two of them index 2 is the first refused.
    EXPECT_EQ(ZT_TS_GetStreamHandle(h, 2, &hNone), ZT_E_INVALID_PARAM);
    // The device handle speaks for channel 0; the second channel's records come through its
    // own stream handle.
    ExceptionSink sink0, sink;
    ASSERT_EQ(ZT_TS_RegisterStreamExceptionCallBack(h, &ExceptionSink::Callback, &sink0), ZT_OK);
    ASSERT_EQ(ZT_TS_RegisterStreamExceptionCallBack(hStream[1], &ExceptionSink::Callback, &sink),
              ZT_OK);
    uint32_t nFailed = 0xFFFFFFFF;
    // The mask has one bit for each channel: 0x3 starts channels 0 and 1.
    ASSERT_EQ(ZT_TS_StartMultiGrabbing(h, 0x3, &nFailed), ZT_OK);
    // Channel 1's parameters were read with the selector on it, and the selector put back.
    const std::vector<uint32_t> selected = m_pCam->Dev().Writes(kRegChannelSelector);
    EXPECT_NE(std::find(selected.begin(), selected.end(), 1u), selected.end());
    EXPECT_EQ(m_pCam->Dev().Word(kRegChannelSelector), 0u);
    gevproto::Endpoint to[2];
    ASSERT_TRUE(m_pCam->Destination(0, &to[0]));
    ASSERT_TRUE(m_pCam->Destination(1, &to[1]));
    EXPECT_NE(to[0].port, to[1].port) << "both channels stream to one port";
    m_pCam->SendFrame(1, 1, 20, 0x55);  // short: never delivered
    // The short frame used up block 1 on channel 1, so its whole frames are blocks 2 and 3 while
    // channel 0's are 1 and 2. Seeds 0x11 and 0x12 against 0x81 and 0x82 make a frame on the wrong
    // channel show in its data.
    for (uint64_t nBlock = 1; nBlock <= 2; ++nBlock) {
        m_pCam->SendFrame(0, nBlock, kOwnHeight, uint8_t(0x10 + nBlock));
        m_pCam->SendFrame(1, nBlock + 1, kOwnHeight, uint8_t(0x80 + nBlock));
    }
    for (uint32_t c = 0; c < 2; ++c) {
        for (uint64_t nBlock = 1; nBlock <= 2; ++nBlock) {
            SCOPED_TRACE("channel " + std::to_string(c) + " frame " + std::to_string(nBlock));
            // The first frame of each channel is lent, the second copied, so both routes are tried
            // on a stream handle.
            Got got = Take(hStream[c], nBlock == 1);
            ASSERT_EQ(got.nStatus, ZT_OK);
            EXPECT_EQ(got.nHeight, kOwnHeight);
            EXPECT_EQ(got.data,
                      OwnGigECamera::Pattern(kOwnHeight, uint8_t((c == 0 ? 0x10 : 0x80) + nBlock)));
        }
    }
    ASSERT_TRUE(sink.WaitFor(1, std::chrono::seconds(10)));
    EXPECT_EQ(ZT_TS_StopMultiGrabbing(h), ZT_OK);
    // Locked only after the stop, so that a callback in need of this lock cannot hold up the
    // stopping.
    std::lock_guard<std::mutex> lock(sink.lock);
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].nExceptionType, ZT_STREAM_EXCEPTION_PARTIAL_IMAGE_DISCARDED);
    EXPECT_EQ(sink.records[0].nStreamIndex, 1u);
    EXPECT_EQ(sink0.Count(), 0u) << "channel 1's record reached channel 0's callback";
}
