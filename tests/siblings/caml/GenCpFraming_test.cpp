// The GenCP serial framing: what the decoder accepts, and what it throws away without harm.
#include <gtest/gtest.h>

#include "GenCpSerial.h"

#include <Tessaro/ZtErrorCode.h>

using namespace ztsim::gencp;

namespace {

// Frames are built with EncodeCommand and EncodeAck, sometimes damaged or forged by hand, and fed
// to a Decoder to see which ones next() hands out. A decoder serves one side of the line:
// constructed with true it yields acknowledges, with false commands. feed() takes in bytes and
// next() is then called until it returns false. ReadCommand lays out its 12 data bytes
// little-endian, with the address in bytes 0 to 7, zeros in 8 and 9, and the count in 10 and 11.
// The status mapping is checked without a decoder.
std::vector<uint8_t> ReadCommand(uint16_t requestId, uint64_t address, uint16_t count) {
    uint8_t scd[12] = {};
    for (int i = 0; i < 8; ++i)
        scd[i] = uint8_t(address >> (8 * i));
    scd[10] = uint8_t(count);
    scd[11] = uint8_t(count >> 8);
    return EncodeCommand(kReadMemCmd, requestId, scd, sizeof(scd));
}

}  // namespace

TEST(GenCpFraming, FramesSurviveNoiseAndArbitrarySplits) {
    std::vector<uint8_t> line = {0x00, 0xC5, 0x12,
                                 0xC5};  // noise, including a false preamble start
    auto a = ReadCommand(7, 0x10000, 4);
    auto b = ReadCommand(8, 0x1D0, 8);
    line.insert(line.end(), a.begin(), a.end());
    line.insert(line.end(), {0xFF, 0x3A});
    line.insert(line.end(), b.begin(), b.end());

    Decoder d(false);
    std::vector<Frame> frames;
    for (uint8_t byte : line) {  // one byte at a time, as a slow line delivers them
        d.feed(&byte, 1);
        Frame f;
        while (d.next(&f))
            frames.push_back(f);
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].id, kReadMemCmd);
    EXPECT_EQ(frames[0].requestId, 7);
    EXPECT_EQ(frames[0].flagsOrStatus, kFlagRequestAck);
    ASSERT_EQ(frames[0].scd.size(), 12u);
    // The address 0x10000 has its only set bit in its third byte, so 0x01 at index 2 proves the
    // low byte went first.
    EXPECT_EQ(frames[0].scd[2], 0x01);
    EXPECT_EQ(frames[1].requestId, 8);
}

TEST(GenCpFraming, DamagedOrLyingFramesAreDropped) {
    struct Case {
        const char* what;
        size_t byte;  // which byte to change
        uint8_t xorWith;
    } cases[] = {
        {"data checksum", 4, 0x01},
        {"header checksum", 2, 0x80},
        {"a data byte", 20, 0x10},
        {"the length field", 12, 0x40},
    };
    // The good frame follows directly, so the damage must not swallow it. The changed length shows
    // the danger: 12 ^ 0x40 is 76, more than all the bytes fed after that header, and a decoder
    // that believed it would wait forever.
    for (const Case& c : cases) {
        auto bad = ReadCommand(1, 0x2000, 4);
        bad[c.byte] ^= c.xorWith;
        auto good = ReadCommand(2, 0x2000, 4);
        Decoder d(false);
        d.feed(bad.data(), bad.size());
        d.feed(good.data(), good.size());
        Frame f;
        ASSERT_TRUE(d.next(&f)) << c.what;
        EXPECT_EQ(f.requestId, 2) << c.what;
        EXPECT_FALSE(d.next(&f)) << c.what;
        EXPECT_GE(d.damaged(), 1u) << c.what;
    }
}

TEST(GenCpFraming, HeaderClaimingMoreThanTheLimitIsNotWaitedFor) {
    // A header whose checksum is right but whose length is beyond the bound: resynchronise.
    std::vector<uint8_t> big(kMaxScd + 1, 0);
    auto frame = EncodeAck(kSuccess, kReadMemAck, 5, big.data(), big.size());
    EXPECT_EQ(frame.size(), kHeaderSize) << "the encoder never sends one";
    std::vector<uint8_t> forged(kHeaderSize, 0);
    forged[0] = kPreamble0;
    forged[1] = kPreamble1;
    forged[10] = 0x01;
    forged[11] = 0x08;
    forged[12] = 0xFF;
    forged[13] = 0xFF;
    // The header checksum covers bytes 6 to 15, so it can be computed only once the id and the
    // claimed length of 65535 are in place.
    uint16_t crc = Crc16(&forged[6], 10);
    forged[2] = uint8_t(crc);
    forged[3] = uint8_t(crc >> 8);
    Decoder d(true);
    d.feed(forged.data(), forged.size());
    auto good = EncodeAck(kSuccess, kReadMemAck, 6, nullptr, 0);
    d.feed(good.data(), good.size());
    Frame f;
    ASSERT_TRUE(d.next(&f));
    EXPECT_EQ(f.requestId, 6);
}

TEST(GenCpFraming, EachSideSeesOnlyThePeersFrames) {
    auto cmd = ReadCommand(3, 0, 4);
    auto ack = EncodeAck(kSuccess, kReadMemAck, 3, nullptr, 0);
    // Both decoders get the same bytes in the same order, so a second next() that fails shows the
    // other side's frame was discarded, not just held back.
    Decoder host(true), device(false);
    for (Decoder* d : {&host, &device}) {
        d->feed(cmd.data(), cmd.size());
        d->feed(ack.data(), ack.size());
    }
    Frame f;
    ASSERT_TRUE(host.next(&f));
    EXPECT_TRUE(f.ack);
    EXPECT_FALSE(host.next(&f));
    ASSERT_TRUE(device.next(&f));
    EXPECT_FALSE(f.ack);
    EXPECT_FALSE(device.next(&f));
}

TEST(GenCpFraming, StatusesCrossTheLineUnchanged) {
    for (uint32_t s :
         {ZT_OK, ZT_E_GC_TIMEOUT, ZT_E_ACCESS_DENIED, ZT_E_INVALID_PARAM, ZT_E_COMM, ZT_E_NO_DATA})
        EXPECT_EQ(StatusFromDevice(StatusToDevice(s)), s);
    // These mappings are checked one way only: codes without a counterpart on the other side fall
    // back to a general error.
    EXPECT_EQ(StatusFromDevice(kWriteProtect), ZT_E_ACCESS_DENIED);
    EXPECT_EQ(StatusFromDevice(kBusy), ZT_E_NOT_READY);
    EXPECT_EQ(StatusFromDevice(0x8123), ZT_E_SERIAL_COMM) << "an unknown device status";
    EXPECT_EQ(StatusToDevice(0x12345678), kGenericError);
}
