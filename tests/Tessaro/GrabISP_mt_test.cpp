// The ISP handle under contention on the simulated GigE Vision camera's handle: images
// processed while other threads switch the configuration and restart grabbing (each start
// re-creates the handle). Every image must come out whole by one configuration or the other.
#include <atomic>
#include <thread>

#include "Tessaro/GrabEndToEnd.h"

namespace e2e_test {
namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
constexpr size_t kBytes = size_t(kWidth) * kHeight;
// Two processors run this many images each, 600 in all, and the other two threads keep going until
// both are through.
constexpr int kImagesPerThread = 300;

class GrabISPRace : public SimCameraTest {};

TEST_F(GrabISPRace, ConfigurationAndGrabStartsAgainstProcessing) {
    tessaro_test::TempDir dir;
    const std::string paths[2] = {dir.Write("v.cfg", "version 1\nflip vertical\n"),
                                  dir.Write("h.cfg", "version 1\nflip horizontal\n")};
    std::vector<uint8_t> in(kBytes), vertical(kBytes), horizontal(kBytes);
    // i * 7 alone would give row starts of 0, 192, 128, 64 and then 0 again, since 64 * 7 is 448;
    // adding the row number moves each start by 193 and so keeps all 48 rows different.
    for (size_t i = 0; i < kBytes; ++i)
        in[i] = static_cast<uint8_t>(i * 7 + i / kWidth);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            vertical[y * kWidth + x] = in[(kHeight - 1 - y) * kWidth + x];
            horizontal[y * kWidth + x] = in[y * kWidth + (kWidth - 1 - x)];
        }
    // Enabled, configured and started before the threads exist, so that the first image already
    // finds a configuration; an unset one would be answered with ZT_E_BAD_STATE and counted in
    // nFailed.
    ASSERT_EQ(ZT_TS_SetISPEnable(h, 1), ZT_OK);
    ASSERT_EQ(ZT_TS_SetISPConfig(h, paths[0].c_str()), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);

    std::atomic<bool> bDone{false};
    std::atomic<int> nBad{0}, nFailed{0};
    auto processor = [&] {
        std::vector<uint8_t> local = in, out(kBytes);
        for (int i = 0; i < kImagesPerThread; ++i) {
            ZT_TS_IMAGE stIn, stOut;
            std::memset(&stIn, 0, sizeof(stIn));
            std::memset(&stOut, 0, sizeof(stOut));
            stIn.nWidth = kWidth;
            stIn.nHeight = kHeight;
            stIn.enPixelType = kPixelMono8;
            stIn.pImageBuf = local.data();
            stIn.nImageLen = kBytes;
            stIn.nImageBufSize = kBytes;
            stOut.pImageBuf = out.data();
            stOut.nImageBufSize = kBytes;
            if (ZT_TS_ISPProcess(h, &stIn, &stOut) != ZT_OK) {
                ++nFailed;
                continue;
            }
            // Which configuration was in force is not known here, so either result will do; rows
            // from both, or an image flipped twice, match neither.
            if (out != vertical && out != horizontal)
                ++nBad;
        }
    };
    std::thread configurer([&] {
        for (int i = 0; !bDone.load(); ++i)
            EXPECT_EQ(ZT_TS_SetISPConfig(h, paths[i & 1].c_str()), ZT_OK);
    });
    std::thread restarter([&] {
        // Stop comes first because the test has already started grabbing, and each round ends with
        // a start, so the handle is grabbing when the loop ends and the last stop succeeds.
        while (!bDone.load()) {
            EXPECT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
            EXPECT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
        }
    });
    std::thread a(processor), b(processor);
    a.join();
    b.join();
    // Set only after both joins, so that switching and restarting go on until the last image is
    // through.
    bDone.store(true);
    configurer.join();
    restarter.join();
    EXPECT_EQ(nBad.load(), 0);
    EXPECT_EQ(nFailed.load(), 0);
    EXPECT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
}

}  // namespace
}  // namespace e2e_test
