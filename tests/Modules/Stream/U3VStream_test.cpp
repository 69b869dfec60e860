// The USB3 Vision stream over the real USB3 Vision stand-in, loaded through the core's loader:
// the payload time-out it keeps in step with line-scan exposure and width, the frame record
// it converts, and its refusals without a handle.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Modules/LoadLibrary/U3VLoadLibrary.h"
#include "Modules/Stream/U3VStream.h"

namespace {

using namespace nsTessaro;

// Runs a USB3 Vision stream object against a library handle connected to the first enumerated
// device. The fixture loads the library functions, creates and connects the handle, then lends it
// to the stream; the tests read the payload time-out back from the library rather than from the
// stream. Grab parameters passed at start are kept until stop, and time-out updates during the
// grab draw on them. The last test uses a stream that never receives a handle.
class U3VStreamTest : public ::testing::Test {
  protected:
    // The fatal assertions end the set-up at the first failure, and GoogleTest then skips the test
    // body but still runs TearDown.
    void SetUp() override {
        ASSERT_EQ(LoadU3VAllFunctions(), ZT_OK);
        static ZT_U3V_DEVICE_LIST list;
        std::memset(&list, 0, sizeof(list));
        ASSERT_EQ(ZT_U3V_EnumDevice(&list), ZT_OK);
        ASSERT_GE(list.nDeviceNum, 1u);
        ASSERT_EQ(ZT_U3V_CreateHandle(&m_hHandle, 0, "stream test"), ZT_OK);
        ASSERT_EQ(ZT_U3V_ConnectDevice(m_hHandle, &list.stDevices[0]), ZT_OK);
        ASSERT_EQ(m_stream.SetDevHandle(m_hHandle), ZT_OK);
    }
    void TearDown() override {
        // The stream is closed while its handle still exists; destroying the handle first would
        // leave the stream holding a dead one.
        m_stream.Close();
        // The handle is still null if set-up failed before creating it.
        if (m_hHandle != nullptr)
            ZT_U3V_DestroyHandle(m_hHandle);
    }
    uint32_t PayloadTimeout() {
        uint32_t nMs = 0;
        // A non-fatal check is needed here because ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_EQ(ZT_U3V_GetStreamPayloadTimeout(m_hHandle, &nMs), ZT_OK);
        return nMs;
    }

    void* m_hHandle = nullptr;
    CU3VStream m_stream{"Model(SN)"};
};

// The line-scan figures fit twice the whole milliseconds needed to fill one transfer: 1048576 /
// 4096 = 256 lines, at 100 us each 25.6 ms, cut to 25 and doubled to 50. A line-scan result only
// replaces a smaller time-out, while a non-zero area-scan readout replaces 5000 with 30. A zero
// width or readout leaves the current value alone.
TEST_F(U3VStreamTest, StartKeepsThePayloadTimeoutInStepWithTheCamera) {
    const struct {
        const char* pName;
        uint32_t nScanType;
        uint32_t nReadoutFot;
        uint32_t nWidth;
        float fExposure;
        uint32_t nTransferSize;
        uint32_t nCurrent;
        uint32_t nExpected;
    } cases[] = {
        {"line scan raised", 1, 0, 4096, 100.0f, 1048576, 10, 50},
        {"line scan never lowered", 1, 0, 4096, 100.0f, 1048576, 5000, 5000},
        {"line scan long exposure", 1, 0, 2048, 20000.0f, 4194304, 100, 81920},
        {"line scan without width", 1, 0, 0, 20000.0f, 4194304, 100, 100},
        {"area scan readout", 0, 30, 4096, 100.0f, 1048576, 5000, 30},
        {"area scan without readout", 0, 0, 4096, 100.0f, 1048576, 700, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        // Transfer size and starting time-out are set before each start, since the cases share one
        // handle and would otherwise inherit the previous case's values.
        ASSERT_EQ(ZT_U3V_SetTransferSize(m_hHandle, c.nTransferSize), ZT_OK);
        ASSERT_EQ(ZT_U3V_SetStreamPayloadTimeout(m_hHandle, c.nCurrent), ZT_OK);
        DeviceKeyParams params{};
        params.nDeviceScanType = c.nScanType;
        params.nReadoutFot = c.nReadoutFot;
        params.nWidth = c.nWidth;
        params.fExposureTime = c.fExposure;
        ASSERT_EQ(m_stream.StartAcquisition(&params), ZT_OK);
        EXPECT_EQ(PayloadTimeout(), c.nExpected);
        EXPECT_EQ(m_stream.GetKeptParams().nWidth, c.nWidth);
        EXPECT_EQ(m_stream.StopAcquisition(), ZT_OK);
        // Outside a grab nothing is kept: the area-scan branch, nothing set.
        EXPECT_EQ(m_stream.GetKeptParams().nDeviceScanType, 0u);
        // With no kept parameters, even a large width and exposure must leave the time-out
        // unchanged.
        EXPECT_EQ(m_stream.UpdateStreamPayloadTimeout(8192, 99999.0f), ZT_OK);
        EXPECT_EQ(PayloadTimeout(), c.nExpected);
    }
}

TEST_F(U3VStreamTest, AWidthOrExposureWriteWhileGrabbingRaisesTheTimeout) {
    ASSERT_EQ(ZT_U3V_SetTransferSize(m_hHandle, 4194304), ZT_OK);
    ASSERT_EQ(ZT_U3V_SetStreamPayloadTimeout(m_hHandle, 100), ZT_OK);
    DeviceKeyParams params{};
    params.nDeviceScanType = 1;
    params.nWidth = 2048;
    params.fExposureTime = 10.0f;
    // 4194304 / 2048 = 2048 lines at 10 us take about 20 ms, too short to replace the 100 already
    // set.
    ASSERT_EQ(m_stream.StartAcquisition(&params), ZT_OK);
    EXPECT_EQ(PayloadTimeout(), 100u);
    // The written exposure with the kept width, then the written width with the kept exposure.
    EXPECT_EQ(m_stream.UpdateStreamPayloadTimeout(0, 20000.0f), ZT_OK);
    EXPECT_EQ(PayloadTimeout(), 81920u);
    // The earlier 20000 us write did not replace the kept 10 us: with it, 4096 lines would have
    // given 163840 and raised the time-out.
    EXPECT_EQ(m_stream.UpdateStreamPayloadTimeout(1024, 0.0f), ZT_OK);
    EXPECT_EQ(PayloadTimeout(), 81920u) << "10 us at 1024 is shorter: never lowered";
    EXPECT_EQ(m_stream.StopAcquisition(), ZT_OK);
}

TEST_F(U3VStreamTest, AFailedWaitClearsTheFrameRecord) {
    DeviceKeyParams params{};
    // Starting and stopping first leaves a valid handle with no grab running, so the refusals
    // below come from the state and not from a missing handle.
    ASSERT_EQ(m_stream.StartAcquisition(&params), ZT_OK);
    EXPECT_EQ(m_stream.StopAcquisition(), ZT_OK);
    ZT_TS_FRAME_OUT frame;
    // The non-zero fill makes a zero width afterwards proof that the call cleared the record.
    std::memset(&frame, 0xA5, sizeof(frame));
    EXPECT_EQ(m_stream.GetImageBuffer(&frame, 10), ZT_E_BAD_STATE);
    EXPECT_EQ(frame.stFrameInfo.nWidthEx, 0u) << "a failed wait clears the record";
    // Null pointers get the same bad-state answer, so outside a grab the state decides the result.
    EXPECT_EQ(m_stream.GetImageBuffer(nullptr, 10), ZT_E_BAD_STATE);
    EXPECT_EQ(m_stream.FreeImageBuffer(nullptr), ZT_E_BAD_STATE);
}

TEST(U3VStreamWithoutHandle, RefusesWhereItNeedsTheHandle) {
    // The library is loaded even without a device, because the stop at the end calls into it.
    ASSERT_EQ(LoadU3VAllFunctions(), ZT_OK);
    CU3VStream stream("Model(SN)");
    DeviceKeyParams params{};
    ZT_TS_FRAME_OUT frame{};
    uint32_t nValue = 0;
    uint64_t nPayload = 0;
    const struct {
        const char* pName;
        std::function<uint32_t()> call;
    } cases[] = {
        {"StartAcquisition", [&] { return stream.StartAcquisition(&params); }},
        {"GetImageBuffer", [&] { return stream.GetImageBuffer(&frame, 10); }},
        {"FreeImageBuffer", [&] { return stream.FreeImageBuffer(&frame); }},
        {"ClearImageBuffer", [&] { return stream.ClearImageBuffer(); }},
        {"GetValidImageNum", [&] { return stream.GetValidImageNum(&nValue); }},
        {"SetGrabStrategy", [&] { return stream.SetGrabStrategy(1); }},
        {"GetGrabStrategy", [&] { return stream.GetGrabStrategy(&nValue); }},
        {"SetOutputQueueSize", [&] { return stream.SetOutputQueueSize(2); }},
        {"GetPayloadSize", [&] { return stream.GetPayloadSize(&params, &nPayload, &nValue); }},
        {"UpdateStreamPayloadTimeout", [&] { return stream.UpdateStreamPayloadTimeout(1, 1.0f); }},
    };
    // Non-fatal checks let the remaining calls run after a mismatch, with the name telling which
    // one failed.
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), ZT_E_BAD_STATE) << c.pName;
    }
    // The stop reaches the library, which answers for the missing handle itself.
    EXPECT_NE(stream.StopAcquisition(), ZT_OK);
    EXPECT_EQ(stream.GetTransferInfo(nullptr), ZT_E_NOT_SUPPORTED);
}

}  // namespace
