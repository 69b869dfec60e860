// The frame record built from what a producer reports: chunk payloads with hostile offsets and
// lengths, each chunk family's rows, and the stacked sub-images with their part heights.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Modules/Stream/GenTLFrameAssembly.h"
#include "Tessaro/ZtErrorCode.h"

using namespace nsTessaro;

namespace {

// Exercises the step that turns a producer's report into a frame record. ParseSingleChunk first
// has to accept a chunk's offset and length against the buffer size, then finds the row for its
// identifier and writes the matching fields; ChunkInsideBuffer must agree with it on the range
// check alone. FillSubImageInfo then describes stacked parts of a frame through a buffer node, or
// reports none when they do not fit. The tests are tables of cases that start from a zeroed
// record, so a field that must stay untouched is expected to be zero.
constexpr uint64_t kBufferSize = 64;

TEST(GenTLFrameAssembly, ChunkOffsetsAndLengthsAreCheckedAgainstTheBuffer) {
    // The buffer lies inside a larger block of marker bytes: a read past its end would show.
    std::vector<uint8_t> block(kBufferSize + 16, 0xEE);
    uint8_t* pBase = block.data();
    const uint8_t payload[] = {0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    // The chunk at offset 8 with length 4 covers 00 00 01 02, which read big-endian gives the
    // 0x0102 expected in the first row.
    std::memcpy(pBase + 8, payload, sizeof(payload));
    const uint64_t kFrameCounterBig = 0xA5A50005u;
    // A chunk may end exactly at the buffer end, or be empty there: offset 64 with length 0
    // passes, offset 65 does not. In the wrapping row, 8 + (SIZE_MAX - 4) overflows to 3, so a
    // check that simply adds the two would accept it. A chunk shorter than its row is no error:
    // the status is OK and the field stays as it was.
    const struct {
        const char* pName;
        SINGLE_CHUNK_DATA stChunk;
        uint32_t nStatus;
        uint32_t nFrameCounter;
    } cases[] = {
        {"inside", {kFrameCounterBig, 8, 4}, ZT_OK, 0x0102},
        {"ends at the buffer end",
         {kFrameCounterBig, static_cast<ptrdiff_t>(kBufferSize - 4), 4},
         ZT_OK,
         0xEEEEEEEE},
        {"empty at the buffer end",
         {kFrameCounterBig, static_cast<ptrdiff_t>(kBufferSize), 0},
         ZT_OK,
         0},
        {"too short for its row", {kFrameCounterBig, 8, 3}, ZT_OK, 0},
        {"negative offset", {kFrameCounterBig, -4, 4}, ZT_E_INVALID_PARAM, 0},
        {"offset past the end",
         {kFrameCounterBig, static_cast<ptrdiff_t>(kBufferSize + 1), 0},
         ZT_E_INVALID_PARAM,
         0},
        {"length past the end",
         {kFrameCounterBig, static_cast<ptrdiff_t>(kBufferSize - 3), 4},
         ZT_E_INVALID_PARAM,
         0},
        {"length wrapping the offset", {kFrameCounterBig, 8, SIZE_MAX - 4}, ZT_E_INVALID_PARAM, 0},
        {"largest offset", {kFrameCounterBig, PTRDIFF_MAX, 4}, ZT_E_INVALID_PARAM, 0},
    };
    // Marker bytes inside the buffer's last word only.
    std::memset(pBase + kBufferSize - 4, 0xEE, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        ZT_TS_FRAME_INFO info;
        std::memset(&info, 0, sizeof(info));
        EXPECT_EQ(ParseSingleChunk(pBase, kBufferSize, c.stChunk, &info), c.nStatus);
        EXPECT_EQ(info.nFrameCounter, c.nFrameCounter);
        // The range check knows nothing of rows, so a chunk that is too short for its field still
        // counts as inside.
        EXPECT_EQ(ChunkInsideBuffer(kBufferSize, c.stChunk), c.nStatus != ZT_E_INVALID_PARAM);
    }
    ZT_TS_FRAME_INFO info;
    // The chunk itself is a valid one here, so only the null pointer can cause the refusal.
    EXPECT_EQ(ParseSingleChunk(nullptr, kBufferSize, cases[0].stChunk, &info), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ParseSingleChunk(pBase, kBufferSize, cases[0].stChunk, nullptr), ZT_E_INVALID_PARAM);
}

TEST(GenTLFrameAssembly, ChunkRowsOfEachFamily) {
    uint8_t buffer[kBufferSize] = {};
    const uint8_t payload[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    std::memcpy(buffer, payload, sizeof(payload));
    // Selects which field of the record a row of the table checks. Two of the values stand for a
    // pair of fields that one chunk must set together.
    enum Field { kCounter, kChunkWidth, kChunkHeight, kWidths, kHeights, kPixel, kRedGreenBlue };
    // All rows read from the start of the same payload, so byte order shows in the result: 10 20
    // 30 40 becomes 0x10203040 or 0x40302010. Not supported means that the identifier has no row;
    // a known row with too few bytes answers OK and changes nothing.
    const struct {
        const char* pName;
        uint64_t nId;
        size_t nLength;
        uint32_t nStatus;
        Field eField;
        uint64_t nExpected;
    } cases[] = {
        {"frame counter, big-endian", 0xA5A50005u, 4, ZT_OK, kCounter, 0x10203040},
        {"frame counter, little-endian", 0xA5A50105u, 4, ZT_OK, kCounter, 0x40302010},
        {"region width, two bytes", 0xA5A5010Au, 2, ZT_OK, kChunkWidth, 0x2010},
        {"region height, two bytes", 0xA5A5010Bu, 2, ZT_OK, kChunkHeight, 0x2010},
        {"region width, one byte: kept", 0xA5A5010Au, 1, ZT_OK, kChunkWidth, 0},
        {"little-endian row in the big-endian family", 0xA5A5000Au, 2, ZT_E_NOT_SUPPORTED,
         kChunkWidth, 0},
        {"row of no family, short", 0xA5A50020u, 2, ZT_E_NOT_SUPPORTED, kCounter, 0},
        {"row 0 of the big-endian family", 0xA5A50000u, 4, ZT_E_NOT_SUPPORTED, kCounter, 0},
        {"unknown identifier", 0x12345678u, 4, ZT_E_NOT_SUPPORTED, kCounter, 0},
        {"3D width sets both widths", 0xA5A53D01u, 2, ZT_OK, kWidths, 0x2010},
        {"3D height sets both heights", 0xA5A53D02u, 2, ZT_OK, kHeights, 0x2010},
        {"3D width, one byte: kept", 0xA5A53D01u, 1, ZT_OK, kWidths, 0},
        {"pixel type, little-endian", 0xA5A5010Eu, 4, ZT_OK, kPixel, 0x40302010},
        {"white balance, little-endian halves", 0xA5A5010Fu, 6, ZT_OK, kRedGreenBlue,
         0x2010 + 0x4030 + 0x6050},
        {"white balance, too short", 0xA5A5010Fu, 5, ZT_OK, kRedGreenBlue, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        ZT_TS_FRAME_INFO info;
        std::memset(&info, 0, sizeof(info));
        const SINGLE_CHUNK_DATA stChunk{c.nId, 0, c.nLength};
        EXPECT_EQ(ParseSingleChunk(buffer, sizeof(buffer), stChunk, &info), c.nStatus);
        switch (c.eField) {
            case kCounter:
                EXPECT_EQ(info.nFrameCounter, c.nExpected);
                break;
            case kChunkWidth:
                EXPECT_EQ(info.nChunkWidth, c.nExpected);
                break;
            case kChunkHeight:
                EXPECT_EQ(info.nChunkHeight, c.nExpected);
                break;
            case kWidths:
                // The full-width field and the narrow one must both follow the chunk, or readers
                // of the two would see different sizes.
                EXPECT_EQ(info.nWidthEx, c.nExpected);
                EXPECT_EQ(info.nWidth, c.nExpected);
                break;
            case kHeights:
                EXPECT_EQ(info.nHeightEx, c.nExpected);
                EXPECT_EQ(info.nHeight, c.nExpected);
                break;
            case kPixel:
                EXPECT_EQ(info.enPixelType, c.nExpected);
                break;
            case kRedGreenBlue:
                // The six bytes give three 16-bit values, 0x2010, 0x4030 and 0x6050, which add up
                // to 0xC090. With five bytes none of them may be written, so the sum stays 0.
                EXPECT_EQ(uint64_t{info.nRed} + info.nGreen + info.nBlue, c.nExpected);
                break;
        }
    }
    // A caller-chosen custom pixel type is not overwritten by the chunk.
    ZT_TS_FRAME_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.enPixelType = 0x80180001u;
    // The same chunk wrote 0x40302010 into a zeroed record in the table above. Here it is skipped
    // but still answers OK, so the status does not tell whether the type was taken.
    EXPECT_EQ(ParseSingleChunk(buffer, sizeof(buffer), SINGLE_CHUNK_DATA{0xA5A5010Eu, 0, 4}, &info),
              ZT_OK);
    EXPECT_EQ(info.enPixelType, 0x80180001u);
}

TEST(GenTLFrameAssembly, SubImagesOnlyWhereThePartsFitTheFrame) {
    constexpr uint32_t kWidth = 8;
    constexpr uint32_t kHeight = 12;
    std::vector<uint8_t> image(kWidth * kHeight);
    // The frame is 96 bytes with a pitch of 8. The spacing is the height divided by the count,
    // rounded down: 12 / 5 = 2 lines or 16 bytes, leaving 16 bytes unused at the end. A part may
    // be lower than its spacing but not higher, and 13 parts would get a spacing of 0. A single
    // part is an ordinary frame and gives no table.
    const struct {
        uint32_t nCount;
        uint32_t nPartHeight;
        uint64_t nFrameLen;  // what the record says the frame holds
        uint32_t nExpectedCount;
        uint64_t nPartSize;
        uint64_t nDataLen;
    } cases[] = {
        {3, 4, kWidth * kHeight, 3, 32, 32},
        {3, 2, kWidth * kHeight, 3, 32, 16},  // lower parts than their spacing
        {5, 2, kWidth * kHeight, 5, 16, 16},  // a remainder of lines past the last part
        {12, 1, kWidth * kHeight, 12, 8, 8},  // more parts than the table first holds
        {3, 5, kWidth * kHeight, 0, 0, 0},    // parts taller than their share
        {13, 1, kWidth * kHeight, 0, 0, 0},   // more parts than lines
        {UINT32_MAX, 1, kWidth * kHeight, 0, 0, 0},
        {3, UINT32_MAX, kWidth * kHeight, 0, 0, 0},
        {3, 0, kWidth * kHeight, 0, 0, 0},
        {1, 12, kWidth * kHeight, 0, 0, 0},
        {0, 4, kWidth * kHeight, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nCount << " parts of " << c.nPartHeight << " lines");
        // A new node for each case, so a table that grew for 12 parts cannot help a later case.
        std::unique_ptr<GenTLBufferNode> pNode = AllocBufferNode(0, 1);
        ASSERT_NE(pNode, nullptr);
        ZT_TS_FRAME_OUT frame;
        std::memset(&frame, 0, sizeof(frame));
        frame.pBufAddr = image.data();
        // Only the full-width fields are set and the narrow ones stay zero, so the part width of 8
        // checked below cannot come from those.
        frame.stFrameInfo.nWidthEx = kWidth;
        frame.stFrameInfo.nHeightEx = kHeight;
        frame.stFrameInfo.nFrameLenEx = c.nFrameLen;
        frame.stFrameInfo.enPixelType = 0x01080001u;
        FillSubImageInfo(*pNode, &frame, c.nCount, c.nPartHeight);
        // Has to stop the test on a mismatch, because the loop below reads as many list entries as
        // the case expects.
        ASSERT_EQ(frame.stFrameInfo.nSubImageCount, c.nExpectedCount);
        // Expected even when the count is 0, so a reader must go by the count and not by the
        // pointer.
        ASSERT_NE(frame.stFrameInfo.pSubImageList, nullptr);
        for (uint32_t i = 0; i < c.nExpectedCount; ++i) {
            const ZT_TS_SUB_IMAGE_INFO& part = frame.stFrameInfo.pSubImageList[i];
            EXPECT_EQ(part.nWidth, kWidth);
            EXPECT_EQ(part.nHeight, c.nPartHeight);
            EXPECT_EQ(part.nPartSize, c.nPartSize);
            EXPECT_EQ(part.nDataLen, c.nDataLen);
            EXPECT_EQ(part.pData, image.data() + i * c.nPartSize);
            // The data of the last part must still end inside the image: for 12 parts it ends at
            // 11 * 8 + 8 = 96, exactly the end.
            EXPECT_LE(part.pData + part.nDataLen, image.data() + image.size());
        }
    }
}

}  // namespace
