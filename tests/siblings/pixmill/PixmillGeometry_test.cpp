// Rotation and flipping: every orientation on a small image whose pixels are all different,
// in one and three bytes a pixel, and the refusals of the geometry entries.
#include <vector>

#include "PixmillLib.h"

namespace pixmill_test {
namespace {

// The 3 x 2 image  a b c / d e f  as letters, one value per channel.
std::vector<uint8_t> Pixels(const char* letters, int nBytes) {
    std::vector<uint8_t> out;
    for (const char* c = letters; *c; ++c)
        for (int k = 0; k < nBytes; ++k)
            out.push_back(uint8_t(*c + 40 * k));  // each channel its own value
    return out;
}

class PixmillGeometry : public PixmillTest {
  protected:
    uint32_t Run(bool bRotate, uint32_t nType, int nBytes, uint32_t nOp, uint32_t w, uint32_t ht,
                 const std::vector<uint8_t>& src, std::vector<uint8_t>& dst, MP_ROTATE_PARAM& p,
                 uint32_t nDstSize = 0) {
        const bool bSwap = bRotate && nOp != 2;
        p = MP_ROTATE_PARAM{};
        p.enPixelType = nType, p.nWidth = w, p.nHeight = ht, p.nSrcPitch = w * uint32_t(nBytes);
        p.pSrcData = src.data(), p.nSrcDataLen = uint32_t(src.size());
        p.nDstPitch = (bSwap ? ht : w) * uint32_t(nBytes);
        dst.assign(nDstSize ? nDstSize : src.size(), 0xEE);
        p.pDstData = dst.data(), p.nDstBufSize = uint32_t(dst.size()), p.nAngleOrFlip = nOp;
        p.nRowAlign = bRotate ? 64 : 0;
        return (bRotate ? lib.rotate : lib.flip)(h, &p);
    }
};

TEST_F(PixmillGeometry, EveryOrientationIsExact) {
    struct {
        bool bRotate;
        uint32_t nOp, nWidth, nHeight;
        const char* result;
    } cases[] = {
        {true, 1, 2, 3, "daebfc"},   // 90 clockwise
        {true, 2, 3, 2, "fedcba"},   // 180
        {true, 3, 2, 3, "cfbead"},   // 270 clockwise
        {false, 1, 3, 2, "defabc"},  // rows upside down
        {false, 2, 3, 2, "cbafed"},  // rows mirrored
    };
    const struct {
        uint32_t nType;
        int nBytes;
    } types[] = {{MP_PIXEL_Mono8, 1}, {MP_PIXEL_RGB8, 3}, {MP_PIXEL_BGR8, 3}};
    for (const auto& t : types)
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "type " << t.nType << " rotate " << c.bRotate << " op " << c.nOp);
            const std::vector<uint8_t> src = Pixels("abcdef", t.nBytes);
            std::vector<uint8_t> dst;
            MP_ROTATE_PARAM p;
            ASSERT_EQ(Run(c.bRotate, t.nType, t.nBytes, c.nOp, 3, 2, src, dst, p), ZT_OK);
            EXPECT_EQ(dst, Pixels(c.result, t.nBytes));
            EXPECT_EQ(p.nWidth, c.nWidth);
            EXPECT_EQ(p.nHeight, c.nHeight);
            EXPECT_EQ(p.nDstDataLen, src.size());
        }
}

TEST_F(PixmillGeometry, FourQuarterTurnsOfAWideImageComeBack) {
    // Larger than one work tile in both directions, with odd sizes.
    const uint32_t w = 131, hgt = 70;
    std::vector<uint8_t> img(size_t(w) * hgt * 3);
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = uint8_t(i * 7 + i / 251);
    std::vector<uint8_t> cur = img, next;
    uint32_t cw = w, ch = hgt;
    for (int turn = 0; turn < 4; ++turn) {
        MP_ROTATE_PARAM p;
        ASSERT_EQ(Run(true, MP_PIXEL_RGB8, 3, 1, cw, ch, cur, next, p), ZT_OK);
        cw = p.nWidth, ch = p.nHeight;
        cur = next;
    }
    EXPECT_EQ(cw, w);
    EXPECT_EQ(cur, img);
}

TEST_F(PixmillGeometry, Refusals) {
    const std::vector<uint8_t> src = Pixels("abcdef", 1);
    std::vector<uint8_t> dst;
    MP_ROTATE_PARAM p;
    EXPECT_EQ(Run(true, MP_PIXEL_Mono8, 1, 0, 3, 2, src, dst, p), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(Run(true, MP_PIXEL_Mono8, 1, 4, 3, 2, src, dst, p), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(Run(false, MP_PIXEL_Mono8, 1, 3, 3, 2, src, dst, p), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(Run(true, MP_PIXEL_BayerRG8, 1, 1, 3, 2, src, dst, p), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(Run(true, MP_PIXEL_Mono16, 1, 1, 3, 2, src, dst, p), ZT_E_NOT_SUPPORTED);
    // Too small a destination: the size needed, nothing written, the size unchanged.
    EXPECT_EQ(Run(true, MP_PIXEL_Mono8, 1, 1, 3, 2, src, dst, p, 5), ZT_E_OVERFLOW);
    EXPECT_EQ(p.nDstDataLen, 6u);
    EXPECT_EQ(dst, std::vector<uint8_t>(5, 0xEE));
    EXPECT_EQ(p.nWidth, 3u);
    // A source shorter than its image, and line pitches that disagree with the image.
    MP_ROTATE_PARAM q;
    ASSERT_EQ(Run(true, MP_PIXEL_Mono8, 1, 1, 3, 2, src, dst, q), ZT_OK);
    q.nWidth = 3, q.nHeight = 2, q.nSrcDataLen = 5;
    EXPECT_EQ(lib.rotate(h, &q), ZT_E_INVALID_PARAM);
    q.nSrcDataLen = 6, q.nDstPitch = 3;  // a quarter turn's rows are two pixels long
    EXPECT_EQ(lib.rotate(h, &q), ZT_E_INVALID_PARAM);
}

TEST_F(PixmillGeometry, InPlaceFlipAndHalfTurn) {
    for (uint32_t op : {1u, 2u}) {
        std::vector<uint8_t> img = Pixels("abcdef", 3);
        MP_ROTATE_PARAM p{};
        p.enPixelType = MP_PIXEL_RGB8, p.nWidth = 3, p.nHeight = 2, p.nSrcPitch = 9;
        p.pSrcData = img.data(), p.nSrcDataLen = 18, p.nDstPitch = 9, p.pDstData = img.data();
        p.nDstBufSize = 18, p.nAngleOrFlip = op;
        ASSERT_EQ(lib.flip(h, &p), ZT_OK);
        EXPECT_EQ(img, Pixels(op == 1 ? "defabc" : "cbafed", 3));
        p.nRowAlign = 64, p.nAngleOrFlip = 2;
        const std::vector<uint8_t> fresh = Pixels("abcdef", 3);
        std::copy(fresh.begin(), fresh.end(), img.begin());  // the same buffer
        ASSERT_EQ(lib.rotate(h, &p), ZT_OK);
        EXPECT_EQ(img, Pixels("fedcba", 3));
    }
}

}  // namespace
}  // namespace pixmill_test
