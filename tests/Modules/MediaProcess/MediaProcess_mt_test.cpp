// Close on one thread while conversions and saves of compressed images run on others: a
// handle or the decode buffer is never destroyed under a call that uses it (the sanitizers
// see any use after free), and every call ends with the library's answer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "VkCodec.h"

using namespace nsTessaro;

namespace {

TEST(MediaProcessConcurrency, CloseWaitsForTheCallsThatUseItsHandles) {
    ASSERT_EQ(LoadMPAllFunctions(), ZT_OK);
    CMediaProcess media;
    const uint32_t w = 320, h = 240;
    std::vector<uint8_t> bayer(w * h);
    for (size_t i = 0; i < bayer.size(); ++i)
        bayer[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> coded;
    ASSERT_TRUE(vkcodec::Encode(0x81080009, w, h, bayer.data(), static_cast<uint32_t>(bayer.size()),
                                coded));

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&, t] {
            std::vector<uint8_t> rgb(w * h * 3), bmp(w * h * 3 + 2048);
            while (!stop.load()) {
                uint32_t nStatus = ZT_OK;
                if (t == 0) {
                    ZT_TS_FRAME_INFO info{};
                    info.enPixelType = 0x01080009;
                    info.nWidthEx = w;
                    info.nHeightEx = h;
                    info.nFrameLen = w * h;
                    info.nFrameLenEx = w * h;
                    nStatus = media.ConvertPixelTypeInner(bayer.data(), rgb.data(),
                                                          static_cast<uint32_t>(rgb.size()), &info,
                                                          0x02180014);
                } else {
                    // Compressed input: decoded into the shared decode buffer, then saved.
                    ZT_TS_SAVE_IMAGE_PARAM_EX st{};
                    st.pData = coded.data();
                    st.nDataLen = static_cast<uint32_t>(coded.size());
                    st.enPixelType = 0x81080009;
                    st.nWidth = w;
                    st.nHeight = h;
                    st.pImageBuffer = bmp.data();
                    st.nBufferSize = static_cast<uint32_t>(bmp.size());
                    st.enImageType = ZT_IMAGE_BMP;
                    nStatus = media.SaveImageEx3(&st);
                }
                if (nStatus != ZT_OK)
                    ++failures;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        media.Close();
        std::this_thread::yield();
    }
    stop.store(true);
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(failures.load(), 0) << "an operation after Close makes its handle again";
}

}  // namespace
