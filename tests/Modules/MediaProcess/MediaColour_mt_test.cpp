// Colour settings, Close and conversions from several threads at once: each conversion sees
// one whole setting (never half a matrix), recordings on the recording handle run beside
// them, and the setting made last is the one the next handle gets.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "kit/TempDir.h"

using namespace nsTessaro;

namespace {

constexpr uint32_t kBayerRG8 = 0x01080009;
constexpr uint32_t kRGB8 = 0x02180014;

// The RGB8 pixels a uniform RG mosaic of (200, 100, 50) converts to, or empty on failure.
std::vector<uint8_t> Convert(CMediaProcess& media) {
    std::vector<uint8_t> mosaic(16 * 8), out(16 * 8 * 3);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            mosaic[y * 16 + x] =
                (y & 1) == 0 ? ((x & 1) == 0 ? 200 : 100) : ((x & 1) == 0 ? 100 : 50);
    ZT_TS_PIXEL_CONVERT_PARAM_EX p{};
    p.nWidth = 16, p.nHeight = 8, p.enSrcPixelType = kBayerRG8, p.pSrcData = mosaic.data();
    p.nSrcDataLen = uint32_t(mosaic.size()), p.enDstPixelType = kRGB8, p.pDstBuffer = out.data();
    p.nDstBufferSize = uint32_t(out.size());
    return media.ConvertPixelTypeEx(&p) == ZT_OK ? out : std::vector<uint8_t>{};
}

ZT_TS_CCM_PARAM Matrix(bool bSwap) {
    ZT_TS_CCM_PARAM ccm{};
    ccm.CCMEnable = 1;
    const int32_t swap[9] = {0, 0, 1024, 0, 1024, 0, 1024, 0, 0};
    const int32_t same[9] = {1024, 0, 0, 0, 1024, 0, 0, 0, 1024};
    std::copy(bSwap ? swap : same, (bSwap ? swap : same) + 9, ccm.nCCMat);
    return ccm;
}

TEST(MediaColourConcurrency, SettingsCloseAndConversionsTogether) {
    ASSERT_EQ(LoadMPAllFunctions(), ZT_OK);
    CMediaProcess media;
    tessaro_test::TempDir dir;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i) {
            ZT_TS_CCM_PARAM ccm = Matrix(i % 2 == 0);
            if (media.SetBayerCCMParam(&ccm) != ZT_OK)
                ++wrong;
        }
        ZT_TS_CCM_PARAM last = Matrix(true);
        if (media.SetBayerCCMParam(&last) != ZT_OK)
            ++wrong;
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i)
            media.Close();
    });
    threads.emplace_back([&] {
        const std::string file = dir.File("beside.avi");
        std::vector<uint8_t> frame(16 * 8 * 3, 90);
        for (int i = 0; i < 20; ++i) {
            ZT_TS_RECORD_PARAM rec{};
            rec.enPixelType = kRGB8, rec.nWidth = 16, rec.nHeight = 8, rec.fFrameRate = 5.0f;
            rec.nBitRate = 512, rec.enRecordFmtType = ZT_RECORD_AVI, rec.strFilePath = file.c_str();
            if (media.StartRecord(&rec) != ZT_OK)
                continue;  // a Close in between may end a recording; a start then finds none
            ZT_TS_INPUT_FRAME_INFO in{};
            in.pData = frame.data(), in.nDataLen = uint32_t(frame.size());
            media.InputOneFrame(&in);
            media.StopRecord();
        }
    });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const std::vector<uint8_t> out = Convert(media);
                if (out.empty()) {
                    ++wrong;
                    continue;
                }
                // The whole image is one of the two matrices (or none before the first).
                const int r = out[0], b = out[2];
                const bool ok = (r == 200 && b == 50) || (r == 50 && b == 200);
                for (size_t k = 0; ok && k < out.size(); k += 3)
                    if (out[k] != r || out[k + 1] != 100 || out[k + 2] != b)
                        ++wrong;
                if (!ok)
                    ++wrong;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    media.Close();
    const std::vector<uint8_t> out = Convert(media);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], 50) << "the last matrix is kept across Close";
    EXPECT_EQ(out[2], 200);
}

}  // namespace
