// Splitting interleaved exposures: which source rows land in which output, the rows dropped,
// the pair rule of 0x01080046, the refusals in their order, and an output too small leaving
// every output unwritten.
#include <gtest/gtest.h>

#include <vector>

#include "Modules/MediaProcess/MediaProcess.h"
#include "Tessaro/ZtErrorCode.h"
#include "kit/LogCapture.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kPaired = 0x01080046;
constexpr uint32_t kMono16 = 0x01100007;

// Holds the source, the outputs and the record that points into both. A copy would still point
// into the original's vectors, so each case builds its own and uses it in place.
struct Split {
    std::vector<uint8_t> src;
    std::vector<std::vector<uint8_t>> out;
    ZT_TS_RECONSTRUCT_IMAGE_PARAM p{};

    // Every byte of source row r holds r (and its column in the low bits for wide rows).
    Split(uint32_t type, uint32_t w, uint32_t h, uint32_t bytesPerPixel, uint32_t n,
          size_t outSize) {
        src.resize(size_t(w) * h * bytesPerPixel);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t(i / (size_t(w) * bytesPerPixel));
        p.nWidth = w, p.nHeight = h, p.enPixelType = type, p.pSrcData = src.data();
        p.nSrcDataLen = uint32_t(src.size()), p.nExposureNum = n, p.enReconstructMethod = 1;
        // The 0xEE fill is a value no source row here has, so an untouched output byte can be
        // recognised.
        out.assign(n, std::vector<uint8_t>(outSize, 0xEE));
        for (uint32_t k = 0; k < n; ++k) {
            p.stDstBufList[k].pBuf = out[k].data();
            p.stDstBufList[k].nBufSize = uint32_t(outSize);
        }
    }
    // The source rows output k holds, read from the first byte of each of its rows.
    std::vector<int> Rows(uint32_t k, size_t rowSize) const {
        // Needs the Height that a successful call wrote into the record; after a refusal it may be
        // zero or only partly meaningful.
        std::vector<int> rows;
        for (uint32_t r = 0; r < p.stDstBufList[k].Height; ++r)
            rows.push_back(out[k][r * rowSize]);
        return rows;
    }
};

// Row r goes to output r % n, and only whole rounds are used: 10 rows over 3 exposures give 3 each
// and row 9 is dropped. The paired type deals out two rows at a time, so 2 exposures use rounds of
// 4 and drop rows 8 and 9, while 3 use a single round of 6 and drop rows 6 to 9.
TEST(MediaReconstruct, RowsGoToTheirExposures) {
    const struct {
        uint32_t type, w, h, bytes, n, height;
        std::vector<std::vector<int>> rows;
    } cases[] = {
        {kMono8, 100, 10, 1, 3, 3, {{0, 3, 6}, {1, 4, 7}, {2, 5, 8}}},
        {kPaired, 100, 10, 1, 2, 4, {{0, 1, 4, 5}, {2, 3, 6, 7}}},
        {kPaired, 100, 10, 1, 3, 2, {{0, 1}, {2, 3}, {4, 5}}},
        {kMono16, 100, 4, 2, 2, 2, {{0, 2}, {1, 3}}},
        {kMono8,
         7,
         16,
         1,
         8,
         2,
         {{0, 8}, {1, 9}, {2, 10}, {3, 11}, {4, 12}, {5, 13}, {6, 14}, {7, 15}}},
    };
    // No library is loaded for these tests; the splitting is done by the front alone.
    CMediaProcess media;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " h " << c.h << " n " << c.n);
        Split s(c.type, c.w, c.h, c.bytes, c.n, 4096);
        ASSERT_EQ(media.ReconstructImage(&s.p), ZT_OK);
        const size_t rowSize = size_t(c.w) * c.bytes;
        for (uint32_t k = 0; k < c.n; ++k) {
            const ZT_TS_OUTPUT_IMAGE_INFO& o = s.p.stDstBufList[k];
            EXPECT_EQ(o.nWidth, c.w);
            EXPECT_EQ(o.Height, c.height);
            EXPECT_EQ(o.enPixelType, c.type);
            EXPECT_EQ(o.nBufLen, rowSize * c.height);
            EXPECT_EQ(s.Rows(k, rowSize), c.rows[k]) << k;
            // Whole rows copied, nothing past them.
            EXPECT_EQ(s.out[k][rowSize * c.height - 1], c.rows[k].back());
            // The largest result here is 400 bytes of the 4096 offered, so this byte exists and
            // must still hold the fill.
            EXPECT_EQ(s.out[k][rowSize * c.height], 0xEE);
        }
    }
}

// Where a case breaks two rules, the expected line shows which check runs first: with 9 exposures
// and method 2, it is the exposure count that is reported.
TEST(MediaReconstruct, RefusalsInTheirOrder) {
    CMediaProcess media;
    LogCapture log;
    EXPECT_EQ(media.ReconstructImage(nullptr), ZT_E_INVALID_PARAM);
    const struct {
        uint32_t n, method, type, lenDelta;
        const char* line;
    } cases[] = {
        {1, 1, kMono8, 0, "Input param: nExposureNum is invalid. Ret[0x80000004]"},
        {9, 1, kMono8, 0, "Input param: nExposureNum is invalid. Ret[0x80000004]"},
        {2, 2, kMono8, 0, "Input param: enReconstructMethod[2] is invalid. Ret[0x80000004]"},
        {9, 2, kMono8, 0, "Input param: nExposureNum is invalid. Ret[0x80000004]"},
        {2, 1, 0x81080001, 0,
         "Input param: VK PixelFormat is not support, enPixelType[81080001], Ret[0x80000004]"},
        {2, 1, kMono8, 1, "Input param: data length is invalid. PixelBits[8] Ret[0x80000004]"},
        // A compressed type is not VK: it meets the length check (24 bits a pixel here).
        {2, 1, 0x80180001, 0, "Input param: data length is invalid. PixelBits[24] Ret[0x80000004]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The record is built for two outputs and altered afterwards, because the constructor
        // would fill one list entry for each exposure, even for a count that is out of range.
        Split s(c.type, 100, 10, 1, 2, 4096);
        s.p.nExposureNum = c.n, s.p.enReconstructMethod = c.method;
        // One byte less than 100 * 10 is enough to be refused. The 24-bit type fails the same
        // check without a change, since it needs 3000 bytes and has 1000.
        s.p.nSrcDataLen -= c.lenDelta;
        // Several cases expect the same line, so an earlier match must not count for a later one.
        log.Clear();
        EXPECT_EQ(media.ReconstructImage(&s.p), ZT_E_INVALID_PARAM);
        EXPECT_TRUE(log.Contains(c.line));
        EXPECT_EQ(s.out[0][0], 0xEE);
    }
    Split s(kMono8, 100, 10, 1, 2, 4096);
    s.p.pSrcData = nullptr;
    EXPECT_EQ(media.ReconstructImage(&s.p), ZT_E_INVALID_PARAM);
}

TEST(MediaReconstruct, AnOutputTooSmallLeavesEveryOutputUnwritten) {
    CMediaProcess media;
    LogCapture log;
    Split s(kMono8, 100, 10, 1, 3, 300);
    // Each output needs 3 rows of 100 bytes. The middle one is a single byte short, with good
    // buffers on either side of it.
    s.p.stDstBufList[1].nBufSize = 299;
    EXPECT_EQ(media.ReconstructImage(&s.p), ZT_E_OVERFLOW);
    const ZT_TS_OUTPUT_IMAGE_INFO* o = s.p.stDstBufList;
    // The output before the failing one is reset, with zero sizes and an all-ones type, but keeps
    // the length it needs. The failing one keeps its sizes, so the caller can see what was
    // required, and the one after it has its height but no width.
    EXPECT_EQ(o[0].nWidth, 0u);
    EXPECT_EQ(o[0].Height, 0u);
    EXPECT_EQ(o[0].enPixelType, 0xFFFFFFFFu);
    EXPECT_EQ(o[0].nBufLen, 300u);
    EXPECT_EQ(o[1].nWidth, 100u);
    EXPECT_EQ(o[1].Height, 3u);
    EXPECT_EQ(o[1].nBufLen, 300u);
    EXPECT_EQ(o[2].Height, 3u);
    EXPECT_EQ(o[2].nWidth, 0u);
    // Output 0 was large enough and still holds only the fill, so the sizes are checked before any
    // row is copied.
    for (const auto& out : s.out)
        EXPECT_EQ(out, std::vector<uint8_t>(300, 0xEE));
    EXPECT_TRUE(
        log.Contains("Input param: dst[1] buf is overflow,  nBufLen[300] nBufSize[299] "
                     "Height[3] RowDataSize[100] Ret[0x80000002]"));
    // A missing buffer counts the same.
    Split t(kMono8, 100, 10, 1, 3, 300);
    t.p.stDstBufList[2].pBuf = nullptr;
    EXPECT_EQ(media.ReconstructImage(&t.p), ZT_E_OVERFLOW);
    // The failure is now in the last output, so output 1 is one of those before it and has its
    // type reset.
    EXPECT_EQ(t.p.stDstBufList[1].enPixelType, 0xFFFFFFFFu);
}

}  // namespace
