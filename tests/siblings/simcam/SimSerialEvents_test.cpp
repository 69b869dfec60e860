// The serial tunnel's queues and the camera's events.
#include <SimCam.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace simcam;

namespace {

// The tests push bytes through the camera's serial queues and events through its event queue, and
// check what comes out, in which order, and what is refused. Transmit data goes in as framed
// writes to one register address and is taken out with serialTakeTransmitted; received data goes
// in with serialInject and is read from a second address. SetUp must first look up both addresses
// and enable the port. Events are switched on one by one through a selector and then popped,
// oldest first.
class SerialTest : public ::testing::Test {
  protected:
    Camera cam;
    uint64_t txAddr = 0, rxAddr = 0;

    void SetUp() override {
        int64_t v = 0;
        ASSERT_EQ(cam.getInt("SerialTransmitBuff_RegAddr", &v), ZT_OK);
        txAddr = static_cast<uint64_t>(v);
        ASSERT_EQ(cam.getInt("SerialReceiveBuff_RegAddr", &v), ZT_OK);
        rxAddr = static_cast<uint64_t>(v);
        ASSERT_EQ(cam.setInt("SerialPortEnable", 1), ZT_OK);
    }
    // Starts at -1 so that a failed read cannot pass for an empty queue.
    int64_t Count(const char* feature) {
        int64_t v = -1;
        EXPECT_EQ(cam.getInt(feature, &v), ZT_OK);
        return v;
    }
    // The host's transmit frame: big-endian count, data, zero padding to 4.
    static std::vector<uint8_t> Frame(const std::vector<uint8_t>& data) {
        // The length is rounded up to a multiple of 4 behind the 4-byte count: 5 bytes of data
        // give 4 + 8 = 12. The vector starts zeroed, so the padding needs no separate step.
        std::vector<uint8_t> f(4 + (data.size() + 3) / 4 * 4, 0);
        uint32_t n = static_cast<uint32_t>(data.size());
        f[0] = uint8_t(n >> 24), f[1] = uint8_t(n >> 16), f[2] = uint8_t(n >> 8), f[3] = uint8_t(n);
        std::memcpy(f.data() + 4, data.data(), data.size());
        return f;
    }
};

TEST_F(SerialTest, TransmitFramesReachTheFarEnd) {
    EXPECT_EQ(Count("TransmitQueueMaxCharacterCount"), kSerialQueueCapacity);
    std::vector<uint8_t> frame = Frame({1, 2, 3, 4, 5});
    ASSERT_EQ(frame.size(), 12u);
    ASSERT_EQ(cam.writeMemory(txAddr, frame.data(), frame.size()), ZT_OK);
    // The queue counts the 5 characters, without the count field or the 3 bytes of padding.
    EXPECT_EQ(Count("TransmitQueueCurrentCharacterCount"), 5);
    frame = Frame({6});
    ASSERT_EQ(cam.writeMemory(txAddr, frame.data(), frame.size()), ZT_OK);
    // Frame borders are gone at the far end: both writes come out as one run of bytes, in order.
    // Taking them empties the queue, as the next check shows.
    EXPECT_EQ(cam.serialTakeTransmitted(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Count("TransmitQueueCurrentCharacterCount"), 0);
}

TEST_F(SerialTest, BadOrUnfitTransmitFramesAreRefused) {
    std::vector<uint8_t> frame = Frame({1, 2, 3});
    // Changes the low byte of the count. The frame has 4 bytes behind the count, so a count of 9
    // cannot be met.
    frame[3] = 9;  // claims more data than it carries
    EXPECT_EQ(cam.writeMemory(txAddr, frame.data(), frame.size()), ZT_E_INVALID_PARAM);
    frame[3] = 0;
    EXPECT_EQ(cam.writeMemory(txAddr, frame.data(), frame.size()), ZT_E_INVALID_PARAM);
    // A write has to start at the register's own address, where the count is expected; starting 4
    // bytes later is refused.
    EXPECT_EQ(cam.writeMemory(txAddr + 4, frame.data(), 4), ZT_E_INVALID_PARAM);

    // Leaves room for two characters. The three that follow are refused as a whole, and the
    // unchanged count shows that no part of them was queued.
    std::vector<uint8_t> full = Frame(std::vector<uint8_t>(kSerialQueueCapacity - 2, 0x55));
    ASSERT_EQ(cam.writeMemory(txAddr, full.data(), full.size()), ZT_OK);
    std::vector<uint8_t> three = Frame({7, 8, 9});
    EXPECT_EQ(cam.writeMemory(txAddr, three.data(), three.size()),
              ZT_E_OVERFLOW);  // nothing queued
    EXPECT_EQ(Count("TransmitQueueCurrentCharacterCount"), kSerialQueueCapacity - 2);

    ASSERT_EQ(cam.setInt("SerialPortEnable", 0), ZT_OK);
    // Empties the nearly full queue first, so that the refusal below comes from the disabled port
    // and not from lack of room.
    cam.serialTakeTransmitted();
    EXPECT_EQ(cam.writeMemory(txAddr, three.data(), three.size()), ZT_E_BAD_STATE);
    EXPECT_EQ(cam.serialInject("abc", 3), 0u);
}

TEST_F(SerialTest, ReceivedCharactersAreAnnouncedAndReadOnce) {
    std::vector<uint8_t> data(30);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t('a' + i % 26);
    ASSERT_EQ(cam.serialInject(data.data(), 30), 30u);
    EXPECT_EQ(Count("ReceiveQueueCurrentCharacterCount"), 30);
    Event e;
    ASSERT_EQ(cam.popEvent(e, 1000), ZT_OK);  // no notification switch needed
    EXPECT_EQ(e.id, ev::SerialPortReceive);
    EXPECT_EQ(e.name, "SerialPortReceive");

    // The filler makes bytes that a read did not write easy to see.
    std::vector<uint8_t> got(100, 0xEE);
    ASSERT_EQ(cam.readMemory(rxAddr, got.data(), 20), ZT_OK);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 20, data.begin()));
    EXPECT_EQ(Count("ReceiveQueueCurrentCharacterCount"), 10);
    // Asks for more than the 10 characters left. The read still succeeds and fills the rest with
    // zeros: got[10] held 'k' from the first read and is 0 now. A reader therefore needs the count
    // feature to tell data from filling.
    ASSERT_EQ(cam.readMemory(rxAddr, got.data(), 100), ZT_OK);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 10, data.begin() + 20));
    EXPECT_EQ(got[10], 0);
    EXPECT_EQ(Count("ReceiveQueueCurrentCharacterCount"), 0);

    // The queue holds its capacity and no more; a clear empties it.
    std::vector<uint8_t> big(kSerialQueueCapacity + 10, 1);
    // The return value is the number of characters accepted; the 10 that do not fit are not
    // queued.
    EXPECT_EQ(cam.serialInject(big.data(), static_cast<uint32_t>(big.size())),
              kSerialQueueCapacity);
    ASSERT_EQ(cam.execute("ReceiveQueueClear"), ZT_OK);
    EXPECT_EQ(Count("ReceiveQueueCurrentCharacterCount"), 0);
}

TEST_F(SerialTest, SmallerQueuesFromTheConfiguration) {
    Config c;
    // The capacity is part of the configuration handed to the constructor, and it sets both
    // queues.
    c.serialCapacity = 256;
    Camera small(c);
    int64_t v = 0;
    ASSERT_EQ(small.getInt("TransmitQueueMaxCharacterCount", &v), ZT_OK);
    EXPECT_EQ(v, 256);
    ASSERT_EQ(small.getInt("ReceiveQueueMaxCharacterCount", &v), ZT_OK);
    EXPECT_EQ(v, 256);
    ASSERT_EQ(small.setInt("SerialPortEnable", 1), ZT_OK);
    std::vector<uint8_t> frame = Frame(std::vector<uint8_t>(257, 1));
    // 257 characters are one too many even for an empty queue. txAddr was read from the fixture's
    // camera, so the test relies on both cameras having the same register addresses.
    EXPECT_EQ(small.writeMemory(txAddr, frame.data(), frame.size()), ZT_E_OVERFLOW);
    std::vector<uint8_t> big(300, 2);
    EXPECT_EQ(small.serialInject(big.data(), 300), 256u);
}

TEST_F(SerialTest, LoopbackEchoesTransmittedCharacters) {
    cam.setSerialLoopback(true);
    std::vector<uint8_t> frame = Frame({'h', 'i'});
    ASSERT_EQ(cam.writeMemory(txAddr, frame.data(), frame.size()), ZT_OK);
    // With loopback on, the characters go straight on to the receive queue, so nothing stays
    // behind in the transmit queue.
    EXPECT_EQ(Count("TransmitQueueCurrentCharacterCount"), 0);
    EXPECT_EQ(Count("ReceiveQueueCurrentCharacterCount"), 2);
    uint8_t got[2] = {};
    ASSERT_EQ(cam.readMemory(rxAddr, got, 2), ZT_OK);
    EXPECT_EQ(got[0], 'h');
    EXPECT_EQ(got[1], 'i');
}

class EventTest : public ::testing::Test {
  protected:
    Camera cam;
    // The selector has to be set first, because EventNotification switches the event that is
    // selected at that moment. Earlier events keep their setting, so repeated calls add up.
    void Notify(uint16_t id, bool on) {
        ASSERT_EQ(cam.setInt("EventSelector", id), ZT_OK);
        ASSERT_EQ(cam.setInt("EventNotification", on ? 1 : 0), ZT_OK);
    }
};

TEST_F(EventTest, OnDemandEventCarriesItsData) {
    const uint8_t data[] = {0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(cam.emitEvent(ev::Test, data, 4), ZT_E_BAD_STATE);  // notification off
    Notify(ev::Test, true);
    ASSERT_EQ(cam.emitEvent(ev::Test, data, 4), ZT_OK);
    Event e;
    ASSERT_EQ(cam.popEvent(e, 1000), ZT_OK);
    EXPECT_EQ(e.id, ev::Test);
    EXPECT_EQ(e.name, "Test");
    EXPECT_EQ(e.data, std::vector<uint8_t>(data, data + 4));
    ASSERT_EQ(e.payload.size(), kEventPayloadSize);
    uint64_t ts = 0;
    // The payload opens with the timestamp as 8 bytes, highest first, and it must match the
    // decoded field of the event.
    for (int i = 0; i < 8; ++i)
        ts = ts << 8 | e.payload[i];
    EXPECT_EQ(ts, e.timestampNs);
    EXPECT_EQ(e.payload[kEventDataOffset], 0xDE);
    EXPECT_EQ(e.payload[kEventDataOffset + 3], 0xEF);
    // The byte behind the data is 0, so short data does not leave stale bytes in the fixed-size
    // payload.
    EXPECT_EQ(e.payload[kEventDataOffset + 4], 0);
    EXPECT_EQ(cam.popEvent(e, 10), ZT_E_NO_DATA);

    // One byte above the limit. An unknown id and a null pointer with a length other than 0 are
    // refused with the same code.
    std::vector<uint8_t> tooMuch(kEventDataMax + 1);
    EXPECT_EQ(cam.emitEvent(ev::Test, tooMuch.data(), static_cast<uint32_t>(tooMuch.size())),
              ZT_E_INVALID_PARAM);
    EXPECT_EQ(cam.emitEvent(0x1234), ZT_E_INVALID_PARAM);
    EXPECT_EQ(cam.emitEvent(ev::Test, nullptr, 4), ZT_E_INVALID_PARAM);
}

TEST_F(EventTest, AcquisitionSendsTheEventsSwitchedOn) {
    Notify(ev::AcquisitionStart, true);
    Notify(ev::ExposureEnd, true);
    Notify(ev::FrameTrigger, true);
    ASSERT_EQ(cam.setInt("Width", 16), ZT_OK);
    ASSERT_EQ(cam.setInt("Height", 2), ZT_OK);
    // With the trigger on, the single software trigger gives a single frame, which keeps the list
    // of events exact.
    ASSERT_EQ(cam.setInt("TriggerMode", 1), ZT_OK);
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    ASSERT_EQ(cam.execute("TriggerSoftware"), ZT_OK);
    Frame f;
    ASSERT_EQ(cam.grabFrame(f, 2000), ZT_OK);
    ASSERT_EQ(cam.execute("AcquisitionStop"), ZT_OK);  // AcquisitionEnd is off
    // The order is part of the check: start, trigger, then end of exposure. The empty queue after
    // the loop shows that events left switched off, such as AcquisitionEnd, were not queued.
    const uint16_t expected[] = {ev::AcquisitionStart, ev::FrameTrigger, ev::ExposureEnd};
    for (uint16_t id : expected) {
        Event e;
        ASSERT_EQ(cam.popEvent(e, 1000), ZT_OK);
        EXPECT_EQ(e.id, id);
        if (id == ev::ExposureEnd) {
            EXPECT_EQ(e.frameId, f.frameId);
        }
    }
    Event e;
    EXPECT_EQ(cam.popEvent(e, 10), ZT_E_NO_DATA);
}

TEST_F(EventTest, FullQueueDropsTheOldest) {
    Config c;
    c.eventQueueDepth = 4;
    Camera small(c);
    ASSERT_EQ(small.setInt("EventSelector", ev::Test), ZT_OK);
    ASSERT_EQ(small.setInt("EventNotification", 1), ZT_OK);
    // Each emit succeeds even when the queue is full, because room is made by dropping the oldest
    // event. Six events in a queue of four lose 0 and 1, so 2 to 5 remain.
    for (uint8_t i = 0; i < 6; ++i)
        ASSERT_EQ(small.emitEvent(ev::Test, &i, 1), ZT_OK);
    EXPECT_EQ(small.droppedEvents(), 2u);
    for (uint8_t i = 2; i < 6; ++i) {
        Event e;
        ASSERT_EQ(small.popEvent(e, 100), ZT_OK);
        EXPECT_EQ(e.data.at(0), i);
    }
}

}  // namespace
