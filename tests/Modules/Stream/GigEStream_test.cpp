// The GigE Vision stream without a camera: the real transport library, loaded through the
// core's loader, answers for a stream without a handle; the checks of the stream itself.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/Stream/ExceptionDispatch.h"
#include "Modules/Stream/GigEStream.h"
#include "kit/LogCapture.h"

namespace {

using namespace nsTessaro;

// Loads the library but gives the stream no handle, so each answer comes either from the stream's
// own check or from the library being passed null.
class GigEStreamWithoutHandle : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(LoadGigEAllFunctions(), ZT_OK); }
    // Channel 3 appears again in the expected log line of the registration test.
    CGigEStream m_stream{"Model(SN-X)", 3};
};

TEST_F(GigEStreamWithoutHandle, TheStreamRefusesWhereItChecksAndTheLibraryAnswersElsewhere) {
    DeviceKeyParams stKey{};
    stKey.nPayloadSize = 640 * 480;
    uint64_t nPayload = 0;
    uint32_t nAlign = 0;
    uint32_t nValue = 0;
    uint8_t buffer[16];
    ZT_TS_FRAME_OUT stFrame{};
    // The rows run in order on one stream, with Close last. The two error codes show who refused:
    // ZT_E_BAD_STATE is the stream's own check, ZT_E_HANDLE the library's.
    const struct {
        const char* pName;
        // Wraps lambdas of different types so that they fit one table. They capture by reference,
        // so they use the locals above as they are at the time of the call.
        std::function<uint32_t()> call;
        uint32_t nExpected;
    } cases[] = {
        {"StartAcquisition", [&] { return m_stream.StartAcquisition(&stKey); }, ZT_E_BAD_STATE},
        {"GetPayloadSize", [&] { return m_stream.GetPayloadSize(&stKey, &nPayload, &nAlign); },
         ZT_E_BAD_STATE},
        {"RegisterBuffer", [&] { return m_stream.RegisterBuffer(buffer, sizeof(buffer), 1); },
         ZT_E_BAD_STATE},
        {"UnRegisterBuffer", [&] { return m_stream.UnRegisterBuffer(buffer); }, ZT_E_BAD_STATE},
        // The library's own answer for a null handle.
        {"StopAcquisition", [&] { return m_stream.StopAcquisition(); }, ZT_E_HANDLE},
        {"GetImageBuffer", [&] { return m_stream.GetImageBuffer(&stFrame, 10); }, ZT_E_HANDLE},
        {"FreeImageBuffer", [&] { return m_stream.FreeImageBuffer(&stFrame); }, ZT_E_HANDLE},
        {"ClearImageBuffer", [&] { return m_stream.ClearImageBuffer(); }, ZT_E_HANDLE},
        {"GetValidImageNum", [&] { return m_stream.GetValidImageNum(&nValue); }, ZT_E_HANDLE},
        {"SetImageNodeNum", [&] { return m_stream.SetImageNodeNum(4, true); }, ZT_E_HANDLE},
        {"SetGrabStrategy", [&] { return m_stream.SetGrabStrategy(1); }, ZT_E_HANDLE},
        {"GetGrabStrategy", [&] { return m_stream.GetGrabStrategy(&nValue); }, ZT_E_HANDLE},
        {"SetOutputQueueSize", [&] { return m_stream.SetOutputQueueSize(2); }, ZT_E_HANDLE},
        {"SetFastQuit", [&] { return m_stream.SetFastQuit(1); }, ZT_E_HANDLE},
        // Not offered by this transport; no state of the stream's own.
        {"GetTransferInfo", [&] { return m_stream.GetTransferInfo(nullptr); }, ZT_E_NOT_SUPPORTED},
        {"UpdateStreamPayloadTimeout",
         [&] { return m_stream.UpdateStreamPayloadTimeout(640, 0.0f); }, ZT_E_NOT_SUPPORTED},
        {"SetAcquisitionState", [&] { return m_stream.SetAcquisitionState(1); }, ZT_OK},
        {"Close", [&] { return m_stream.Close(); }, ZT_OK},
    };
    tessaro_test::LogCapture log;
    for (const auto& c : cases) {
        // Set again before each call because several rows share nValue, and an earlier one could
        // otherwise have changed it.
        nValue = 77;
        EXPECT_EQ(c.call(), c.nExpected) << c.pName;
        if (std::string(c.pName) == "GetGrabStrategy") {
            EXPECT_EQ(nValue, 77u) << "left untouched when the library fails";
        }
    }
    // StartAcquisition was among the calls, so this shows that the handle check comes before the
    // key parameters are logged.
    EXPECT_FALSE(log.Contains("[GEV]")) << "no start lines without a handle";
}

TEST_F(GigEStreamWithoutHandle, AFailedGetStillClearsTheCopiedFields) {
    ZT_TS_FRAME_OUT stFrame;
    // A pattern instead of zeros, so that cleared fields can be told from untouched ones, which
    // still read 0x5A5A5A5A.
    std::memset(&stFrame, 0x5A, sizeof(stFrame));
    ASSERT_EQ(m_stream.GetImageBuffer(&stFrame, 10), ZT_E_HANDLE);
    EXPECT_EQ(stFrame.stFrameInfo.nWidth, 0u);
    EXPECT_EQ(stFrame.stFrameInfo.nWidthEx, 0u);
    EXPECT_EQ(stFrame.stFrameInfo.nFrameNum, 0u);
    EXPECT_EQ(stFrame.stFrameInfo.nHostTimeStamp, 0);
    EXPECT_EQ(stFrame.stFrameInfo.pChunkList, nullptr);
    EXPECT_EQ(stFrame.stFrameInfo.nUserValue, 0u);
    EXPECT_EQ(stFrame.stFrameInfo.nSubImageCount, 0x5A5A5A5Au) << "not a field of this stream";
}

TEST_F(GigEStreamWithoutHandle, MissingOutputsAreRefusedBeforeTheLibrary) {
    // Any address that is not null gets past the check for a missing handle, so the refusals below
    // are due to the missing pointers.
    int nFakeHandle = 0;
    ASSERT_EQ(m_stream.SetDevHandle(&nFakeHandle), ZT_OK);
    EXPECT_EQ(m_stream.GetImageBuffer(nullptr, 10), ZT_E_INVALID_PARAM);
    EXPECT_EQ(m_stream.FreeImageBuffer(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(m_stream.GetGrabStrategy(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(m_stream.StartAcquisition(nullptr), ZT_E_INVALID_PARAM);
    uint64_t nPayload = 0;
    uint32_t nAlign = 0;
    EXPECT_EQ(m_stream.GetPayloadSize(nullptr, &nPayload, &nAlign), ZT_E_INVALID_PARAM);
    // A handle the library does not know: its own answer, passed through.
    DeviceKeyParams stKey{};
    stKey.nPayloadSize = 64;
    EXPECT_EQ(m_stream.StartAcquisition(&stKey), ZT_E_HANDLE);
    // The device reported no chunks, so 0 + 100 = 100. A value here proves that the record was
    // stored although the start itself failed.
    EXPECT_EQ(m_stream.GetStreamParam().nChunkCount, 100u) << "kept even when the library refuses";
}

TEST_F(GigEStreamWithoutHandle, AFailedExceptionRegistrationIsLoggedAndKeepsNothing) {
    auto pDispatch = CExceptionDispatch::Create("tag", "SN-X");
    tessaro_test::LogCapture log;
    EXPECT_EQ(m_stream.RegisterStreamExceptionCallBack(pDispatch, "SN-X"), ZT_E_HANDLE);
    // The code in the expected text is ZT_E_HANDLE in hexadecimal, the same value the call has
    // just returned.
    EXPECT_TRUE(
        log.Contains("ZT_GEV_RegisterStreamExceptionCallBack, nStreamIndex[3] nRet[0x80000000]"));
    // A count of 1 leaves the local pointer as the single owner.
    EXPECT_EQ(pDispatch.use_count(), 1) << "the stream did not keep the dispatcher";
}

// A plain TEST and not one on the fixture, whose SetUp would load the library first.
TEST(GigEStreamUnloaded, PerChannelEntriesAnswerNotLoadedWithoutTheLibrary) {
    UnloadGigEAllFunctions();
    // Not null, so that the missing library decides the answer and not a missing handle.
    int nFakeHandle = 0;
    for (uint32_t nChannel : {0u, 1u}) {
        CGigEStream stream("Model(SN-Y)", nChannel);
        stream.SetDevHandle(&nFakeHandle);
        uint32_t nValue = 0;
        EXPECT_EQ(stream.StopAcquisition(), ZT_E_NOT_LOADED);
        EXPECT_EQ(stream.GetValidImageNum(&nValue), ZT_E_NOT_LOADED);
        EXPECT_EQ(stream.SetGrabStrategy(0), ZT_E_NOT_LOADED);
        // Even without a dispatcher the answer is that the library is not loaded.
        EXPECT_EQ(stream.RegisterStreamExceptionCallBack(nullptr, "SN-Y"), ZT_E_NOT_LOADED);
    }
    // Puts the process-wide entries back for whatever runs after this test.
    EXPECT_EQ(LoadGigEAllFunctions(), ZT_OK);
}

}  // namespace
