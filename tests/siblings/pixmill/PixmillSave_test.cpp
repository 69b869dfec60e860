// Saves read back with the decoders of their formats: BMP by its header, JPEG with
// libjpeg-turbo (PSNR bound), PNG with libpng and TIFF with libtiff (exact); point clouds as
// text.
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "PixmillLib.h"
#include "kit/TempDir.h"

namespace pixmill_test {
namespace {

// Saves small generated images and point clouds through the library and reads the results back by
// other means. Smooth makes the images, SaveMem and SaveFile fill the records and call the
// library, and BmpPixels, DecodeJpeg, libpng and libtiff turn the output back into top-down pixels
// to compare. BMP, PNG and TIFF must match byte for byte, while JPEG only has to stay above 30 dB.
// Get32 builds a little-endian value byte by byte, so it needs no alignment, and widens the top
// byte first to keep its shift out of the sign bit.
uint32_t Get32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

// Gentle ramps lose little in JPEG, and the step of 30 between channels makes swapped colours
// show. Pixel x 3, y 2, channel 1 is 6 + 2 + 30 = 38. The largest image here, 64 x 48 in three
// channels, peaks at 126 + 47 + 60 = 233; a larger one could wrap past 255 and gain hard edges.
std::vector<uint8_t> Smooth(uint32_t w, uint32_t h, int channels) {
    std::vector<uint8_t> v(size_t(w) * h * channels);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                v[(size_t(y) * w + x) * channels + c] = uint8_t(x * 2 + y + c * 30);
    return v;
}

// Walks the length of a, so b must be at least as long. Equal images would divide by zero and get
// 99 instead. A mean squared error of 65 gives 10 * log10(65025 / 65), about 30 dB, the bound the
// tests use.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (se / a.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    // Binary mode keeps the bytes as stored; a file that cannot be opened gives an empty vector.
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<uint8_t> DecodeJpeg(const std::vector<uint8_t>& jpg, int pf, int& w, int& h) {
    tjhandle tj = tjInitDecompress();
    int sub, cs;
    // The header comes first because its width and height size the output buffer.
    EXPECT_EQ(tjDecompressHeader3(tj, jpg.data(), jpg.size(), &w, &h, &sub, &cs), 0);
    std::vector<uint8_t> out(size_t(w) * h * tjPixelSize[pf]);
    // A pitch of 0 tells TurboJPEG that rows are packed without padding, which matches the size of
    // out.
    EXPECT_EQ(tjDecompress2(tj, jpg.data(), jpg.size(), out.data(), w, 0, h, pf, 0), 0);
    tjDestroy(tj);
    return out;
}

// BMP pixels back in top-down RGB or grey order.
std::vector<uint8_t> BmpPixels(const std::vector<uint8_t>& b, uint32_t& w, uint32_t& h, int& bpp) {
    EXPECT_GE(b.size(), 54u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Get32(&b[2]), b.size());
    w = Get32(&b[18]), h = Get32(&b[22]), bpp = b[28];
    // Rows are padded to a multiple of four bytes: 7 RGB pixels take 21 bytes and a row of (21 +
    // 3) & ~3 = 24, while 7 grey pixels take 8.
    const uint32_t off = Get32(&b[10]), ch = bpp / 8, row = (w * ch + 3) & ~3u;
    EXPECT_EQ(b.size(), off + size_t(row) * h);
    std::vector<uint8_t> px;
    for (uint32_t y = 0; y < h; ++y) {
        // A BMP with a positive height stores its bottom row first, so output row 0 is read from
        // file row h - 1.
        const uint8_t* r = &b[off + size_t(h - 1 - y) * row];
        // Colour is stored blue, green, red, so 2 - c puts red first. For grey the stored byte is
        // taken as the value, without looking at the palette.
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < ch; ++c)
                px.push_back(ch == 3 ? r[x * 3 + 2 - c] : r[x]);
    }
    return px;
}

class SaveTest : public PixmillTest {
  protected:
    uint32_t SaveMem(uint32_t type, uint32_t quality, uint32_t pixel,
                     const std::vector<uint8_t>& img, uint32_t w, uint32_t hgt,
                     std::vector<uint8_t>& out) {
        // The fixed 4096 bytes cover headers and palette, which outweigh the pixels of tiny
        // images: a 7 x 5 grey image has only 35.
        out.assign(img.size() * 2 + 4096, 0);
        MP_SAVE_IMAGE_PARAM_EX p{};
        p.nWidth = w, p.nHeight = hgt, p.enPixelType = pixel, p.pData = img.data(),
        p.nDataLen = uint32_t(img.size());
        p.enImageType = type, p.pImageBuffer = out.data(), p.nBufferSize = uint32_t(out.size());
        p.nJpgQuality = quality, p.nMethodValue = MP_METHOD_BILINEAR;
        const uint32_t st = lib.saveEx(h, &p);
        // An empty result marks a failed save; otherwise only the reported length is kept, which
        // lets BmpPixels compare it with the size in the header.
        out.resize(st == ZT_OK ? p.nImageLen : 0);
        return st;
    }
    uint32_t SaveFile(uint32_t type, uint32_t pixel, const std::vector<uint8_t>& img, uint32_t w,
                      uint32_t hgt, const std::string& path, uint32_t method = MP_METHOD_BILINEAR) {
        MP_SAVE_IMAGE_TO_FILE_PARAM_EX2 p{};
        p.nWidth = w, p.nHeight = hgt, p.enPixelType = pixel, p.pData = img.data(),
        p.nDataLen = uint32_t(img.size());
        p.enImageType = type, p.pImagePath = path.c_str(), p.nJpgQuality = 90,
        p.nMethodValue = method;
        return lib.saveFileEx2(h, &p);
    }
    tessaro_test::TempDir dir;
};

TEST_F(SaveTest, BmpToMemoryHoldsTheSourcePixels) {
    for (auto [pixel, ch] : {std::pair{MP_PIXEL_RGB8, 3}, std::pair{MP_PIXEL_Mono8, 1}}) {
        const auto img = Smooth(7, 5, ch);  // 7 pixels: rows need padding
        std::vector<uint8_t> bmp;
        // Quality 0 must not matter for a BMP, although a JPEG save refuses it.
        ASSERT_EQ(SaveMem(MP_IMAGE_BMP, 0, pixel, img, 7, 5, bmp), ZT_OK);
        uint32_t w, hh;
        int bpp;
        EXPECT_EQ(BmpPixels(bmp, w, hh, bpp), img);
        EXPECT_EQ(w, 7u);
        EXPECT_EQ(hh, 5u);
        EXPECT_EQ(bpp, ch * 8);
    }
}

TEST_F(SaveTest, BgrSourceSavesAsTheSameColours) {
    auto rgb = Smooth(8, 4, 3), bgr = rgb;
    // Exchanging the outer bytes of each pixel gives a BGR copy of the same picture, so a save
    // that ignored the pixel type would come back with red and blue swapped.
    for (size_t i = 0; i < bgr.size(); i += 3)
        std::swap(bgr[i], bgr[i + 2]);
    std::vector<uint8_t> bmp;
    ASSERT_EQ(SaveMem(MP_IMAGE_BMP, 0, MP_PIXEL_BGR8, bgr, 8, 4, bmp), ZT_OK);
    uint32_t w, hh;
    int bpp;
    EXPECT_EQ(BmpPixels(bmp, w, hh, bpp), rgb);
    const std::string png = dir.Path() + "/bgr.png";
    ASSERT_EQ(SaveFile(MP_FILE_PNG, MP_PIXEL_BGR8, bgr, 8, 4, png), ZT_OK);
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&im, png.c_str()));
    // Setting the format between the two read calls makes libpng convert to RGB, so this test
    // checks colours and not how the file stores them.
    im.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(im));
    ASSERT_TRUE(png_image_finish_read(&im, nullptr, back.data(), 0, nullptr));
    EXPECT_EQ(back, rgb);
}

TEST_F(SaveTest, JpegToMemoryDecodesCloseToTheSource) {
    const auto img = Smooth(64, 48, 3);
    std::vector<uint8_t> jpg;
    ASSERT_EQ(SaveMem(MP_IMAGE_JPEG, 90, MP_PIXEL_RGB8, img, 64, 48, jpg), ZT_OK);
    int w, hh;
    const auto back = DecodeJpeg(jpg, TJPF_RGB, w, hh);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(hh, 48);
    EXPECT_GT(Psnr(img, back), 30.0);
    // A higher quality gives a larger file.
    std::vector<uint8_t> low;
    // The same image is used at both qualities, so the sizes differ only through the setting.
    ASSERT_EQ(SaveMem(MP_IMAGE_JPEG, 51, MP_PIXEL_RGB8, img, 64, 48, low), ZT_OK);
    EXPECT_LT(low.size(), jpg.size());
}

// Every file format from a Bayer source: the pixels are the library's own conversion.
TEST_F(SaveTest, FilesReadBackAsTheConvertedImage) {
    const uint32_t w = 40, hh = 30;
    std::vector<uint8_t> mosaic = Smooth(w, hh, 1), rgb;
    // The ramp is simply taken as Bayer data. What counts is that this conversion and the four
    // saves use the same method, since another would interpolate other values and break the exact
    // comparisons.
    ASSERT_EQ(Convert(MP_PIXEL_BayerRG8, mosaic, w, hh, MP_PIXEL_RGB8, rgb, MP_METHOD_GRADIENT),
              ZT_OK);

    const std::string bmpPath = dir.Path() + "/a.bmp", jpgPath = dir.Path() + "/a.jpg";
    const std::string pngPath = dir.Path() + "/a.png", tifPath = dir.Path() + "/a.tif";
    ASSERT_EQ(SaveFile(MP_FILE_BMP, MP_PIXEL_BayerRG8, mosaic, w, hh, bmpPath, MP_METHOD_GRADIENT),
              ZT_OK);
    ASSERT_EQ(SaveFile(MP_FILE_JPEG, MP_PIXEL_BayerRG8, mosaic, w, hh, jpgPath, MP_METHOD_GRADIENT),
              ZT_OK);
    ASSERT_EQ(SaveFile(MP_FILE_PNG, MP_PIXEL_BayerRG8, mosaic, w, hh, pngPath, MP_METHOD_GRADIENT),
              ZT_OK);
    ASSERT_EQ(SaveFile(MP_FILE_TIFF, MP_PIXEL_BayerRG8, mosaic, w, hh, tifPath, MP_METHOD_GRADIENT),
              ZT_OK);

    uint32_t bw, bh;
    int bpp;
    EXPECT_EQ(BmpPixels(ReadFile(bmpPath), bw, bh, bpp), rgb);

    int jw, jh;
    EXPECT_GT(Psnr(rgb, DecodeJpeg(ReadFile(jpgPath), TJPF_RGB, jw, jh)), 30.0);

    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&im, pngPath.c_str()));
    EXPECT_EQ(im.width, w);
    // The format is left as libpng reported it, so this shows that the file itself holds 8-bit RGB
    // without alpha.
    EXPECT_EQ(im.format, uint32_t(PNG_FORMAT_RGB));
    std::vector<uint8_t> png(PNG_IMAGE_SIZE(im));
    ASSERT_TRUE(png_image_finish_read(&im, nullptr, png.data(), 0, nullptr));
    EXPECT_EQ(png, rgb);

    TIFF* t = TIFFOpen(tifPath.c_str(), "r");
    ASSERT_NE(t, nullptr);
    // Starting from 0 makes a missing tag fail the checks below.
    uint32_t tw = 0, th = 0;
    uint16_t spp = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &th);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    EXPECT_EQ(tw, w);
    EXPECT_EQ(th, hh);
    EXPECT_EQ(spp, 3);
    std::vector<uint8_t> tif(rgb.size());
    // Rows are read in rising order, as libtiff needs for compressed strips, each going straight
    // to its packed place: row 2 starts at 2 * 40 * 3 = 240.
    for (uint32_t y = 0; y < th; ++y)
        ASSERT_EQ(TIFFReadScanline(t, tif.data() + size_t(y) * w * 3, y, 0), 1);
    TIFFClose(t);
    EXPECT_EQ(tif, rgb);
}

TEST_F(SaveTest, GreyFilesStayGrey) {
    const auto img = Smooth(9, 7, 1);
    const std::string pngPath = dir.Path() + "/g.png", tifPath = dir.Path() + "/g.tif";
    ASSERT_EQ(SaveFile(MP_FILE_PNG, MP_PIXEL_Mono8, img, 9, 7, pngPath), ZT_OK);
    ASSERT_EQ(SaveFile(MP_FILE_TIFF, MP_PIXEL_Mono8, img, 9, 7, tifPath), ZT_OK);
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&im, pngPath.c_str()));
    // One channel in the file, not grey expanded to RGB; the pixel buffer is then 9 * 7 = 63
    // bytes, the size of the source.
    EXPECT_EQ(im.format, uint32_t(PNG_FORMAT_GRAY));
    std::vector<uint8_t> png(PNG_IMAGE_SIZE(im));
    ASSERT_TRUE(png_image_finish_read(&im, nullptr, png.data(), 0, nullptr));
    EXPECT_EQ(png, img);
    TIFF* t = TIFFOpen(tifPath.c_str(), "r");
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> tif(img.size());
    for (uint32_t y = 0; y < 7; ++y)
        ASSERT_EQ(TIFFReadScanline(t, tif.data() + y * 9, y, 0), 1);
    TIFFClose(t);
    EXPECT_EQ(tif, img);
}

// The 328-byte record: the path is read within its field.
TEST_F(SaveTest, FixedPathRecordSavesAndRefusesAnUnterminatedPath) {
    const auto img = Smooth(4, 4, 1);
    MP_SAVE_IMAGE_TO_FILE_PARAM p{};
    p.enPixelType = MP_PIXEL_Mono8, p.pData = img.data(), p.nDataLen = 16, p.nWidth = 4,
    p.nHeight = 4;
    p.enImageType = MP_FILE_BMP, p.nJpgQuality = 80, p.nMethodValue = MP_METHOD_BILINEAR;
    const std::string path = dir.Path() + "/fixed.bmp";
    // The record was zeroed and the last byte is never copied over, so the path stays terminated
    // even if it is cut.
    std::strncpy(p.chImagePath, path.c_str(), sizeof p.chImagePath - 1);
    ASSERT_EQ(lib.saveFile(h, &p), ZT_OK);
    uint32_t w, hh;
    int bpp;
    EXPECT_EQ(BmpPixels(ReadFile(path), w, hh, bpp), img);
    // Filling the whole field leaves no terminator, so the entry has to stop at the end of the
    // field and refuse.
    std::memset(p.chImagePath, 'a', sizeof p.chImagePath);
    EXPECT_EQ(lib.saveFile(h, &p), ZT_E_INVALID_PARAM);
}

TEST_F(SaveTest, PointCloudFormats) {
    // Each value is exact in binary, so the expected text carries no rounding digits.
    const float pts[6] = {1.5f, -2, 3, 4, 5.25f, 6};
    std::vector<uint8_t> src(sizeof pts);
    std::memcpy(src.data(), pts, sizeof pts);
    const std::pair<uint32_t, std::string> cases[] = {
        {MP_CLOUD_PLY,
         "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
         "property float z\nend_header\n1.5 -2 3\n4 5.25 6\n"},
        {MP_CLOUD_CSV, "x,y,z\n1.5,-2,3\n4,5.25,6\n"},
        {MP_CLOUD_OBJ, "v 1.5 -2 3\nv 4 5.25 6\n"},
    };
    for (const auto& [type, want] : cases) {
        std::vector<char> out(512, 0);
        MP_SAVE_POINT_CLOUD_PARAM p{};
        p.nLinePntNum = 2, p.nLineNum = 1, p.enSrcPixelType = MP_PIXEL_Coord3D_ABC32f,
        p.pSrcData = src.data();
        p.nSrcDataLen = uint32_t(src.size()), p.pDstBuf = reinterpret_cast<uint8_t*>(out.data());
        p.nDstBufSize = uint32_t(out.size()), p.enPointCloudFileType = type;
        ASSERT_EQ(lib.cloud(h, &p), ZT_OK);
        // Building the string from the reported length also catches a length that counts a
        // terminator.
        EXPECT_EQ(std::string(out.data(), p.nDstBufLen), want);
        // Too small: the size needed, nothing written.
        std::fill(out.begin(), out.end(), 'x');
        // One byte too few is the tightest case. The size reported is that of the full text, so a
        // caller can allocate it and try again.
        p.nDstBufSize = uint32_t(want.size() - 1);
        EXPECT_EQ(lib.cloud(h, &p), ZT_E_OVERFLOW);
        EXPECT_EQ(p.nDstBufLen, want.size());
        EXPECT_EQ(out[0], 'x');
    }
}

// A profile (x, z per point) takes its row as y.
TEST_F(SaveTest, ProfilePointCloudUsesTheRow) {
    const float pts[4] = {1, 2, 3, 4};
    std::vector<uint8_t> src(sizeof pts);
    std::memcpy(src.data(), pts, sizeof pts);
    std::vector<char> out(256, 0);
    MP_SAVE_POINT_CLOUD_PARAM p{};
    // Two lines of one point, each two 4-byte floats, make 16 bytes. The second line holds x 3 and
    // z 4 and has index 1, so it is written as 3,1,4.
    p.nLinePntNum = 1, p.nLineNum = 2, p.enSrcPixelType = MP_PIXEL_Coord3D_AC32f,
    p.pSrcData = src.data();
    p.nSrcDataLen = 16, p.pDstBuf = reinterpret_cast<uint8_t*>(out.data()), p.nDstBufSize = 256;
    p.enPointCloudFileType = MP_CLOUD_CSV;
    ASSERT_EQ(lib.cloud(h, &p), ZT_OK);
    EXPECT_EQ(std::string(out.data(), p.nDstBufLen), "x,y,z\n1,0,2\n3,1,4\n");
}

}  // namespace
}  // namespace pixmill_test
