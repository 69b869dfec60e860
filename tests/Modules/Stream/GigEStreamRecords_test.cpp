// The GigE Vision stream's two translations, byte by byte: key parameters into the library's
// 232-byte acquisition record, the library's 272-byte frame record into the exported one.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "Modules/Stream/GigEStreamRecords.h"

namespace {

using namespace nsTessaro;

// Reads a value at a byte offset, independent of member names. Going through memcpy keeps it valid
// for offsets that are not aligned for T and avoids aliasing trouble.
template <typename T>
T At(const void* p, size_t nOffset) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(p) + nOffset, sizeof(v));
    return v;
}

// The counterpart of At for writing. Callers name T explicitly, so the number of bytes written
// does not depend on the type of the literal.
template <typename T>
void Put(void* p, size_t nOffset, T v) {
    std::memcpy(static_cast<uint8_t*>(p) + nOffset, &v, sizeof(v));
}

// Values differ from field to field, so two swapped fields would be noticed. Some are set just to
// show that they do not reach the record.
DeviceKeyParams SampleKeyParams() {
    DeviceKeyParams st{};
    st.nWidth = 2448;
    st.nHeight = 2048;
    st.nPixelFormat = 0x01080009;
    // The low 32 bits are 2448 x 2048 = 5013504, which is what the record must hold.
    st.nPayloadSize = 0x100000000ull + 2448ull * 2048;  // above 4 GiB
    st.nChunkCount = 7;
    st.nImageCompressionMode = 3;
    // All bytes are used, so a copy that stops at a terminator or forces one in would differ from
    // the source.
    std::memset(st.chDeviceModelName, 'M', sizeof(st.chDeviceModelName));  // no terminator
    std::strcpy(st.chDeviceVersion, "V1.2.3");
    st.nGevGVSPExtendedIDMode = 1;
    st.nOffsetX = 16;
    st.nOffsetY = 32;
    std::strcpy(st.chDeviceUserID, "not in the record");
    st.nGevSCPSPacketSize = 9000;
    return st;
}

TEST(GigEStreamParam, EachKeyParameterLandsAtItsOffsetAndTheRestIsZero) {
    const DeviceKeyParams stKey = SampleKeyParams();
    ZT_GEV_STREAM_PARAM stParam;
    // Filled with ones, so that a byte the builder leaves alone shows up as 0xFF instead of
    // passing for a zero.
    std::memset(&stParam, 0xFF, sizeof(stParam));
    BuildGigEStreamParam(stKey, &stParam);
    EXPECT_EQ(At<uint32_t>(&stParam, 0), 2448u);
    EXPECT_EQ(At<uint32_t>(&stParam, 4), 2048u);
    EXPECT_EQ(At<uint32_t>(&stParam, 8), 0x01080009u);
    EXPECT_EQ(At<uint32_t>(&stParam, 12), 2448u * 2048u) << "low 32 bits of the payload size";
    EXPECT_EQ(At<uint32_t>(&stParam, 16), 107u) << "chunk count plus 100";
    EXPECT_EQ(At<uint32_t>(&stParam, 20), 3u);
    // Compares the full 32 bytes, 24 to 55; the version string follows directly at 56.
    EXPECT_EQ(
        std::memcmp(reinterpret_cast<const uint8_t*>(&stParam) + 24, stKey.chDeviceModelName, 32),
        0);
    EXPECT_EQ(
        std::memcmp(reinterpret_cast<const uint8_t*>(&stParam) + 56, stKey.chDeviceVersion, 32), 0);
    EXPECT_EQ(At<uint32_t>(&stParam, 88), 1u);
    EXPECT_EQ(At<uint32_t>(&stParam, 92), 16u);
    EXPECT_EQ(At<uint32_t>(&stParam, 96), 32u);
    // Covers the tail up to byte 231. The user ID and packet size set in the sample would show
    // here if the builder copied them.
    for (size_t i = 100; i < sizeof(stParam); ++i) {
        ASSERT_EQ(reinterpret_cast<const uint8_t*>(&stParam)[i], 0u) << "byte " << i;
    }
}

TEST(GigEStreamParam, ADeviceWithoutChunksGetsTheBaseCount) {
    DeviceKeyParams stKey = SampleKeyParams();
    // The base of 100 is added to the device's own count, so 0 + 100 = 100, where the sample's 7
    // gave 107.
    stKey.nChunkCount = 0;
    stKey.nPayloadSize = 0x200000000ull;  // exactly 8 GiB: the low part is 0
    ZT_GEV_STREAM_PARAM stParam;
    BuildGigEStreamParam(stKey, &stParam);
    EXPECT_EQ(stParam.nChunkCount, 100u);
    EXPECT_EQ(stParam.nPayloadSize, 0u);
}

// Library frame record -> exported frame information. Plain copies: (source offset, target
// offset, width). The frame number's two halves and the Ex sizes are plain copies too.
struct Copy {
    size_t nFrom;
    size_t nTo;
    size_t nWidth;
};
// Fields that are converted as well as copied are missing here and checked by hand in the test:
// the 16-bit sizes, the host time stamp and the 64-bit length. A new plain field needs a row, or
// the test reports its bytes as unexpected writes.
constexpr Copy kCopies[] = {
    {0, 112, 4},                                              // width -> nWidthEx
    {4, 116, 4},                                              // height -> nHeightEx
    {8, 4, 4},                                                // pixel format
    {16, 8, 4},                                               // frame number, low
    {20, 20, 4},                                              // frame number, high
    {24, 12, 4},                                              // device time stamp, high
    {28, 16, 4},                                              // device time stamp, low
    {48, 32, 4},                                              // frame length
    {52, 36, 4},   {56, 40, 4},  {60, 44, 4},                 // time seconds, cycles, cycle offset
    {64, 48, 4},   {68, 52, 4},                               // gain, exposure time
    {72, 56, 4},                                              // average brightness
    {76, 60, 4},   {80, 64, 4},  {84, 68, 4},                 // red, green, blue
    {88, 72, 4},   {92, 76, 4},                               // frame counter, trigger index
    {96, 80, 4},   {100, 84, 4},                              // input, output
    {104, 88, 2},  {106, 90, 2}, {108, 92, 2}, {110, 94, 2},  // offsets, chunk region
    {112, 96, 4},                                             // lost packets
    {116, 100, 4},                                            // chunk count
    {120, 104, 8},                                            // chunk table
    {128, 144, 8},                                            // user value
};

TEST(GigEFrameInfo, EveryFieldIsCopiedToItsPlaceAndNothingElseIsWritten) {
    uint8_t library[sizeof(ZT_GEV_FRAME_INFO)];
    // Differs from the 0xAB used for the target, so a byte taken from the wrong source can be told
    // from one not written at all.
    std::memset(library, 0xEE, sizeof(library));  // bytes the stream must not read stay 0xEE
    for (size_t i = 0; i < std::size(kCopies); ++i) {
        for (size_t b = 0; b < kCopies[i].nWidth; ++b) {
            // Gives neighbouring bytes and rows different values: row 2, byte 1 is 16 + 14 + 1 =
            // 31. The largest, row 28, byte 7, is 16 + 196 + 7 = 219, which stays below the 0xEE
            // fill.
            library[kCopies[i].nFrom + b] = static_cast<uint8_t>(0x10 + i * 7 + b);
        }
    }
    // Replaces the pattern for width and height, which as a 32-bit number would be too large for
    // the 16-bit fields checked below.
    Put<uint32_t>(library, 0, 1920);
    Put<uint32_t>(library, 4, 1080);
    Put<int64_t>(library, 32, 1767225600123LL);  // ms, as the library writes it

    ZT_GEV_FRAME_INFO stFrame;
    std::memcpy(&stFrame, library, sizeof(stFrame));
    ZT_TS_FRAME_INFO stInfo;
    std::memset(&stInfo, 0xAB, sizeof(stInfo));
    ConvertGigEFrameInfo(stFrame, &stInfo);

    // Collects each target byte that is accounted for; whatever is left over at the end must still
    // hold the fill.
    std::set<size_t> written;
    for (const Copy& c : kCopies) {
        SCOPED_TRACE(c.nFrom);
        EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&stInfo) + c.nTo, library + c.nFrom,
                              c.nWidth),
                  0);
        for (size_t b = 0; b < c.nWidth; ++b)
            written.insert(c.nTo + b);
    }
    EXPECT_EQ(At<uint16_t>(&stInfo, 0), 1920u);
    EXPECT_EQ(At<uint16_t>(&stInfo, 2), 1080u);
    EXPECT_EQ(At<int64_t>(&stInfo, 24), 1767225600123LL)
        << "copied as it is: milliseconds since the epoch";
    // The source has 4 bytes and the target 8, so the upper half must be written as zero and not
    // left at 0xAB.
    EXPECT_EQ(At<uint64_t>(&stInfo, 120), uint64_t(At<uint32_t>(library, 48)))
        << "length, zero-extended";
    // Bytes 0 to 3, 24 to 31 and 120 to 127 were checked above outside the table, so they are
    // added by hand before the search for stray writes.
    for (size_t b = 0; b < 4; ++b)
        written.insert(b);
    for (size_t b = 24; b < 32; ++b)
        written.insert(b);
    for (size_t b = 120; b < 128; ++b)
        written.insert(b);
    for (size_t i = 0; i < sizeof(stInfo); ++i) {
        if (written.count(i) == 0) {
            ASSERT_EQ(reinterpret_cast<const uint8_t*>(&stInfo)[i], 0xABu)
                << "byte " << i << " was written";
        }
    }
}

TEST(GigEFrameInfo, SizesAboveSixteenBitsSaturateTheNarrowFields) {
    // Plain truncation would turn 70000 into 4464 and 65536 into 0, both plausible but wrong
    // sizes. 65535 is the largest value that passes unchanged.
    const struct {
        uint32_t nWidth, nHeight;
        uint16_t nNarrowWidth, nNarrowHeight;
    } cases[] = {
        {70000, 65536, 65535, 65535},
        {65535, 65534, 65535, 65534},
        {0, 1, 0, 1},
    };
    for (const auto& c : cases) {
        ZT_GEV_FRAME_INFO stFrame{};
        stFrame.nWidth = c.nWidth;
        stFrame.nHeight = c.nHeight;
        // All bits set shows whether the 64-bit length is widened without a sign: it must be
        // 4294967295, not a value with the upper half filled with ones.
        stFrame.nFrameLen = 0xFFFFFFFFu;
        ZT_TS_FRAME_INFO stInfo{};
        ConvertGigEFrameInfo(stFrame, &stInfo);
        EXPECT_EQ(stInfo.nWidth, c.nNarrowWidth);
        EXPECT_EQ(stInfo.nHeight, c.nNarrowHeight);
        EXPECT_EQ(stInfo.nWidthEx, c.nWidth);
        EXPECT_EQ(stInfo.nHeightEx, c.nHeight);
        EXPECT_EQ(stInfo.nFrameLen, 0xFFFFFFFFu);
        EXPECT_EQ(stInfo.nFrameLenEx, 0xFFFFFFFFull);
    }
}

}  // namespace
