// Capacity and refusal rules of the ring queue.
#include "log/LogRingQueue.h"

#include <gtest/gtest.h>

#include <string>

using namespace nsTessaro;

namespace {

// Fills, refuses and empties a ring queue from a single thread, so each return code and count is
// exact. One slot stays free to tell a full ring from an empty one, which is why a queue accepts
// one line less than Capacity reports. Lines come out through Front, which leaves the line in
// place, followed by Pop.
TEST(LogRingQueue, CapacityFollowsTheDepthAndHoldsOneLineLess) {
    // Depths 10, 100 and 1024 give one slot more than asked; 9, 1025, 0 and -1 fall back to 1024
    // slots, which hold 1023 lines.
    struct Row {
        int32_t depth;
        int32_t capacity;
    } rows[] = {{10, 11}, {1024, 1025}, {100, 101}, {9, 1024}, {0, 1024}, {1025, 1024}, {-1, 1024}};
    for (const Row& r : rows) {
        LogRingQueue q;
        ASSERT_EQ(q.Init(r.depth, 16), 0);
        EXPECT_EQ(q.Capacity(), r.capacity) << "depth " << r.depth;
        int32_t pushed = 0;
        while (q.Push("x", 1) == 0)
            ++pushed;
        EXPECT_EQ(pushed, r.capacity - 1) << "depth " << r.depth;
        EXPECT_EQ(q.Push("x", 1), -6) << "full";
    }
}

TEST(LogRingQueue, RefusesBadSlotsAndLongLines) {
    LogRingQueue q;
    EXPECT_EQ(q.Push("x", 1), -2) << "not built";
    EXPECT_EQ(q.Front(), nullptr);
    EXPECT_EQ(q.Init(10, 0), -5);
    ASSERT_EQ(q.Init(10, 8), 0);
    EXPECT_EQ(q.Push("123456789", 9), -5);
    EXPECT_EQ(q.Push("12345678", 8), 0) << "a line of exactly the slot size fits";
    ASSERT_NE(q.Front(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.Front()->pData), q.Front()->nLength),
              "12345678");
}

TEST(LogRingQueue, KeepsOrderAcrossTheWrap) {
    LogRingQueue q;
    ASSERT_EQ(q.Init(10, 16), 0);
    int next = 0, expect = 0;
    // With 11 slots and seven lines a round, the second round already runs past the end of the
    // ring.
    for (int round = 0; round < 7; ++round) {
        for (int i = 0; i < 7; ++i) {
            std::string s = std::to_string(next++);
            ASSERT_EQ(q.Push(s.data(), static_cast<uint32_t>(s.size())), 0);
        }
        for (int i = 0; i < 7; ++i) {
            const LogSlot* p = q.Front();
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->pData), p->nLength),
                      std::to_string(expect++));
            q.Pop();
        }
        EXPECT_TRUE(q.IsEmpty());
        EXPECT_EQ(q.Front(), nullptr);
    }
}

}  // namespace
