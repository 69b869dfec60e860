// Fault injection: failing accesses, disconnects, slow answers and short frames.
#include "ArvSimDevice.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace simcam;

namespace {

// Injects faults into a camera and checks which calls they hit, what status comes back and what
// state survives them. The faults are failing address ranges, a disconnect, overridden read
// values, slow answers and cut frames, and they are seen through raw registers, feature names or
// an ArvSim over the same camera. clearFaults lifts failures and overrides, while a disconnect
// lasts until reconnect.
class FaultTest : public ::testing::Test {
  protected:
    Camera cam;
    uint64_t width = 0, height = 0;
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works with address
        // 0.
        ASSERT_TRUE(Camera::registerOf("Width", &width, nullptr));
        ASSERT_TRUE(Camera::registerOf("Height", &height, nullptr));
    }
};

TEST_F(FaultTest, CountedFailureHitsOnlyItsRangeAndKind) {
    // Fails the next two matching reads. The Height read and the Width write below do not match,
    // so they leave the count at two.
    cam.failAccess(width, 4, ZT_E_COMM, 2, AccessKind::Read);
    uint32_t v = 0;
    EXPECT_EQ(cam.readRegister(height, &v), ZT_OK);   // outside the range
    EXPECT_EQ(cam.writeRegister(width, 320), ZT_OK);  // writes are not hit
    EXPECT_EQ(cam.readRegister(width, &v), ZT_E_COMM);
    EXPECT_EQ(cam.readRegister(width, &v), ZT_E_COMM);
    EXPECT_EQ(cam.readRegister(width, &v), ZT_OK);  // the count is used up
    EXPECT_EQ(v, 320u);
}

TEST_F(FaultTest, StatusTravelsThroughTheGenICamEngine) {
    ArvSim arv(cam);
    // Without a count the fault lasts until clearFaults, and without a kind it hits writes as well
    // as reads.
    cam.failAccess(width - 2, 4, ZT_E_ACCESS_DENIED);  // overlaps the register's first bytes
    int64_t v = 0;
    EXPECT_EQ(arv.GetInt("Width", &v), ZT_E_ACCESS_DENIED);
    EXPECT_EQ(arv.SetInt("Width", 320), ZT_E_ACCESS_DENIED);
    EXPECT_EQ(arv.GetInt("Width", &v), ZT_E_ACCESS_DENIED);  // until cleared
    cam.clearFaults();
    EXPECT_EQ(arv.GetInt("Width", &v), ZT_OK);
    // Still the initial width, so the refused SetInt stored nothing.
    EXPECT_EQ(v, 640);
}

TEST_F(FaultTest, DisconnectFailsEverythingUntilReconnect) {
    // Notification is switched on for this event so that emitEvent below has just the disconnect
    // as a reason to fail.
    ASSERT_EQ(cam.setInt("EventSelector", ev::Test), ZT_OK);
    ASSERT_EQ(cam.setInt("EventNotification", 1), ZT_OK);
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    cam.disconnect(ZT_E_NOT_READY);
    uint32_t v = 0;
    Frame f;
    Event e;
    EXPECT_EQ(cam.readRegister(width, &v), ZT_E_NOT_READY);
    EXPECT_EQ(cam.writeRegister(width, 320), ZT_E_NOT_READY);
    EXPECT_EQ(cam.grabFrame(f, 10), ZT_E_NOT_READY);
    EXPECT_EQ(cam.emitEvent(ev::Test), ZT_E_NOT_READY);
    EXPECT_EQ(cam.popEvent(e, 10), ZT_E_NOT_READY);
    cam.reconnect();
    EXPECT_EQ(cam.readRegister(width, &v), ZT_OK);
    EXPECT_EQ(v, 640u);  // the failed write changed nothing
    // Acquisition outlives the disconnect, so the grab below needs no new AcquisitionStart.
    EXPECT_TRUE(cam.isAcquiring());
    EXPECT_EQ(cam.grabFrame(f, 2000), ZT_OK);
}

TEST_F(FaultTest, OverriddenValuesAnswerReadsOnly) {
    ArvSim arv(cam);
    ASSERT_EQ(cam.overrideInt("ReceiveQueueCurrentCharacterCount", 5000), ZT_OK);
    // 0x12340 is 74560, far beyond the sensor, so an override is not held to the feature's range.
    ASSERT_EQ(cam.overrideInt("Width", 0x12340), ZT_OK);
    int64_t v = 0;
    EXPECT_EQ(arv.GetInt("ReceiveQueueCurrentCharacterCount", &v), ZT_OK);
    EXPECT_EQ(v, 5000);
    // Stored beneath the override: reads keep giving 0x12340 until clearFaults uncovers the 320.
    EXPECT_EQ(cam.setInt("Width", 320), ZT_OK);  // the device still takes writes
    EXPECT_EQ(cam.getInt("Width", &v), ZT_OK);
    EXPECT_EQ(v, 0x12340);
    EXPECT_EQ(cam.overrideInt("ExposureTime", 1), ZT_E_INVALID_PARAM);  // not integer-valued
    EXPECT_EQ(cam.overrideRegister("NoSuchFeature", {1}), ZT_E_INVALID_PARAM);
    cam.clearFaults();
    EXPECT_EQ(cam.getInt("Width", &v), ZT_OK);
    EXPECT_EQ(v, 320);
    EXPECT_EQ(cam.getInt("ReceiveQueueCurrentCharacterCount", &v), ZT_OK);
    EXPECT_EQ(v, 0);
}

TEST_F(FaultTest, RangeAtTheTopOfTheAddressSpace) {
    // Start plus length would wrap to UINT64_MAX - 5. With a saturated end the range covers just
    // the last few addresses and leaves Width alone.
    cam.failAccess(UINT64_MAX - 4, UINT64_MAX, ZT_E_COMM);  // end saturates
    uint32_t v = 0;
    EXPECT_EQ(cam.readRegister(width, &v), ZT_OK);
}

TEST_F(FaultTest, SlowAnswers) {
    cam.setAccessDelay(60);
    uint32_t v = 0;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(cam.readRegister(width, &v), ZT_OK);
    // There is no upper bound, since a busy machine can stretch the wait.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(60));
    cam.clearFaults();
}

TEST_F(FaultTest, ShortFramesThenWholeOnes) {
    ASSERT_EQ(cam.setInt("Width", 32), ZT_OK);
    ASSERT_EQ(cam.setInt("Height", 4), ZT_OK);
    ASSERT_EQ(cam.setInt("ChunkModeActive", 1), ZT_OK);
    int64_t payload = 0;
    ASSERT_EQ(cam.getInt("PayloadSize", &payload), ZT_OK);
    // Set before the start, or whole frames could come ahead of the two short ones.
    cam.truncateFrames(2, 150);  // the image (128) and its trailer (8) survive, chunks go
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    for (int i = 0; i < 2; ++i) {
        Frame f;
        ASSERT_EQ(cam.grabFrame(f, 2000), ZT_OK);
        EXPECT_TRUE(f.truncated);
        EXPECT_EQ(f.data.size(), 150u);
        // Keeps the announced size, so a receiver can tell how much is missing.
        EXPECT_EQ(f.payloadSize, payload);
        EXPECT_TRUE(f.chunks.empty());
    }
    Frame f;
    ASSERT_EQ(cam.grabFrame(f, 2000), ZT_OK);
    EXPECT_FALSE(f.truncated);
    // In full that is 128 + 8 for the image and 24 + 11 x 12 for the chunks, 292 bytes.
    EXPECT_EQ(f.data.size(), static_cast<size_t>(payload));
    EXPECT_EQ(f.chunks.size(), 12u);
}

}  // namespace
