// The image-processing front over the real image library: settings, translation, the shared
// operation shape on its edges, the saves' refusals, VK decoding with the partial-image rule,
// and the library missing.
#include "Modules/MediaProcess/MediaProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Modules/Base/CommonParameters.h"
#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/MediaProcess/EmbeddedFrameInfo.h"
#include "VkCodec.h"
#include "kit/LogCapture.h"
#include "kit/TempDir.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kRGB8 = 0x02180014;

// The settings file is read into a singleton that outlives each test, so the fixture both writes
// the file and undoes its effect afterwards.
class MediaTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(LoadMPAllFunctions(), ZT_OK); }
    // Without this, the values from one test's settings would still be in the singleton when the
    // next test calls Init.
    void TearDown() override {
        CCommonParameters::GetInstance().LoadConfigFile("/nonexistent/none.ini");
    }
    void Ini(const std::string& body) {
        const std::string path = dir.Path() + "/CommonParameters.ini";
        // The stream is a temporary, closed and flushed at the end of this statement, so the file
        // is complete when it is loaded on the next line.
        std::ofstream(path) << "[IMG_PROCESSING]\n" << body;
        CCommonParameters::GetInstance().LoadConfigFile(path.c_str());
    }
    TempDir dir;
};

TEST(MediaTranslation, PixelTypesMethodsAndBits) {
    // This code translates one way only: it becomes 54, but 54 has no code to go back to. All ones
    // is the answer for no match in both directions.
    EXPECT_EQ(CMediaProcess::ToLibPixelType(0x02180021), 54u);
    EXPECT_EQ(CMediaProcess::FromLibPixelType(54), 0xFFFFFFFFu);
    EXPECT_EQ(CMediaProcess::ToLibPixelType(0x02180020), 0xFFFFFFFFu);
    EXPECT_EQ(CMediaProcess::ToLibPixelType(kRGB8), 27u);
    EXPECT_EQ(CMediaProcess::FromLibPixelType(30), 0x02180015u);
    EXPECT_EQ(CMediaProcess::FromLibPixelType(28), 0xFFFFFFFFu);
    EXPECT_EQ(CMediaProcess::GetPixelBits(0x010C0004), 12u);
    // The top bit marks the compressed form and does not disturb the bits per pixel, still read
    // from bits 16 to 23.
    EXPECT_EQ(CMediaProcess::GetPixelBits(0x81080001), 8u);
    // Only 0 to 3 have entries of their own. Anything else, 4 and all ones here, falls back to 2,
    // the same value as method 1.
    const uint32_t methods[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 6}, {4, 2}, {0xFFFFFFFF, 2}};
    for (const auto& m : methods)
        EXPECT_EQ(CMediaProcess::ToLibMethodValue(m[0]), m[1]) << m[0];
    // Every value of the two-way table comes back to its code.
    for (uint32_t v = 0; v < 70; ++v) {
        const uint32_t code = CMediaProcess::FromLibPixelType(v);
        // Values without a code are skipped, 54 among them, so the loop checks just those that can
        // be turned back.
        if (code != 0xFFFFFFFFu) {
            EXPECT_EQ(CMediaProcess::ToLibPixelType(code), v) << v;
        }
    }
}

TEST_F(MediaTest, BayerQualityRefusesFourAndStoresTheMethodValue) {
    CMediaProcess media;
    LogCapture log;
    // The setter is stricter than the translation: ToLibMethodValue would turn 4 into 2, but the
    // setter refuses it.
    EXPECT_EQ(media.SetBayerCvtQuality(4), ZT_E_INVALID_PARAM);
    EXPECT_EQ(media.GetBayerMethodValue(), 2u);
    EXPECT_TRUE(log.Contains("BayerCvtQuality[4] is not support, Ret[0x80000004]"));
    EXPECT_EQ(media.SetBayerCvtQuality(3), ZT_OK);
    // What is stored is the translated value, 6, and not the 3 that was passed in.
    EXPECT_EQ(media.GetBayerMethodValue(), 6u);
    EXPECT_FALSE(media.HasGeneralHandle()) << "no library call";
}

// With no quality given, 4 threads become 2; with quality 2, which translates to method value 3,
// the 4 is passed on unchanged.
TEST_F(MediaTest, IniThreadCountIsHalvedOnlyForTheBilinearMethod) {
    struct {
        const char* ini;
        const char* line;
    } cases[] = {
        {"BayerCvtThreadNum=4\n", "Set Bayer Thread Num success! BayerThreadNum[2]"},
        {"BayerCvtQuality=2\nBayerCvtThreadNum=4\n",
         "Set Bayer Thread Num success! BayerThreadNum[4]"},
    };
    for (const auto& c : cases) {
        // The file has to be loaded before Init, which takes its values from the singleton.
        Ini(c.ini);
        LogCapture log;
        CMediaProcess media;
        EXPECT_EQ(media.Init("Cam(01)"), 0);
        EXPECT_TRUE(log.Contains(c.line)) << c.ini;
        // The thread count is a setting of the library's handle, so applying it makes one.
        EXPECT_TRUE(media.HasGeneralHandle());
    }
    // A value of -1 counts as not set. Init then has nothing to hand to the library and must not
    // make a handle for it.
    Ini("BayerCvtQuality=-1\nBayerGammaValue=-1\nBayerCvtThreadNum=-1\n");
    CMediaProcess media;
    media.Init("Cam(01)");
    EXPECT_FALSE(media.HasGeneralHandle()) << "all three absent: no library handle";
}

TEST_F(MediaTest, CloseTwiceIsHarmlessAndAnOperationAfterItMakesANewHandle) {
    CMediaProcess media;
    std::vector<uint8_t> src(16, 7), dst(48);
    ZT_TS_PIXEL_CONVERT_PARAM_EX st{};
    st.nWidth = 4;
    st.nHeight = 4;
    st.enSrcPixelType = kMono8;
    st.pSrcData = src.data();
    st.nSrcDataLen = 16;
    st.enDstPixelType = kRGB8;
    st.pDstBuffer = dst.data();
    st.nDstBufferSize = 48;
    ASSERT_EQ(media.ConvertPixelTypeEx(&st), ZT_OK);
    // 4 x 4 pixels of 3 bytes.
    EXPECT_EQ(st.nDstLen, 48u);
    media.Close();
    media.Close();
    EXPECT_FALSE(media.HasGeneralHandle());
    // The record is used again as it stands; the object makes the new handle on demand, with no
    // second Init.
    ASSERT_EQ(media.ConvertPixelTypeEx(&st), ZT_OK);
    EXPECT_TRUE(media.HasGeneralHandle());
    // The destination length comes back even when the library refuses the buffer.
    st.nDstBufferSize = 10;
    // The length is cleared so that the 48 below must come from the failing call and not from the
    // earlier success.
    st.nDstLen = 0;
    EXPECT_NE(media.ConvertPixelTypeEx(&st), ZT_OK);
    EXPECT_EQ(st.nDstLen, 48u);
}

TEST_F(MediaTest, InnerConversionCopiesEqualTypesWithinTheBufferAndLeavesTheRecordOnFailure) {
    CMediaProcess media;
    std::vector<uint8_t> src(12, 9), dst(12, 0);
    ZT_TS_FRAME_INFO info{};
    info.enPixelType = kRGB8;
    info.nWidthEx = 2;
    info.nHeightEx = 2;
    info.nFrameLen = 12;
    info.nFrameLenEx = 12;
    // Equal types need no conversion, so this is a plain copy of the 12 bytes of a 2x2 RGB8 image.
    // The next call offers 11 bytes and must be refused instead of being cut short.
    EXPECT_EQ(media.ConvertPixelTypeInner(src.data(), dst.data(), 12, &info, kRGB8), ZT_OK);
    EXPECT_EQ(dst, src);
    EXPECT_EQ(media.ConvertPixelTypeInner(src.data(), dst.data(), 11, &info, kRGB8), ZT_E_OVERFLOW);
    EXPECT_EQ(media.ConvertPixelTypeInner(nullptr, dst.data(), 12, &info, kRGB8),
              ZT_E_INVALID_PARAM);
    // A different destination type takes the real conversion path, and 2 bytes are too few for it.
    // Unlike ConvertPixelTypeEx, which reports the needed length on failure, this form must leave
    // the whole record untouched.
    const ZT_TS_FRAME_INFO before = info;
    EXPECT_NE(media.ConvertPixelTypeInner(src.data(), dst.data(), 2, &info, 0x02180015), ZT_OK);
    EXPECT_EQ(std::memcmp(&before, &info, sizeof(info)), 0);
}

TEST_F(MediaTest, SavesRefuseBadRecordsWithTheirStatuses) {
    CMediaProcess media;
    std::vector<uint8_t> img(64 * 4, 100), out(4096);
    // The lambda varies only type, quality and width; the data stays at 256 bytes. A width other
    // than 64 therefore does not match the data.
    auto ex3 = [&](uint32_t type, uint32_t quality, uint32_t w) {
        ZT_TS_SAVE_IMAGE_PARAM_EX st{};
        st.pData = img.data();
        st.nDataLen = static_cast<uint32_t>(img.size());
        st.enPixelType = kMono8;
        st.nWidth = w;
        st.nHeight = 4;
        st.pImageBuffer = out.data();
        st.nBufferSize = static_cast<uint32_t>(out.size());
        st.enImageType = type;
        st.nJpgQuality = quality;
        return media.SaveImageEx3(&st);
    };
    // Both ends are refused while 51 and 99 pass, so the accepted JPEG quality lies strictly
    // between 50 and 100.
    EXPECT_EQ(ex3(ZT_IMAGE_JPEG, 50, 64), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ex3(ZT_IMAGE_JPEG, 100, 64), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ex3(ZT_IMAGE_JPEG, 51, 64), ZT_OK);
    EXPECT_EQ(ex3(ZT_IMAGE_JPEG, 99, 64), ZT_OK);
    // An oversized width has a status of its own for JPEG. The BMP call below may still fail,
    // since the data is far too short for that width, but it must not fail with this status.
    EXPECT_EQ(ex3(ZT_IMAGE_JPEG, 90, 65501), ZT_E_NOT_SUPPORTED);
    EXPECT_NE(ex3(ZT_IMAGE_BMP, 0, 65501), ZT_E_NOT_SUPPORTED) << "BMP passes the size check";
    EXPECT_EQ(ex3(3, 90, 64), ZT_E_INVALID_PARAM);
    EXPECT_EQ(media.SaveImageEx3(nullptr), ZT_E_INVALID_PARAM);

    ZT_TS_SAVE_IMAGE_PARAM old{};
    old.pData = img.data();
    old.nDataLen = static_cast<uint32_t>(img.size());
    old.enPixelType = kMono8;
    old.nWidth = 64;
    old.nHeight = 4;
    old.pImageBuffer = out.data();
    old.nBufferSize = static_cast<uint32_t>(out.size());
    old.enImageType = 3;
    LogCapture log;
    // The older save answers an unknown type with a different status from SaveImageEx3, which
    // calls the same type 3 an invalid parameter. Callers may depend on either.
    EXPECT_EQ(CMediaProcess::SaveImage(&old), ZT_E_NOT_SUPPORTED);
    EXPECT_TRUE(log.Contains("enImageType[3] is not support  Ret[0x80000001]"));
    old.enImageType = ZT_IMAGE_JPEG;
    old.nJpgQuality = 0;  // not read by the obsolete save
    EXPECT_EQ(CMediaProcess::SaveImage(&old), ZT_OK);
    // FF D8 is the marker that opens every JPEG stream.
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xD8);

    ZT_TS_SAVE_POINT_CLOUD_PARAM cloud{};
    cloud.pSrcData = img.data();
    cloud.pDstBuf = out.data();
    cloud.enPointCloudFileType = 4;
    EXPECT_EQ(media.SavePointCloudData(&cloud), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(log.Contains("Invalid param enPointCloudFileType [4]"));

    ZT_TS_IMAGE image{};
    image.pImageBuf = img.data();
    ZT_TS_SAVE_IMAGE_FORMAT format{};
    format.enImageType = ZT_IMAGE_PNG;
    EXPECT_EQ(media.SaveImageToFileEx2(&image, &format, "x.png"), ZT_E_INVALID_PARAM)
        << "zero length";
    // 5 GiB is more than the 32-bit size field of a BMP header can hold. The ull suffix makes the
    // shift 64 bits wide. The real buffer has 256 bytes, so the refusal must come before any of it
    // is read.
    image.nImageLen = 5ull << 30;
    format.enImageType = ZT_IMAGE_BMP;
    EXPECT_EQ(media.SaveImageToFileEx2(&image, &format, "x.bmp"), ZT_E_SIZE_LIMIT);
}

TEST_F(MediaTest, FilePathsAreReadWithinTheirField) {
    CMediaProcess media;
    std::vector<uint8_t> img(8 * 8, 50);
    ZT_TS_SAVE_IMAGE_TO_FILE_PARAM st{};
    st.enPixelType = kMono8;
    st.pData = img.data();
    st.nDataLen = static_cast<uint32_t>(img.size());
    st.nWidth = 8;
    st.nHeight = 8;
    st.enImageType = ZT_IMAGE_BMP;
    const std::string base = dir.Path() + "/";
    // The field is filled to its last byte, so a plain string read would run on into whatever
    // follows it.
    std::memset(st.pImagePath, 'a', sizeof(st.pImagePath));  // no terminator anywhere
    std::memcpy(st.pImagePath, base.data(), base.size());
    EXPECT_EQ(media.SaveImageToFile(&st), ZT_OK);
    // The path is cut to 255 characters, leaving room for a terminator in a 256-byte copy: the
    // directory first, then as many letters as are left.
    const std::string cut = base + std::string(255 - base.size(), 'a');
    FILE* f = std::fopen(cut.c_str(), "rb");
    ASSERT_NE(f, nullptr) << "saved under the first 255 bytes";
    char magic[2] = {};
    EXPECT_EQ(std::fread(magic, 1, 2, f), 2u);
    std::fclose(f);
    EXPECT_EQ(std::string(magic, 2), "BM");
}

// The image has 1000 rows while the stream key announces 1024. Mode 3 fills up the missing rows,
// mode 2 refuses the image and mode 0 delivers it as it is.
TEST_F(MediaTest, VkDecodingCompletesShortImagesByThePartialMode) {
    const uint32_t w = 16, h = 1000;
    std::vector<uint8_t> img(w * h);
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<uint8_t>(i * 13 + 1);
    std::vector<uint8_t> coded;
    ASSERT_TRUE(
        vkcodec::Encode(0x81080001, w, h, img.data(), static_cast<uint32_t>(img.size()), coded));
    struct {
        uint32_t mode;
        uint32_t status;
        uint32_t height;
    } cases[] = {{3, ZT_OK, 1024}, {2, ZT_E_SHORT_IMAGE, 1000}, {0, ZT_OK, 1000}};
    for (const auto& c : cases) {
        CMediaProcess media;
        media.SetStreamKeyInfo(1024, 0, c.mode);
        // The buffer has room for all 1024 rows and starts at 0xEE, so zeros in the last rows can
        // only have been written by the decoder.
        std::vector<uint8_t> dst(w * 1024, 0xEE);
        ZT_TS_FRAME_INFO info{};
        // The record is input and output at once: it brings the compressed length in and takes the
        // decoded type, height and length back.
        info.nFrameLen = static_cast<uint32_t>(coded.size());
        info.nWidthEx = w;
        EXPECT_EQ(media.VK_DecodeInner(coded.data(), dst.data(), static_cast<uint32_t>(dst.size()),
                                       &info),
                  c.status)
            << c.mode;
        if (c.status != ZT_OK)
            continue;
        EXPECT_EQ(info.nHeightEx, c.height) << c.mode;
        // 16 * 1024 = 16384 bytes when filled up, 16 * 1000 = 16000 otherwise.
        EXPECT_EQ(info.nFrameLenEx, uint64_t{w} * c.height) << c.mode;
        EXPECT_EQ(info.enPixelType, kMono8);
        // Only the 16000 real bytes are compared; the rows added by mode 3 are checked on their
        // own.
        EXPECT_TRUE(std::equal(img.begin(), img.end(), dst.begin())) << c.mode;
        if (c.mode == 3) {
            EXPECT_EQ(dst[w * 1000 + 5], 0) << "rows 1000 to 1023 zero";
        }
    }
    // A failing library call under mode 2 answers the library's status.
    CMediaProcess media;
    media.SetStreamKeyInfo(1024, 0, 2);
    std::vector<uint8_t> dst(10);
    ZT_TS_FRAME_INFO info{};
    info.nFrameLen = static_cast<uint32_t>(coded.size());
    const uint32_t nStatus = media.VK_DecodeInner(coded.data(), dst.data(), 10, &info);
    EXPECT_NE(nStatus, ZT_OK);
    // Mode 2 would also call this image short, but the failed decode has to be reported first, or
    // a buffer that is too small would look like a lost packet.
    EXPECT_NE(nStatus, ZT_E_SHORT_IMAGE);

    // The export form: a size query, then the decode with the needed size.
    ZT_TS_VK_DECODE_PARAM q{};
    q.pSrcBuf = coded.data();
    q.DataLen = static_cast<uint32_t>(coded.size());
    // Without a destination the call reports an overflow and fills in the needed size, which the
    // caller then allocates.
    EXPECT_EQ(media.VK_Decode(&q), ZT_E_OVERFLOW);
    EXPECT_EQ(q.nDstBufLen, w * h);
    std::vector<uint8_t> out(q.nDstBufLen);
    q.pDstBuf = out.data();
    q.DstBufSize = static_cast<uint32_t>(out.size());
    // This also replaces mode 2 and the height of 1024 set above, under which the 1000 rows would
    // be refused as short.
    media.SetStreamKeyInfo(0, 0x20, 0);  // frame counter in the first four bytes
    ASSERT_EQ(media.VK_Decode(&q), ZT_OK);
    // The counter is read from the first pixels but not removed from them, so the image stays
    // equal to the source.
    EXPECT_EQ(out, img);
    EXPECT_EQ(q.nWidth, w);
    EXPECT_EQ(q.nHeight, h);
    EXPECT_EQ(q.DstPixelType, kMono8);
    uint32_t counter = 0;
    std::memcpy(&counter, img.data(), 4);
    EXPECT_EQ(q.nFrameCounter, counter);
}

TEST(EmbeddedFrameInfo, FieldsByMaskAndTheTwoRegionEncodings) {
    ZT_TS_FRAME_INFO info{};
    const uint8_t gain[] = {0x24, 0xFA, 0xFF, 0xFF};  // -1500
    // The bytes are a little-endian signed number in thousandths, so -1500 becomes -1.5.
    ReadEmbeddedFrameInfo(0x2, gain, 4, &info, nullptr, nullptr);
    EXPECT_FLOAT_EQ(info.fGain, -1.5f);
    info = {};
    // As a little-endian word the first four bytes are 0xF8004001: the top five bits give 31
    // seconds, bit 14 is the lowest bit of the cycles and bit 0 the lowest of the offset. Fields
    // whose mask bit is clear take no room, so input and output follow at once in bytes 4 and 5,
    // and the last two bytes are ignored.
    const uint8_t timeAndLines[] = {0x01, 0x40, 0x00, 0xF8, 0x07, 0x03, 0xAA, 0xBB};
    ReadEmbeddedFrameInfo(0x81, timeAndLines, 8, &info, nullptr, nullptr);
    EXPECT_EQ(info.nTimeSeconds, 31u);
    EXPECT_EQ(info.nTimeCycles, 1u);
    EXPECT_EQ(info.nTimeCycleOffset, 1u);
    EXPECT_EQ(info.nInput, 7u);
    EXPECT_EQ(info.nOutput, 3u);
    EXPECT_EQ(info.fGain, 0.0f);
    // In the first row each pair is a little-endian 16-bit number, with the lowest bit cleared for
    // x and w: 0x0201 gives 0x0200. In the second, x is 12 bits, byte 0 plus the low half of byte
    // 1, and y starts at the high half: 0x34 and 1 make 0x341. Width and height repeat this in
    // bytes 4 to 7, the height keeping its low 16 bits, 0xC9A7.
    struct {
        uint8_t b[8];
        uint16_t x, y, w, h;
    } regions[] = {{{1, 2, 3, 4, 5, 6, 7, 8}, 0x0200, 0x0403, 0x0604, 0x0807},
                   {{0x00, 0x12, 0x34, 0x00, 0x56, 0x78, 0x9A, 0xBC}, 0x200, 0x341, 0x856, 0xC9A7}};
    for (const auto& r : regions) {
        info = {};
        uint16_t w = 0, h = 0;
        ReadEmbeddedFrameInfo(0x100, r.b, 8, &info, &w, &h);
        EXPECT_EQ(info.nOffsetX, r.x);
        EXPECT_EQ(info.nOffsetY, r.y);
        EXPECT_EQ(w, r.w);
        EXPECT_EQ(h, r.h);
    }
    // A block cut short: the fields inside the length only.
    std::vector<uint8_t> block(kEmbeddedInfoMaxBytes, 0x11);
    info = {};
    // All nine fields are asked for, but only 10 bytes are offered. Time and gain take the first
    // 8, and the 2 left cannot hold the exposure, so it and everything after it stay zero. The
    // vector itself is full size, so only the length argument stops the reading.
    ReadEmbeddedFrameInfo(0x1FF, block.data(), 10, &info, nullptr, nullptr);
    EXPECT_NE(info.fGain, 0.0f);
    EXPECT_EQ(info.fExposureTime, 0.0f);
    EXPECT_EQ(info.nFrameCounter, 0u);
}

TEST_F(MediaTest, WithoutTheLibraryEveryOperationFailsNotReadyAfterTheTwoLines) {
    // The library's functions are shared by the whole process, so they are loaded again at the end
    // of the test.
    UnloadMPAllFunctions();
    CMediaProcess media;
    LogCapture log;
    std::vector<uint8_t> src(16), dst(48);
    ZT_TS_PIXEL_CONVERT_PARAM_EX st{};
    // Only the pointers are set. That is enough to pass the null checks and reach the point where
    // a handle is needed.
    st.pSrcData = src.data();
    st.pDstBuffer = dst.data();
    EXPECT_EQ(media.ConvertPixelTypeEx(&st), ZT_E_NOT_READY);
    EXPECT_TRUE(log.Contains("ZT_MP_CreateHandle is null , may load libary failed."));
    EXPECT_TRUE(log.Contains("ZT_MP_CreateHandle failed."));
    ZT_TS_VK_DECODE_PARAM vk{};
    // Even an entirely empty record gets the not-ready status, so the handle is asked for before
    // the record is judged.
    EXPECT_EQ(media.VK_Decode(&vk), ZT_E_NOT_READY);
    ZT_TS_FRAME_INFO info{};
    EXPECT_EQ(media.DecodeInner(src.data(), dst.data(), 48, &info), ZT_E_NOT_READY);
    ZT_TS_SAVE_IMAGE_PARAM old{};
    old.pData = src.data();
    old.pImageBuffer = dst.data();
    old.enImageType = ZT_IMAGE_BMP;
    EXPECT_EQ(CMediaProcess::SaveImage(&old), ZT_E_NOT_READY);
    // The two obsolete saves take the same record but report the missing library with different
    // statuses.
    EXPECT_EQ(CMediaProcess::SaveImageEx(&old), ZT_E_HANDLE);
    ASSERT_EQ(LoadMPAllFunctions(), ZT_OK);
}

}  // namespace
