// One handle used by several threads at once while its settings change: every conversion
// gives the single-threaded result (the thread count never changes pixels).
#include <atomic>
#include <random>
#include <thread>

#include "PixmillLib.h"

namespace pixmill_test {
namespace {

// Computes one reference image per method before any other thread exists. Four workers then
// convert the same unchanging mosaic 20 times each on the shared handle, while another thread
// keeps cycling its thread count from 1 to 5. Workers only count failures and mismatches in an
// atomic, which the main thread checks once all threads are joined.
TEST_F(PixmillTest, ConcurrentConversionsOnOneHandle) {
    const uint32_t w = 128, hgt = 96;
    std::vector<uint8_t> m(w * hgt);
    std::mt19937 rng(9);
    for (auto& v : m)
        v = uint8_t(rng());
    std::vector<uint8_t> want[2];
    ASSERT_EQ(Convert(MP_PIXEL_BayerRG8, m, w, hgt, MP_PIXEL_BGR8, want[0], MP_METHOD_BILINEAR),
              ZT_OK);
    ASSERT_EQ(Convert(MP_PIXEL_BayerRG8, m, w, hgt, MP_PIXEL_BGR8, want[1], MP_METHOD_EDGE_AWARE),
              ZT_OK);

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread setter([&] {
        for (uint32_t i = 0; !stop.load(); ++i)
            lib.threads(h, 1 + i % 5);
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            std::vector<uint8_t> out(w * hgt * 3);
            for (int i = 0; i < 20; ++i) {
                MP_PIXEL_CONVERT_PARAM_EX p{};
                p.nWidth = w, p.nHeight = hgt, p.enSrcPixelType = MP_PIXEL_BayerRG8,
                p.pSrcData = m.data();
                p.nSrcDataLen = uint32_t(m.size()), p.enDstPixelType = MP_PIXEL_BGR8,
                p.pDstBuffer = out.data();
                p.nDstBufferSize = uint32_t(out.size());
                // Odd workers use the edge-aware method and even ones bilinear, matching want[1]
                // and want[0].
                p.nMethodValue = t % 2 ? MP_METHOD_EDGE_AWARE : MP_METHOD_BILINEAR;
                if (lib.convertEx(h, &p) != ZT_OK || out != want[t % 2])
                    ++wrong;
            }
        });
    for (auto& t : workers)
        t.join();
    // Set only after the workers have finished, so the setter keeps running throughout their
    // conversions; without it the join below would never return.
    stop = true;
    setter.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace pixmill_test
