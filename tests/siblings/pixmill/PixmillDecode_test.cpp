// JPEG and VK decoding: round trips, the size query, and refusal of damaged input.
#include <turbojpeg.h>

#include <random>

#include "PixmillLib.h"
#include "VkCodec.h"

namespace pixmill_test {
namespace {

// Compresses tightly packed rows at quality 95 without chroma subsampling. JPEG stays lossy even
// so, which is why callers compare lengths and types of the decoded image and not its pixels.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& img, int w, int h, bool grey) {
    tjhandle tj = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    // Pitch 0 means rows without padding. A null buf makes TurboJPEG allocate the output itself,
    // so it has to be released with tjFree.
    EXPECT_EQ(tjCompress2(tj, img.data(), w, 0, h, grey ? TJPF_GRAY : TJPF_RGB, &buf, &len,
                          grey ? TJSAMP_GRAY : TJSAMP_444, 95, 0),
              0);
    // The bytes are copied out before tjFree releases the library's buffer.
    std::vector<uint8_t> out(buf, buf + len);
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

class DecodeTest : public PixmillTest {
  protected:
    // Clears p on each call, so one p can serve several calls and holds just the results of the
    // last. An empty dst is passed as a null pointer with size 0.
    uint32_t Jpeg(const std::vector<uint8_t>& src, std::vector<uint8_t>& dst, MP_DECODE_PARAM& p) {
        p = {};
        p.pSrcBuf = src.data(), p.nSrcLen = uint32_t(src.size()), p.nOne = 1;
        p.pDstBuf = dst.empty() ? nullptr : dst.data(), p.nDstBufSize = uint32_t(dst.size());
        return lib.decode(h, &p);
    }
    // Works as Jpeg does, for the VK entry point; an empty dst turns the call into a size query.
    uint32_t Vk(const std::vector<uint8_t>& src, std::vector<uint8_t>& dst, MP_VK_DECODE_PARAM& p) {
        p = {};
        p.pSrcBuf = src.data(), p.nSrcLen = uint32_t(src.size());
        p.pDstBuf = dst.empty() ? nullptr : dst.data(), p.nDstBufSize = uint32_t(dst.size());
        return lib.vkDecode(h, &p);
    }
};

TEST_F(DecodeTest, JpegColourAndGrey) {
    for (bool grey : {false, true}) {
        const int w = 24, hh = 16, ch = grey ? 1 : 3;
        std::vector<uint8_t> img(w * hh * ch);
        for (size_t i = 0; i < img.size(); ++i)
            img[i] = uint8_t(i % 251);
        const auto jpg = EncodeJpeg(img, w, hh, grey);
        std::vector<uint8_t> out(img.size());
        MP_DECODE_PARAM p;
        ASSERT_EQ(Jpeg(jpg, out, p), ZT_OK);
        // The length is that of unpadded rows: 24 * 16 * 3 = 1152 bytes in colour, 384 in grey.
        EXPECT_EQ(p.nDstBufLen, img.size());
        EXPECT_EQ(p.enDstPixelType, grey ? MP_PIXEL_Mono8 : MP_PIXEL_RGB8);
        // Too small: the size needed and nothing written.
        std::vector<uint8_t> small(img.size() - 1, 0xEE);
        ASSERT_EQ(Jpeg(jpg, small, p), ZT_E_OVERFLOW);
        EXPECT_EQ(p.nDstBufLen, img.size());
        EXPECT_EQ(small[0], 0xEE);
    }
}

TEST_F(DecodeTest, JpegRefusesDamagedStreams) {
    std::vector<uint8_t> img(32 * 32 * 3, 90);
    const auto jpg = EncodeJpeg(img, 32, 32, false);
    std::vector<uint8_t> out(img.size());
    MP_DECODE_PARAM p;
    // A JPEG stream starts with FF D8, so a run of 0x42 fails at the first byte.
    std::vector<uint8_t> garbage(100, 0x42);
    EXPECT_EQ(Jpeg(garbage, out, p), ZT_E_INVALID_PARAM);
    // Two bytes leave just the start marker. The exact error may differ with the cut, so the check
    // is only that the call does not succeed.
    for (size_t cut : {size_t(2), size_t(20), jpg.size() / 2}) {
        std::vector<uint8_t> part(jpg.begin(), jpg.begin() + cut);
        EXPECT_NE(Jpeg(part, out, p), ZT_OK) << cut;
    }
}

// One frame format for the round trip. Bits 16 to 23 of pfnc give the bits per pixel, which fixes
// bytes: 0x0C is 12 bits, so 10 x 4 pixels take 60 bytes, and 3 x 3 pixels take 13.5, rounded up
// to 14.
struct VkCase {
    uint32_t pfnc;
    uint32_t w, h;
    uint32_t bytes;  // decoded bytes
    // The pixel type the decoder must report for pfnc.
    uint32_t lib;
};

TEST_F(DecodeTest, VkRoundTripIsByteExact) {
    const VkCase cases[] = {
        {0x01080001, 33, 7, 33 * 7, MP_PIXEL_Mono8},
        {0x01100005, 16, 5, 16 * 5 * 2, MP_PIXEL_Mono12},
        {0x010C0006, 10, 4, 60, MP_PIXEL_Mono12Packed},
        {0x010C0006, 3, 3, 14, MP_PIXEL_Mono12Packed},  // odd pixel count: one stream
        {0x01080009, 20, 6, 120, MP_PIXEL_BayerRG8},
        {0x01100012, 8, 8, 128, MP_PIXEL_BayerGB12},
        {0x0110002F, 8, 2, 32, MP_PIXEL_BayerRG16},
        {0x02180014, 9, 5, 135, MP_PIXEL_RGB8},
        {0x02200017, 4, 4, 64, MP_PIXEL_BGRa8},
        {0x02300033, 5, 3, 90, MP_PIXEL_RGB16},
        {0x0210001F, 6, 2, 24, MP_PIXEL_YUV422_8_UYVY},
    };
    // The fixed seed makes the noise the same in every run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (const VkCase& c : cases)
        for (int kind = 0; kind < 3; ++kind) {  // smooth, noise, constant
            SCOPED_TRACE(testing::Message() << std::hex << c.pfnc << " kind " << kind);
            std::vector<uint8_t> img(c.bytes);
            for (size_t i = 0; i < img.size(); ++i)
                img[i] = kind == 0 ? uint8_t(i / 3) : kind == 1 ? uint8_t(rng()) : uint8_t(0x5A);
            std::vector<uint8_t> enc;
            // Cameras send the VK code: bit 31 set.
            ASSERT_TRUE(vkcodec::Encode(c.pfnc | 0x80000000u, c.w, c.h, img.data(), c.bytes, enc));
            // Constant data must shrink to about half or less, with room for the header, one byte
            // per row and 8 bytes more.
            if (kind == 2) {
                EXPECT_LT(enc.size(), img.size() / 2 + vkcodec::kHeaderBytes + c.h + 8);
            }
            // The decoder is told of all five extra bytes, so it may write there without an
            // overflow; the checks below show that it reports and fills just the image.
            std::vector<uint8_t> out(c.bytes + 5, 0xCC);
            MP_VK_DECODE_PARAM p;
            ASSERT_EQ(Vk(enc, out, p), ZT_OK);
            EXPECT_EQ(p.nDstBufLen, c.bytes);
            EXPECT_EQ(p.nWidth, c.w);
            EXPECT_EQ(p.nHeight, c.h);
            EXPECT_EQ(p.enDstPixelType, c.lib);
            EXPECT_TRUE(std::equal(img.begin(), img.end(), out.begin()));
            EXPECT_EQ(out[c.bytes], 0xCC);  // nothing past the image
        }
}

TEST_F(DecodeTest, VkSizeQueryAndTooSmallBuffer) {
    std::vector<uint8_t> img(64 * 4, 7), enc;
    ASSERT_TRUE(vkcodec::Encode(0x81080001, 64, 4, img.data(), uint32_t(img.size()), enc));
    std::vector<uint8_t> none;
    MP_VK_DECODE_PARAM p;
    // With no destination the call still fails with the overflow status, but nDstBufLen tells the
    // caller how much to allocate.
    EXPECT_EQ(Vk(enc, none, p), ZT_E_OVERFLOW);
    EXPECT_EQ(p.nDstBufLen, img.size());
    std::vector<uint8_t> small(img.size() - 1, 0xEE);
    EXPECT_EQ(Vk(enc, small, p), ZT_E_OVERFLOW);
    EXPECT_EQ(p.nDstBufLen, img.size());
    EXPECT_EQ(small.back(), 0xEE);
}

// Every truncation and every single-byte change of a frame is refused or decodes within the
// buffer; none reads or writes outside (the sanitizer builds check the "outside").
TEST_F(DecodeTest, VkSurvivesDamage) {
    std::vector<uint8_t> img(12 * 5 * 2);
    std::mt19937 rng(2);
    // Both bytes of a sample stay at or below 0x0F, so the largest 16-bit value is 0x0F0F = 3855,
    // which fits in 12 bits.
    for (auto& v : img)
        v = uint8_t(rng() & 0x0F);
    std::vector<uint8_t> enc;
    ASSERT_TRUE(vkcodec::Encode(0x81100005, 12, 5, img.data(), uint32_t(img.size()), enc));
    std::vector<uint8_t> out(img.size());
    MP_VK_DECODE_PARAM p;
    // Cut 0 passes an empty source; the full length is left out because that frame is valid.
    for (size_t cut = 0; cut < enc.size(); ++cut) {
        std::vector<uint8_t> part(enc.begin(), enc.begin() + cut);
        EXPECT_NE(Vk(part, out, p), ZT_OK) << cut;
    }
    for (size_t i = 0; i < enc.size(); ++i) {
        std::vector<uint8_t> bad = enc;
        // The mask is not zero, so the byte is sure to change.
        bad[i] ^= 0xA5;
        const uint32_t st = Vk(bad, out, p);
        // Success is allowed here, since a changed data byte can still give a well-formed frame
        // with other pixels.
        if (st == ZT_OK) {
            EXPECT_LE(p.nDstBufLen, out.size());
        }
    }
    // A header whose length disagrees with its size and type.
    std::vector<uint8_t> bad = enc;
    bad[16] ^= 1;
    EXPECT_EQ(Vk(bad, out, p), ZT_E_INVALID_PARAM);
}

}  // namespace
}  // namespace pixmill_test
