// The queue between callers and the writer thread: drops when full, never tears a line.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "kit/LogCapture.h"
#include "log/LogRingQueue.h"
#include "log/LogTestSupport.h"

using namespace nsTessaro;
using tessaro_test::LogCapture;
using tessaro_test::LogWriterTest;

namespace {

// Tests the queue in two ways: through the log macro with the writer thread held back, and
// directly with one thread pushing and another popping. In the first test the hold is set before
// LogWriterInit, so no line leaves the queue while 1025 arrive. In the second a refused push is
// tried again, so a full queue delays a line but does not lose it.
TEST_F(LogWriterTest, FullQueueDropsTheNextLineAndRecovers) {
    LogTestHoldWriter(true);
    ASSERT_EQ(LogWriterInit(), 0);
    LogCapture cap;
    LogSetLevel(4);
    for (int i = 0; i <= 1024; ++i)
        ZT_LOG(ZT_LOG_ERROR, "", "line %04d;", i);
    EXPECT_EQ(cap.Lines().size(), 1025u) << "every line is formatted";

    LogTestHoldWriter(false);
    // The 1024 held lines must be out first; logged earlier, the next line could find the queue
    // still full and be dropped.
    ASSERT_TRUE(tessaro_test::PollUntil([&] { return Lines(LogFile(0)).size() == 1024; }));
    ZT_LOG(ZT_LOG_ERROR, "", "after the drain;");
    ASSERT_EQ(LogWriterDeInit(), 0);

    std::vector<std::string> lines = Lines(LogFile(0));
    ASSERT_EQ(lines.size(), 1025u);
    EXPECT_EQ(CountOf(LogFile(0), "line 1024;"), 0u) << "the 1025th line found the queue full";
    EXPECT_EQ(CountOf(LogFile(0), "line 1023;"), 1u);
    EXPECT_EQ(CountOf(LogFile(0), "after the drain;"), 1u);
}

TEST(LogRingQueueThreads, OneProducerOneConsumerPassEveryLineIntact) {
    LogRingQueue q;
    ASSERT_EQ(q.Init(16, 64), 0);
    constexpr int kCount = 200000;
    std::atomic<bool> ok{true};
    std::thread consumer([&] {
        for (int expect = 0; expect < kCount;) {
            const LogSlot* p = q.Front();
            if (p == nullptr) {
                std::this_thread::yield();
                continue;
            }
            // The text is copied before Pop, since the producer may refill the slot afterwards.
            std::string got(reinterpret_cast<const char*>(p->pData), p->nLength);
            if (got != "msg " + std::to_string(expect))
                ok = false;
            q.Pop();
            ++expect;
        }
    });
    for (int i = 0; i < kCount;) {
        std::string s = "msg " + std::to_string(i);
        // The number moves on only after an accepted push, so the consumer can expect a sequence
        // without gaps.
        if (q.Push(s.data(), static_cast<uint32_t>(s.size())) == 0)
            ++i;
        else
            std::this_thread::yield();
    }
    consumer.join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(q.IsEmpty());
}

}  // namespace
