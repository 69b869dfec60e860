/*
 * Checks the order in which the stream channels of one device start and stop, and what is undone
 * when a step fails. A fake device writes its calls into a journal, "s0.start" for a stream and
 * "camera" for a camera-side start or stop, and failAt makes a named step return a chosen status.
 * The list functions come first, then the calls for one channel, the device operations and a
 * stream channel by itself. Each journal is declared before the device that receives it, so it is
 * destroyed after that device.
 */
#include "Modules/Device/MultiGrab.h"

#include <gtest/gtest.h>

#include "Modules/Device/FakeDevices.h"
#include "Modules/Device/GigEDevice.h"
#include "Modules/Device/U3VDevice.h"

using namespace nsTessaro;
using namespace tessaro_test;
using Steps = std::vector<std::string>;

namespace {

constexpr uint32_t kCommFailure = ZT_E_COMM;

TEST(MultiGrab, StartsInOrderWithOneAcquisitionStartAfterTheLastStream) {
    Journal journal;
    CFakeStreamDevice device(journal, ZT_TLAYER_FG_CXP, 3);
    std::vector<CStreamGrab*> list = device.m_vecGrab;
    // 99 is not a channel index here, so finding it unchanged later shows that a successful start
    // leaves the output alone.
    uint32_t failed = 99;
    ASSERT_EQ(StartGrabList(list, &failed), ZT_OK);
    EXPECT_EQ(journal.Steps(), (Steps{"s0.start", "s1.start", "s2.start", "camera"}));
    EXPECT_EQ(failed, 99u);
    EXPECT_EQ(list.size(), 3u);

    journal.Clear();
    ASSERT_EQ(StopGrabList(list), ZT_OK);
    // The last channel carries the camera command in both directions: the start comes after its
    // stream is up, the stop before its stream goes down.
    EXPECT_EQ(journal.Steps(), (Steps{"s0.stop", "s1.stop", "camera", "s2.stop"}));
    EXPECT_TRUE(list.empty());
    // The first stop emptied the list, so a second one has nothing to stop and is refused.
    EXPECT_EQ(StopGrabList(list), ZT_E_BAD_STATE);
}

TEST(MultiGrab, FailedStreamStartRollsBackTheEarlierChannelsWithoutAcquisitionStop) {
    Journal journal;
    CFakeStreamDevice device(journal, ZT_TLAYER_FG_CXP, 3);
    journal.failAt["s1.start"] = kCommFailure;
    std::vector<CStreamGrab*> list = device.m_vecGrab;
    uint32_t failed = 99;
    EXPECT_EQ(StartGrabList(list, &failed), kCommFailure);
    EXPECT_EQ(failed, 1u);
    // Channel 1 fails, so channel 2 is never tried and only channel 0 is stopped. The camera was
    // not started yet, hence no "camera" step in the rollback.
    EXPECT_EQ(journal.Steps(), (Steps{"s0.start", "s1.start", "s0.stop"}));
    EXPECT_TRUE(list.empty());
    for (CStreamGrab* pGrab : device.m_vecGrab) {
        EXPECT_FALSE(pGrab->IsGrabbing());
    }
}

TEST(MultiGrab, FailedAcquisitionStartOnTheLastChannelStopsEveryStream) {
    Journal journal;
    // With a type such as ZT_TLAYER_FG_CXP the camera failure would be hidden and no rollback
    // would happen.
    CFakeStreamDevice device(journal, ZT_TLAYER_GIGE, 2);  // AcquisitionStart failure counts
    journal.failAt["camera"] = ZT_E_BAD_STATE;
    std::vector<CStreamGrab*> list = device.m_vecGrab;
    EXPECT_EQ(StartGrabList(list, nullptr), ZT_E_BAD_STATE);
    // The rollback runs backwards from the last channel, and "camera" appears once, for the failed
    // start only.
    EXPECT_EQ(journal.Steps(), (Steps{"s0.start", "s1.start", "camera", "s1.stop", "s0.stop"}));
    for (CStreamGrab* pGrab : device.m_vecGrab) {
        EXPECT_FALSE(pGrab->IsGrabbing());
    }
    std::vector<CStreamGrab*> empty;
    // An empty list is a wrong argument for a start, while for a stop it is a wrong state.
    EXPECT_EQ(StartGrabList(empty, nullptr), ZT_E_INVALID_PARAM);
}

TEST(MultiGrab, SingleChannelDevicesNeedBitZero) {
    Journal journal;
    CFakeStreamDevice device(journal, ZT_TLAYER_FG_CXP, 1);
    uint32_t failed = 99;
    // The mask 0 selects no channel and 2 has only bit 1 set, so both are refused before any
    // stream is touched. 1 is accepted.
    EXPECT_EQ(StartSingleChannel(device.GetStreamGrab(), 0, &failed), ZT_E_INVALID_PARAM);
    EXPECT_EQ(StartSingleChannel(device.GetStreamGrab(), 2, &failed), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(journal.Steps().empty());
    ASSERT_EQ(StartSingleChannel(device.GetStreamGrab(), 1, &failed), ZT_OK);
    EXPECT_EQ(journal.Steps(), (Steps{"s0.start", "camera"}));
    EXPECT_EQ(StopSingleChannel(device.GetStreamGrab()), ZT_OK);

    journal.failAt["s0.start"] = kCommFailure;
    EXPECT_EQ(StartSingleChannel(device.GetStreamGrab(), 1, &failed), kCommFailure);
    // The output is the index of the failed channel, 0, and not its mask, 1.
    EXPECT_EQ(failed, 0u);
}

TEST(MultiGrab, DeviceOperationsRefuseBadMasksAndStopsWithoutStart) {
    CGigEDevice gige;
    uint32_t failed = 99;
    EXPECT_EQ(gige.StartMultiGrabbing(0, &failed), ZT_E_INVALID_PARAM);
    EXPECT_EQ(gige.StopMultiGrabbing(), ZT_E_BAD_STATE);
    // Channel 0 is not open: its start fails and nothing stays listed.
    EXPECT_EQ(gige.StartMultiGrabbing(1, &failed), ZT_E_BAD_STATE);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(gige.StopMultiGrabbing(), ZT_E_BAD_STATE);

    CU3VDevice u3v;
    // Mask 2 leaves bit 0 clear, which this device refuses like the single-channel case above.
    EXPECT_EQ(u3v.StartMultiGrabbing(2, &failed), ZT_E_INVALID_PARAM);
}

// The camera-side start hides a failure only for the frame-grabber layer types.
TEST(StreamDeviceAcquisition, FailureIsHiddenOnlyForFrameGrabberTypes) {
    const struct {
        uint32_t nType;
        uint32_t nExpected;
    } cases[] = {
        {ZT_TLAYER_GIGE, ZT_E_BAD_STATE},
        {ZT_TLAYER_USB3, ZT_E_BAD_STATE},
        {ZT_TLAYER_FG_GIGE, ZT_E_BAD_STATE},
        {ZT_TLAYER_FG_XOF, ZT_E_BAD_STATE},
        {ZT_TLAYER_VIR_GIGE, ZT_E_BAD_STATE},
        {ZT_TLAYER_FG_CAML, ZT_OK},
        {ZT_TLAYER_FG_CXP, ZT_OK},
        {ZT_TLAYER_VIR_FG, ZT_OK},
    };
    for (const auto& c : cases) {
        Journal journal;
        // The device has no stream channels, so only the camera-side calls are exercised.
        CFakeStreamDevice device(journal, c.nType, 0);
        journal.failAt["camera"] = ZT_E_BAD_STATE;
        EXPECT_EQ(device.StartAcquisition(), c.nExpected) << std::hex << c.nType;
        // Stopping reports ZT_OK for each of these types, even after a start that failed.
        EXPECT_EQ(device.StopAcquisition(), ZT_OK);
    }
}

TEST(StreamGrabFrame, StartAndStopRefusals) {
    Journal journal;
    CFakeStreamDevice device(journal, ZT_TLAYER_FG_CXP, 1);
    CStreamGrab* pGrab = device.GetStreamGrab();
    EXPECT_EQ(pGrab->StopGrabbing(true), ZT_E_BAD_STATE);
    ASSERT_EQ(pGrab->StartGrabbing(true), ZT_OK);
    EXPECT_EQ(pGrab->StartGrabbing(true), ZT_E_BAD_STATE);
    EXPECT_EQ(pGrab->StopGrabbing(true), ZT_OK);

    // Monitor access with multicast reception: the camera is not told to start.
    journal.Clear();
    pGrab->SetAccessMode(7);
    pGrab->SetTransmissionType(1);
    ASSERT_EQ(pGrab->StartGrabbing(true), ZT_OK);
    EXPECT_EQ(journal.Steps(), (Steps{"s0.start"}));
    EXPECT_EQ(pGrab->StopGrabbing(false), ZT_OK);

    // A closed channel stops its grabbing first.
    ASSERT_EQ(pGrab->StartGrabbing(false), ZT_OK);
    journal.Clear();
    pGrab->Close();
    EXPECT_FALSE(pGrab->IsGrabbing());
    // The journal was cleared after the start, so these are the steps of Close alone: the camera
    // first, then the stream, and the channel last.
    EXPECT_EQ(journal.Steps(), (Steps{"camera", "s0.stop", "s0.close"}));
    EXPECT_EQ(pGrab->StartGrabbing(true), ZT_E_BAD_STATE);
}

}  // namespace
