// Device file progress from a second thread: answered while the transfer holds the object
// lock, block by block in steps of 1056 up to the file size, and while other threads reload
// the description and transfer again (the query never reaches the node-map owner).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "GenICamFixture.h"
#include "kit/Watchdog.h"

using namespace nsTessaro;
using namespace tessaro_test;
using namespace std::chrono_literals;

namespace {

// Holds every read of one address until the test lets it go, announcing each arrival.
class StepPort : public SimCamPort {
  public:
    // The gate compares start addresses exactly, so reads that start elsewhere pass straight
    // through and description or status registers are not held up.
    StepPort(simcam::Camera& camera, int64_t gated) : SimCamPort(camera), m_gated(gated) {}
    uint32_t ReadMem(void* buffer, int64_t address, int64_t length) override {
        if (address == m_gated) {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Counting and announcing come before the wait, under the same mutex, so WaitArrived
            // can return while this read is still held. Waiters on both sides share one condition
            // variable, hence notify_all.
            ++m_nArrived;
            m_cv.notify_all();
            // With one reader, the nth read passes once n releases have been given; a release
            // given early is kept and lets the next arrival through at once. If nobody releases it
            // within 10 s the read fails with ZT_E_COMM, so a broken test ends instead of hanging.
            if (!m_cv.wait_for(lock, 10s, [this] { return m_nReleased >= m_nArrived || m_bOpen; }))
                return ZT_E_COMM;
        }
        // The lock has gone out of scope by now, so the real read runs without blocking the test
        // thread's calls.
        return SimCamPort::ReadMem(buffer, address, length);
    }
    // Waits until the nth read has arrived (and is held).
    bool WaitArrived(int n) {
        // The arrival count is cumulative and is not reset, so n is the number of gated reads
        // since the port was made.
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, 10s, [&] { return m_nArrived >= n; });
    }
    void ReleaseOne() {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nReleased;
        m_cv.notify_all();
    }
    // Opening is permanent: the held read and later ones pass without being counted off by
    // ReleaseOne.
    void OpenGate() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_cv.notify_all();
    }

  private:
    int64_t m_gated;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_nArrived = 0;
    int m_nReleased = 0;
    bool m_bOpen = false;
};

int64_t BufferAddress() {
    uint64_t address = 0;
    uint32_t length = 0;
    EXPECT_TRUE(simcam::Camera::registerOf("FileAccessBuffer", &address, &length));
    return static_cast<int64_t>(address);
}

TEST(FileAccessProgress, RisesBlockByBlockWhileTheTransferHoldsTheLock) {
    Watchdog watchdog("block-by-block progress", 60s);
    // 10 * 1056 + 100 = 10660 bytes, which gives a short last block after ten full ones.
    constexpr uint32_t kSize = 10 * 1056 + 100;
    simcam::Config config;
    config.firmwareSize = kSize;
    simcam::Camera camera(config);
    StepPort port(camera, BufferAddress());
    CGenICam genicam;
    const auto& zip = simcam::Camera::descriptionZip();
    ASSERT_EQ(
        genicam.LoadXml(&port, kSimId, zip.data(), static_cast<uint32_t>(zip.size()), 1, false),
        ZT_OK);
    genicam.SetDeviceOpen();

    std::vector<uint8_t> buffer(kSize);
    ZT_TS_FILE_ACCESS_EX record{buffer.data(), kSize, 0, "Firmware"};
    // The future is declared after the buffer and the record, so it is destroyed first. The
    // destructor of a std::async future waits for its task, so the transfer cannot outlive the
    // memory it uses.
    auto transfer =
        std::async(std::launch::async, [&] { return genicam.FileAccessEx(&record, 1); });

    // Eleven blocks: ten of 1056 bytes and one of 100.
    for (int block = 1; block <= 11; ++block) {
        // Once read n is held, the n - 1 blocks before it are finished and the counters cannot
        // move until ReleaseOne. That makes the exact comparison free of races.
        ASSERT_TRUE(port.WaitArrived(block)) << block;
        // Starting from -1 makes a query that returns ZT_OK without filling the counters visible.
        ZT_TS_FILE_ACCESS_PROGRESS p{-1, -1};
        ASSERT_EQ(genicam.GetFileAccessProgress(&p), ZT_OK) << block;
        // The held block does not count yet: at block 3 the answer is 2112, the two blocks already
        // done.
        EXPECT_EQ(p.nCompleted, 1056 * (block - 1)) << block;
        EXPECT_EQ(p.nTotal, kSize) << block;
        port.ReleaseOne();
    }
    ASSERT_TRUE(ReadyWithin(transfer, 10s));
    EXPECT_EQ(transfer.get(), ZT_OK);
    ZT_TS_FILE_ACCESS_PROGRESS p{};
    ASSERT_EQ(genicam.GetFileAccessProgress(&p), ZT_OK);
    EXPECT_EQ(p.nCompleted, kSize);
    EXPECT_EQ(p.nTotal, kSize);
    std::vector<uint8_t> expected;
    ASSERT_EQ(camera.fileContents("Firmware", &expected), ZT_OK);
    EXPECT_EQ(buffer, expected);
    port.OpenGate();
}

// A node access from a third thread waits for the transfer; the progress query does not.
TEST(FileAccessProgress, NodeAccessWaitsButTheQueryDoesNot) {
    Watchdog watchdog("query beside a held lock", 60s);
    simcam::Camera camera;
    StepPort port(camera, BufferAddress());
    CGenICam genicam;
    const auto& zip = simcam::Camera::descriptionZip();
    ASSERT_EQ(
        genicam.LoadXml(&port, kSimId, zip.data(), static_cast<uint32_t>(zip.size()), 1, false),
        ZT_OK);
    genicam.SetDeviceOpen();
    auto transfer = std::async(std::launch::async, [&] {
        ZT_TS_FILE_ACCESS_EX record{nullptr, 0, 0, "Firmware"};
        std::vector<uint8_t> buffer(5000);
        record.pUserFileBuf = buffer.data();
        record.nFileBufSize = 5000;
        return genicam.FileAccessEx(&record, 1);
    });
    // From here on the transfer is known to be inside a held read, and so to hold the object lock.
    ASSERT_TRUE(port.WaitArrived(1));
    // Set after GetIntValue returns, so it stays false as long as that call is blocked.
    std::atomic<bool> bRead{false};
    auto reader = std::async(std::launch::async, [&] {
        ZT_TS_INT_VALUE v{};
        const uint32_t nRet = genicam.GetIntValue("Width", &v);
        bRead = true;
        return nRet;
    });
    ZT_TS_FILE_ACCESS_PROGRESS p{};
    // The gate is still shut here, so a query that needed the object lock could not answer until
    // the held read timed out.
    EXPECT_EQ(genicam.GetFileAccessProgress(&p), ZT_OK);
    EXPECT_EQ(p.nTotal, 5000);
    EXPECT_FALSE(bRead.load()) << "the node access is still waiting for the object lock";
    // Opens the gate for good instead of releasing once, because 5000 bytes take five blocks: four
    // of 1056 and one of 776.
    port.OpenGate();
    ASSERT_TRUE(ReadyWithin(transfer, 10s));
    EXPECT_EQ(transfer.get(), ZT_OK);
    // The reader can finish once the transfer has given up the lock, so it is waited for second.
    ASSERT_TRUE(ReadyWithin(reader, 10s));
    EXPECT_EQ(reader.get(), ZT_OK);
}

// Reloads replace the node-map owner while another thread polls: every answer is a state the
// counters really had.
TEST(FileAccessProgress, PollingSurvivesReloads) {
    Watchdog watchdog("progress across reloads", 60s);
    simcam::Config config;
    config.firmwareSize = 3000;
    simcam::Camera camera(config);
    SimCamPort port(camera);
    CGenICam genicam;
    const std::string& xml = simcam::Camera::descriptionXml();
    // Loads the plain XML text with type 0, where the other tests pass the zip with type 1.
    auto load = [&] {
        return genicam.LoadXml(&port, kSimId, reinterpret_cast<const uint8_t*>(xml.data()),
                               static_cast<uint32_t>(xml.size()), 0, false);
    };
    ASSERT_EQ(load(), ZT_OK);
    // Called once: the open state has to survive the reloads below, since each of them is followed
    // by a transfer without another SetDeviceOpen.
    genicam.SetDeviceOpen();

    std::atomic<bool> bStop{false};
    std::atomic<int> nBad{0};
    std::atomic<int> nAnswers{0};
    std::thread poller([&] {
        while (!bStop.load()) {
            ZT_TS_FILE_ACCESS_PROGRESS p{-1, -1};
            const uint32_t nRet = genicam.GetFileAccessProgress(&p);
            if (nRet == ZT_OK) {
                // The 3000 bytes move as 1056, 1056 and 888, so these four sums are the only
                // values the completed counter passes through.
                const bool bDoneOk = p.nCompleted == 0 || p.nCompleted == 1056 ||
                                     p.nCompleted == 2112 || p.nCompleted == 3000;
                // A total of 0 is the state before a transfer has set it. The -1 start value is
                // not in either list, so an unfilled answer counts as bad.
                const bool bTotalOk = p.nTotal == 0 || p.nTotal == 3000;
                if (!bDoneOk || !bTotalOk)
                    ++nBad;
                ++nAnswers;
            } else if (nRet != ZT_E_BAD_STATE) {
                // ZT_E_BAD_STATE is tolerated, as a query may fall into a reload; other errors are
                // counted as failures.
                ++nBad;
            }
            std::this_thread::sleep_for(200us);
        }
    });
    std::vector<uint8_t> buffer(3000);
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(load(), ZT_OK);
        ZT_TS_FILE_ACCESS_EX record{buffer.data(), 3000, 0, "Firmware"};
        ASSERT_EQ(genicam.FileAccessEx(&record, 1), ZT_OK);
        ASSERT_EQ(record.nFileBufLen, 3000u);
    }
    // The poller is stopped and joined before the counters are judged, so no answer is still on
    // its way.
    bStop = true;
    poller.join();
    EXPECT_EQ(nBad.load(), 0);
    // Without at least one good answer, zero bad ones would prove nothing.
    EXPECT_GT(nAnswers.load(), 0);
}

}  // namespace
