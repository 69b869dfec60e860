// The frame records as applications see them: bytes at fixed offsets, filled by the helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Modules/Stream/FrameInfoConvert.h"
#include "Tessaro/ZtErrorCode.h"
#include "Tessaro/ZtFrameInfo.h"

namespace {

using namespace nsTessaro;

// Pins the binary layout of the records handed to applications and the rules of the helpers that
// fill them. The tests write through named fields or a helper, then read the raw bytes back with
// At and AllZero, so a field that moves, changes size or stays unwritten fails even though the
// code still compiles. At copies the bytes out with memcpy, which works at any offset and avoids
// alignment and aliasing trouble. Records are often prefilled with zeros or marker bytes first,
// because the checks depend on knowing what was there before the helper ran.
template <typename T>
T At(const void* pRecord, size_t nOffset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(pRecord) + nOffset, sizeof(T));
    return value;
}

// The range is half open: nFrom is tested, nTo is not, and an empty range counts as zero.
bool AllZero(const void* pRecord, size_t nFrom, size_t nTo) {
    const auto* p = static_cast<const uint8_t*>(pRecord);
    for (size_t i = nFrom; i < nTo; ++i) {
        if (p[i] != 0)
            return false;
    }
    return true;
}

TEST(FrameRecords, FrameOutCarriesEachFieldAtItsByteOffset) {
    ZT_TS_FRAME_OUT stOut;
    std::memset(&stOut, 0, sizeof(stOut));
    uint8_t buffer[16] = {};
    ZT_TS_CHUNK_DATA_INFO chunks[2] = {};
    stOut.pBufAddr = buffer;
    ZT_TS_FRAME_INFO& s = stOut.stFrameInfo;
    // 70000 does not fit 16 bits and 5 << 30 (5368709120) does not fit 32, so this one call covers
    // both the clipped fields near the front and the full-width ones further back.
    SetFrameGeometry(&s, 70000, 1000, 5ull << 30);
    s.enPixelType = 0x01080001;
    s.nFrameNum = 7;
    s.nFrameNumHigh = 1;
    s.nDevTimeStampHigh = 0x11;
    s.nDevTimeStampLow = 0x22;
    s.nHostTimeStamp = 1767225600123LL;
    s.fGain = 2.5f;
    s.nBlue = 99;
    s.nChunkHeight = 480;
    s.nLostPacket = 3;
    s.nChunkCount = 2;
    s.pChunkList = chunks;
    s.nUserValue = 0x1122334455667788ull;
    s.nBufferInfo1005 = 1005;
    s.nBufferInfo1006 = 1006;

    EXPECT_EQ(At<uint8_t*>(&stOut, 0), buffer);
    // 8 is the size of the buffer pointer in front, so these offsets hold for a 64-bit build.
    const size_t b = 8;  // frame information inside the lent record
    EXPECT_EQ(At<uint16_t>(&stOut, b + 0), 65535);
    EXPECT_EQ(At<uint16_t>(&stOut, b + 2), 1000);
    EXPECT_EQ(At<uint32_t>(&stOut, b + 4), 0x01080001u);
    EXPECT_EQ(At<uint32_t>(&stOut, b + 8), 7u);
    // The timestamp halves sit between the two halves of the frame number: low number at 8,
    // timestamp at 12 and 16, high number at 20. The order looks odd but is part of the layout.
    EXPECT_EQ(At<uint32_t>(&stOut, b + 12), 0x11u);
    EXPECT_EQ(At<uint32_t>(&stOut, b + 16), 0x22u);
    EXPECT_EQ(At<uint32_t>(&stOut, b + 20), 1u);
    EXPECT_EQ(At<int64_t>(&stOut, b + 24), 1767225600123LL);
    EXPECT_EQ(At<uint32_t>(&stOut, b + 32), 0xFFFFFFFFu);
    EXPECT_EQ(At<float>(&stOut, b + 48), 2.5f);
    EXPECT_EQ(At<uint32_t>(&stOut, b + 68), 99u);
    EXPECT_EQ(At<uint16_t>(&stOut, b + 94), 480);
    EXPECT_EQ(At<uint32_t>(&stOut, b + 96), 3u);
    EXPECT_EQ(At<uint32_t>(&stOut, b + 100), 2u);
    EXPECT_EQ(At<ZT_TS_CHUNK_DATA_INFO*>(&stOut, b + 104), chunks);
    EXPECT_EQ(At<uint32_t>(&stOut, b + 112), 70000u);
    EXPECT_EQ(At<uint32_t>(&stOut, b + 116), 1000u);
    EXPECT_EQ(At<uint64_t>(&stOut, b + 120), 5ull << 30);
    EXPECT_EQ(At<uint64_t>(&stOut, b + 144), 0x1122334455667788ull);
    EXPECT_EQ(At<uint32_t>(&stOut, b + 152), 1005u);
    EXPECT_EQ(At<uint32_t>(&stOut, b + 156), 1006u);
    // No assignment above may touch these bytes; a field that moved or grew into them would leave
    // something other than zero.
    EXPECT_TRUE(AllZero(&stOut, b + 128, b + 132));
    EXPECT_TRUE(AllZero(&stOut, b + 160, 328));
}

TEST(FrameRecords, NarrowFieldsSaturateAndExFieldsKeepTheFullValue) {
    struct Case {
        uint32_t nWidth, nHeight;
        uint64_t nLength;
        uint16_t nWidth16, nHeight16;
        uint32_t nLength32;
    };
    // The rows walk over the limits: 65535 and 0xFFFFFFFF still fit exactly, one more is clipped
    // to the same value. The 70000 by 2 row shows that each field is clipped on its own, since the
    // height stays 2.
    const Case cases[] = {
        {640, 480, 307200, 640, 480, 307200},
        {65535, 65535, 0xFFFFFFFFull, 65535, 65535, 0xFFFFFFFFu},
        {65536, 70000, 0x100000000ull, 65535, 65535, 0xFFFFFFFFu},
        {70000, 2, 5ull << 30, 65535, 2, 0xFFFFFFFFu},
        {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ZT_TS_FRAME_INFO s;
        std::memset(&s, 0, sizeof(s));
        SetFrameGeometry(&s, c.nWidth, c.nHeight, c.nLength);
        EXPECT_EQ(s.nWidth, c.nWidth16) << c.nWidth;
        EXPECT_EQ(s.nHeight, c.nHeight16) << c.nHeight;
        EXPECT_EQ(s.nFrameLen, c.nLength32) << c.nLength;
        EXPECT_EQ(s.nWidthEx, c.nWidth);
        EXPECT_EQ(s.nHeightEx, c.nHeight);
        EXPECT_EQ(s.nFrameLenEx, c.nLength);
    }
}

TEST(FrameRecords, ObsoleteRecordCopiesTheFieldsOfTheSameName) {
    ZT_TS_FRAME_INFO s;
    std::memset(&s, 0xA5, sizeof(s));  // fields the copy must not pick up
    SetFrameGeometry(&s, 1920, 1080, 1920 * 1080);
    s.enPixelType = 0x01080001;
    s.nFrameNum = 41;
    s.nDevTimeStampHigh = 5;
    s.nDevTimeStampLow = 6;
    s.nFrameNumHigh = 2;
    s.nHostTimeStamp = -1;
    s.nLostPacket = 17;

    ZT_TS_FRAME_INFO_OBSOLETE o;
    // The ones make a field that the copy skips, such as the width or the frame number, read back
    // as all bits set instead of a plausible zero.
    std::memset(&o, 0xFF, sizeof(o));
    ToObsoleteFrameInfo(s, &o);
    EXPECT_EQ(At<uint16_t>(&o, 0), 1920);
    EXPECT_EQ(At<uint16_t>(&o, 2), 1080);
    EXPECT_EQ(At<uint32_t>(&o, 4), 0x01080001u);
    EXPECT_EQ(At<uint32_t>(&o, 8), 41u);
    EXPECT_EQ(At<uint32_t>(&o, 12), 5u);
    EXPECT_EQ(At<uint32_t>(&o, 16), 6u);
    EXPECT_EQ(At<uint32_t>(&o, 20), 2u);
    EXPECT_EQ(At<int64_t>(&o, 24), -1);
    EXPECT_EQ(At<uint32_t>(&o, 32), 1920u * 1080u);
    EXPECT_EQ(At<uint32_t>(&o, 36), 17u);
    ToObsoleteFrameInfo(s, nullptr);  // no crash
}

// A frame of 300 lines of 100 bytes, 30000 in all, backed by real memory. The table is
// deliberately not cleared in SetUp, so tests that expect zero bytes in it depend on
// FillSubImageTable writing them.
class SubImages : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(&m_stOut, 0, sizeof(m_stOut));
        m_data.resize(300 * 100);
        // Taken after the resize, because resizing a vector may move its storage and leave an
        // earlier pointer dangling.
        m_stOut.pBufAddr = m_data.data();
        m_stOut.stFrameInfo.enPixelType = 0x01080001;
        SetFrameGeometry(&m_stOut.stFrameInfo, 100, 300, m_data.size());  // pitch 100
    }
    ZT_TS_FRAME_OUT m_stOut;
    std::vector<uint8_t> m_data;
    ZT_TS_SUB_IMAGE_INFO m_table[4];
};

TEST_F(SubImages, StackedPartsAreDescribedAtTheirByteOffsets) {
    // Three parts share 300 lines, so they start 100 lines apart, while each holds only 90 lines
    // of image: 10000 bytes of spacing against 9000 bytes of data.
    ASSERT_EQ(FillSubImageTable(&m_stOut, 3, 90, m_table, 4), ZT_OK);
    EXPECT_EQ(m_stOut.stFrameInfo.nSubImageCount, 3u);
    EXPECT_EQ(m_stOut.stFrameInfo.pSubImageList, m_table);
    for (uint32_t i = 0; i < 3; ++i) {
        const ZT_TS_SUB_IMAGE_INFO* p = &m_table[i];
        EXPECT_EQ(At<uint32_t>(p, 0), 100u);
        EXPECT_EQ(At<uint32_t>(p, 4), 90u);
        EXPECT_EQ(At<uint32_t>(p, 8), 0x01080001u);
        // Parts are placed by their spacing, not by their data length: part 2 starts at byte
        // 20000, not 18000.
        EXPECT_EQ(At<uint8_t*>(p, 16), m_data.data() + i * 10000);
        EXPECT_EQ(At<uint64_t>(p, 24), 10000u);  // 100 lines of 100 bytes
        EXPECT_EQ(At<uint64_t>(p, 32), 9000u);
        EXPECT_TRUE(AllZero(p, 12, 16));
        EXPECT_TRUE(AllZero(p, 40, 56));
    }
}

TEST_F(SubImages, OneOrNoPartIsAnOrdinaryFrame) {
    for (uint32_t nCount : {0u, 1u}) {
        // A stale count from an earlier frame; the helper has to reset it, since an OK result
        // alone would not show that.
        m_stOut.stFrameInfo.nSubImageCount = 9;
        EXPECT_EQ(FillSubImageTable(&m_stOut, nCount, 300, m_table, 4), ZT_OK);
        EXPECT_EQ(m_stOut.stFrameInfo.nSubImageCount, 0u);
        EXPECT_EQ(m_stOut.stFrameInfo.pSubImageList, nullptr);
    }
}

TEST_F(SubImages, PartsThatWouldNotFitAreRefusedWithAnEmptyTable) {
    // Part taller than its share of the frame, more parts than the table holds, no height.
    EXPECT_EQ(FillSubImageTable(&m_stOut, 3, 101, m_table, 4), ZT_E_INVALID_PARAM);
    // A refusal must also leave the count at zero, so that a reader of the record does not walk a
    // table that was never filled.
    EXPECT_EQ(m_stOut.stFrameInfo.nSubImageCount, 0u);
    EXPECT_EQ(FillSubImageTable(&m_stOut, 5, 10, m_table, 4), ZT_E_INVALID_PARAM);
    EXPECT_EQ(m_stOut.stFrameInfo.nSubImageCount, 0u);
    EXPECT_EQ(FillSubImageTable(&m_stOut, 2, 10, nullptr, 4), ZT_E_INVALID_PARAM);
    // With zero lines there is no pitch to derive, as the length cannot be divided by the height.
    SetFrameGeometry(&m_stOut.stFrameInfo, 100, 0, 0);
    EXPECT_EQ(FillSubImageTable(&m_stOut, 2, 0, m_table, 4), ZT_E_INVALID_PARAM);
    EXPECT_EQ(FillSubImageTable(nullptr, 2, 10, m_table, 4), ZT_E_INVALID_PARAM);
}

TEST(SubImagesLarge, PitchComesFromTheFullLengthBeyondFourGiB) {
    ZT_TS_FRAME_OUT stOut;
    std::memset(&stOut, 0, sizeof(stOut));
    // The pitch is 5368709120 / 81920 = 65536. Taken from the clipped 32-bit length it would be
    // 4294967295 / 81920 = 52428, and both sizes below would be wrong.
    SetFrameGeometry(&stOut.stFrameInfo, 65536, 81920, 65536ull * 81920ull);  // 5 GiB
    ZT_TS_SUB_IMAGE_INFO table[2];
    ASSERT_EQ(FillSubImageTable(&stOut, 2, 40960, table, 2), ZT_OK);
    EXPECT_EQ(table[0].nPartSize, 65536ull * 40960ull);
    EXPECT_EQ(table[1].nDataLen, 65536ull * 40960ull);
}

TEST(StreamExceptionRecord, SerialChannelAndCodeAtTheirBytesTheRestZero) {
    // Longer than the 64-byte serial field: 63 characters are kept and the last byte remains the
    // terminator.
    const std::string strLong(80, 'S');
    struct Case {
        const char* pSerial;
        std::string strExpected;
    };
    const Case cases[] = {
        {"DA1234567", "DA1234567"}, {strLong.c_str(), std::string(63, 'S')}, {nullptr, ""}};
    for (const Case& c : cases) {
        ZT_TS_STREAM_EXCEPTION_INFO stInfo;
        // The marker bytes prove that the helper clears the whole record itself, including the
        // tail of the text and the bytes after the code.
        std::memset(&stInfo, 0xEE, sizeof(stInfo));
        MakeStreamExceptionInfo(&stInfo, c.pSerial, 2, ZT_STREAM_EXCEPTION_PARTIAL_IMAGE_DISCARDED);
        const char* pText = reinterpret_cast<const char*>(&stInfo);
        // The length search is bounded by the field, so a missing terminator gives a failed
        // comparison instead of a read into the channel number.
        EXPECT_EQ(std::string(pText, strnlen(pText, 64)), c.strExpected);
        EXPECT_TRUE(AllZero(&stInfo, c.strExpected.size(), 64));
        EXPECT_EQ(At<uint32_t>(&stInfo, 64), 2u);
        EXPECT_EQ(At<uint32_t>(&stInfo, 68), 0x4007u);
        EXPECT_TRUE(AllZero(&stInfo, 72, 104));
    }
}

TEST(EventRecord, IdAndTimeStampAtTheirBytes) {
    ZT_TS_EVENT_INFO stInfo;
    std::memset(&stInfo, 0, sizeof(stInfo));
    // One byte less than the field is copied, so the terminator left by the memset survives
    // whatever the name's length.
    std::strncpy(stInfo.EventName, "ExposureEnd", sizeof(stInfo.EventName) - 1);
    stInfo.nEventID = 0x9001;
    stInfo.nTimestampHigh = 0xAABBCCDD;
    stInfo.nTimestampLow = 0x11223344;
    // The last byte checked: index 83 at offset 231 puts the start of the data array at 148,
    // directly behind the low timestamp half at 144.
    stInfo.nEventData[83] = 0x5A;
    EXPECT_STREQ(reinterpret_cast<const char*>(&stInfo), "ExposureEnd");
    EXPECT_EQ(At<uint16_t>(&stInfo, 128), 0x9001);
    EXPECT_EQ(At<uint32_t>(&stInfo, 140), 0xAABBCCDDu);
    EXPECT_EQ(At<uint32_t>(&stInfo, 144), 0x11223344u);
    EXPECT_EQ(At<uint8_t>(&stInfo, 231), 0x5A);
}

}  // namespace
