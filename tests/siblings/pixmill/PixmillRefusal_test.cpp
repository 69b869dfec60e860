// What every entry refuses, and that a refusal writes nothing but the size it reports.
#include <cmath>

#include "PixmillLib.h"

namespace pixmill_test {
namespace {

// Calls the entries with arguments they must turn down and checks the status and, for conversions
// and in-memory saves, that the caller's buffer is untouched. ConvertRefusals and SaveRefusals are
// driven by tables, one row to a test, each row varying a small fixed image. The other tests make
// several calls in a row, and where they reuse a record, fields set for one call stay in force for
// the next, so the order of their lines matters.
TEST_F(PixmillTest, NullHandleAndNullRecord) {
    MP_PIXEL_CONVERT_PARAM_EX p{};
    for (auto call : {lib.convert, lib.convertEx, lib.save, lib.saveEx, lib.saveFile,
                      lib.saveFileEx2, lib.cloud, lib.decode, lib.vkDecode}) {
        // The same conversion record goes to every entry, whatever record that entry takes, so
        // this check leans on the handle being judged before the record is read.
        EXPECT_EQ(call(nullptr, &p), ZT_E_HANDLE);
        EXPECT_EQ(call(h, nullptr), ZT_E_INVALID_PARAM);
    }
    EXPECT_EQ(lib.threads(nullptr, 2), ZT_E_HANDLE);
    EXPECT_EQ(lib.destroy(nullptr), ZT_E_HANDLE);
}

// One conversion of a 4 x 4 image. The two lengths are what the record claims, not the sizes of
// the real buffers.
struct ConvertRefusal {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    uint32_t src, dst, method;
    uint32_t srcLen, dstSize;
    uint32_t status;
    uint32_t reported;  // destination length written back
};

// Each row is a test of its own with a new handle, so one refusal cannot affect the next.
class ConvertRefusals : public PixmillTest, public ::testing::WithParamInterface<ConvertRefusal> {};

TEST_P(ConvertRefusals, AnswerTheirStatus) {
    const ConvertRefusal& c = GetParam();
    // Both buffers really hold 64 bytes, so a write beyond a smaller claimed size still lands in
    // the 0xEE filling and shows.
    std::vector<uint8_t> in(64, 1), out(64, 0xEE);
    MP_PIXEL_CONVERT_PARAM_EX p{};
    p.nWidth = 4, p.nHeight = 4, p.enSrcPixelType = c.src, p.pSrcData = in.data(),
    p.nSrcDataLen = c.srcLen;
    p.enDstPixelType = c.dst, p.pDstBuffer = out.data(), p.nDstBufferSize = c.dstSize,
    p.nMethodValue = c.method;
    EXPECT_EQ(lib.convertEx(h, &p), c.status);
    // The record starts zeroed, so 0 here means that no size was reported.
    EXPECT_EQ(p.nDstLen, c.reported);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
}

// The sizes follow from 16 pixels. Mono8 needs 16 source bytes, so 15 is one short; RGB8 needs 16
// * 3 = 48, so 47 overflows and 48 is reported; RGBa16 needs 16 * 8 = 128.
INSTANTIATE_TEST_SUITE_P(
    Table, ConvertRefusals,
    ::testing::Values(ConvertRefusal{"UnknownSource", 0xFFFFFFFF, MP_PIXEL_RGB8, 2, 64, 64,
                                     ZT_E_NOT_SUPPORTED, 0},
                      ConvertRefusal{"UnknownDestination", MP_PIXEL_Mono8, 0xFFFFFFFF, 2, 64, 64,
                                     ZT_E_NOT_SUPPORTED, 0},
                      ConvertRefusal{"PackedDestination", MP_PIXEL_Mono8, MP_PIXEL_Mono12Packed, 2,
                                     64, 64, ZT_E_NOT_SUPPORTED, 0},
                      ConvertRefusal{"BadMethod", MP_PIXEL_BayerRG8, MP_PIXEL_RGB8, 4, 64, 64,
                                     ZT_E_INVALID_PARAM, 0},
                      ConvertRefusal{"ShortSource", MP_PIXEL_Mono8, MP_PIXEL_RGB8, 2, 15, 64,
                                     ZT_E_INVALID_PARAM, 0},
                      ConvertRefusal{"SmallDestination", MP_PIXEL_Mono8, MP_PIXEL_RGB8, 2, 16, 47,
                                     ZT_E_OVERFLOW, 48},
                      ConvertRefusal{"SmallDestination16", MP_PIXEL_BayerRG12, MP_PIXEL_RGBa16, 6,
                                     32, 64, ZT_E_OVERFLOW, 128}),
    [](const auto& info) { return std::string(info.param.name); });

// Both byte counts fit their images, 3 * 2 * 2 = 12 for 4:2:2 and 2 * 4 * 1.5 = 12 for 4:1:1, so
// only the width can be refused: 3 is not a multiple of 2, nor 2 of 4.
TEST_F(PixmillTest, YuvWidthMustHoldWholePixelGroups) {
    std::vector<uint8_t> out;
    EXPECT_EQ(Convert(MP_PIXEL_YUV422_8, std::vector<uint8_t>(12, 128), 3, 2, MP_PIXEL_RGB8, out),
              ZT_E_INVALID_PARAM);
    EXPECT_EQ(Convert(MP_PIXEL_YUV411_8, std::vector<uint8_t>(12, 128), 2, 4, MP_PIXEL_RGB8, out),
              ZT_E_INVALID_PARAM);
}

struct SaveRefusal {
    const char* name;
    uint32_t pixel, type, quality, method, bufSize;
    uint32_t status;
    // Set for the rows that fail only on buffer size; the others must leave the length at 0.
    bool reportsSize;
};

class SaveRefusals : public PixmillTest, public ::testing::WithParamInterface<SaveRefusal> {};

TEST_P(SaveRefusals, AnswerTheirStatus) {
    const SaveRefusal& c = GetParam();
    std::vector<uint8_t> img(16 * 16, 9), buf(4096, 0xEE);
    MP_SAVE_IMAGE_PARAM p{};
    p.enPixelType = c.pixel, p.pData = img.data(), p.nDataLen = uint32_t(img.size()), p.nWidth = 16,
    p.nHeight = 16;
    p.enImageType = c.type, p.pImageBuffer = buf.data(), p.nBufferSize = c.bufSize,
    p.nJpgQuality = c.quality;
    p.nMethodValue = c.method;
    EXPECT_EQ(lib.save(h, &p), c.status);
    if (c.reportsSize) {
        // The exact length of a JPEG depends on the encoder, so the test asks only for more than
        // was offered.
        EXPECT_GT(p.nImageLen, c.bufSize);
    } else {
        EXPECT_EQ(p.nImageLen, 0u);
    }
    // The whole 4096 bytes are compared, so a partial write shows even where the record offers
    // only 10.
    EXPECT_EQ(buf, std::vector<uint8_t>(4096, 0xEE));
}

// Qualities 0 and 101 lie just outside 1 to 100. The 16 x 16 grey image has 256 pixel bytes, so a
// BMP of it cannot fit in 100.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveRefusals,
    ::testing::Values(SaveRefusal{"QualityZero", MP_PIXEL_Mono8, MP_IMAGE_JPEG, 0, 2, 4096,
                                  ZT_E_INVALID_PARAM, false},
                      SaveRefusal{"Quality101", MP_PIXEL_Mono8, MP_IMAGE_JPEG, 101, 2, 4096,
                                  ZT_E_INVALID_PARAM, false},
                      SaveRefusal{"ImageType2", MP_PIXEL_Mono8, 2, 80, 2, 4096, ZT_E_NOT_SUPPORTED,
                                  false},
                      SaveRefusal{"UnknownPixel", 0xFFFFFFFF, MP_IMAGE_BMP, 80, 2, 4096,
                                  ZT_E_NOT_SUPPORTED, false},
                      SaveRefusal{"BadMethod", MP_PIXEL_BayerRG8, MP_IMAGE_BMP, 80, 5, 4096,
                                  ZT_E_INVALID_PARAM, false},
                      SaveRefusal{"SmallBmpBuffer", MP_PIXEL_Mono8, MP_IMAGE_BMP, 80, 2, 100,
                                  ZT_E_OVERFLOW, true},
                      SaveRefusal{"SmallJpegBuffer", MP_PIXEL_Mono8, MP_IMAGE_JPEG, 80, 2, 10,
                                  ZT_E_OVERFLOW, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PixmillTest, FileSaveRefusals) {
    std::vector<uint8_t> img(16, 1);
    MP_SAVE_IMAGE_TO_FILE_PARAM_EX2 p{};
    p.nWidth = 4, p.nHeight = 4, p.enPixelType = MP_PIXEL_Mono8, p.pData = img.data(),
    p.nDataLen = 16;
    p.nJpgQuality = 80, p.nMethodValue = 2, p.pImagePath = "/nonexistent-dir/x.png";
    p.enImageType = MP_FILE_PNG;
    // Everything but the directory is in order, so the status has to come from the attempt to
    // create the file.
    EXPECT_EQ(lib.saveFileEx2(h, &p), ZT_E_FILE);
    p.enImageType = 4;
    // The path still cannot be opened, so this status also shows that the image type is judged
    // before the file is touched. The quality check below relies on the same order.
    EXPECT_EQ(lib.saveFileEx2(h, &p), ZT_E_NOT_SUPPORTED);
    p.enImageType = MP_FILE_JPEG, p.nJpgQuality = 0;
    EXPECT_EQ(lib.saveFileEx2(h, &p), ZT_E_INVALID_PARAM);
    p.pImagePath = nullptr;
    EXPECT_EQ(lib.saveFileEx2(h, &p), ZT_E_INVALID_PARAM);
    // The high half of the length counts: 16 bytes plus 4 GiB still describes a 4x4 image.
    p.pImagePath = "", p.enImageType = MP_FILE_BMP, p.nDataLen = 15, p.nDataLenHigh = 0;
    EXPECT_EQ(lib.saveFileEx2(h, &p), ZT_E_INVALID_PARAM);
}

TEST_F(PixmillTest, PointCloudRefusals) {
    std::vector<uint8_t> src(24, 0), dst(256);
    MP_SAVE_POINT_CLOUD_PARAM p{};
    p.nLinePntNum = 2, p.nLineNum = 1, p.enSrcPixelType = MP_PIXEL_Coord3D_ABC32f,
    p.pSrcData = src.data();
    // Two points of three 4-byte floats take 2 * 12 = 24 bytes, which makes 23 one short. Each
    // later step puts right the field broken before it, so one fault is tested at a time.
    p.nSrcDataLen = 24, p.pDstBuf = dst.data(), p.nDstBufSize = 256, p.enPointCloudFileType = 3;
    EXPECT_EQ(lib.cloud(h, &p), ZT_E_INVALID_PARAM);
    p.enPointCloudFileType = MP_CLOUD_PLY, p.nSrcDataLen = 23;
    EXPECT_EQ(lib.cloud(h, &p), ZT_E_INVALID_PARAM);
    p.nSrcDataLen = 24, p.enSrcPixelType = MP_PIXEL_Mono8;
    EXPECT_EQ(lib.cloud(h, &p), ZT_E_NOT_SUPPORTED);
}

TEST_F(PixmillTest, SetterRefusals) {
    // NaN compares false with everything, so a plain test for value <= 0 would let it through.
    EXPECT_EQ(lib.bayerGamma(h, std::nanf("")), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.bayerGamma(h, 0.0f), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.monoGamma(h, -1.0f), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.threads(h, 65), ZT_E_INVALID_PARAM);
    // Zero is an accepted thread count, unlike a gamma of zero.
    EXPECT_EQ(lib.threads(h, 0), ZT_OK);
    EXPECT_EQ(lib.filter(h, 2), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.filter(h, 1), ZT_OK);
    // Every entry checks its handle and its record.
    for (PixmillLib::Call c :
         {lib.rotate, lib.flip, lib.gammaParam, lib.ccm, lib.ccmEx, lib.clut, lib.contrast,
          lib.sharpen, lib.colorCorrect, lib.noiseEstimate, lib.spatialDenoise, lib.lscCalib,
          lib.lscCorrect, lib.bayerNoiseEstimate, lib.bayerSpatialDenoise}) {
        // With both arguments null, the handle decides the status.
        EXPECT_EQ(c(nullptr, nullptr), ZT_E_HANDLE);
        EXPECT_EQ(c(h, nullptr), ZT_E_INVALID_PARAM);
    }
}

}  // namespace
}  // namespace pixmill_test
