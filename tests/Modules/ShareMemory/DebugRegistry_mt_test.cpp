/*
 * Stresses the shared debug table with many writers at once. One registry holds the table while
 * forked children and threads publish cameras under serials that never repeat. Afterwards the
 * table is read back and its distinct serials are counted, so an overwritten record shows up as a
 * missing one.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Modules/ShareMemory/DebugRegistry.h"
#include "kit/IpcTestKit.h"

using namespace nsTessaro;

namespace {

class DebugRegistryConcurrent : public tessaro_test::IpcDirTest {};

// Returns an empty set if the table cannot be opened, locked or read, which then fails the
// caller's count. Destroying the handle also gives back the lock.
std::set<std::string> PublishedSerials() {
    std::set<std::string> serials;
    ZT_SM_HANDLE h = nullptr;
    if (ZT_SM_OpenServer(&h, kDebugShareName) != ZT_SM_OK)
        return serials;
    std::vector<uint8_t> p(kDebugRegionBufferSize), c(kDebugRegionBufferSize);
    ZT_SM_DATA d = {p.data(), kDebugRegionBufferSize, 0, c.data(), kDebugRegionBufferSize, 0};
    if (ZT_SM_Lock(h) == ZT_SM_OK && ZT_SM_Read(h, &d) == ZT_SM_OK)
        for (uint32_t off = 0; off < d.nRegion2LengthOut; off += sizeof(DebugCameraRecord)) {
            DebugCameraRecord rec;
            memcpy(&rec, c.data() + off, sizeof(rec));
            serials.insert(rec.szSerialNum);
        }
    ZT_SM_DestoryServer(h);
    return serials;
}

}  // namespace

// Every participant rewrites the whole table: without the lock two writers lose each other's
// records. Threads of this process and forked processes publish at once; nothing is lost.
TEST_F(DebugRegistryConcurrent, NoUpdateIsLostBetweenThreadsAndProcesses) {
    // Holds the table for the whole test; with no holder every update would fail with a status.
    CDebugRegistry tool;
    ASSERT_EQ(tool.RegisterDebugTool(), ZT_OK);
    constexpr int kWriters = 4, kEach = 25;
    // The children are forked before any thread starts: fork copies only the calling thread, and a
    // mutex held by another would stay locked in the child.
    std::vector<tessaro_test::ChildProcess> children(2);
    for (size_t c = 0; c < children.size(); ++c)
        ASSERT_TRUE(children[c].Fork([c](int) {
            CDebugRegistry reg;
            for (int i = 0; i < kEach; ++i)
                if (reg.UpdateCameraInfo(
                        1, ("P" + std::to_string(c) + "-" + std::to_string(i)).c_str(), false) !=
                    ZT_OK)
                    return 1;
            return 0;
        }));
    std::vector<std::thread> threads;
    // One slot per thread, read only after the joins, so the counters need no lock.
    std::vector<int> failures(kWriters, 0);
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([w, &failures] {
            CDebugRegistry reg;
            for (int i = 0; i < kEach; ++i)
                if (reg.UpdateCameraInfo(
                        1, ("T" + std::to_string(w) + "-" + std::to_string(i)).c_str(), false) !=
                    ZT_OK)
                    ++failures[w];
        });
    for (std::thread& t : threads)
        t.join();
    for (auto& child : children)
        EXPECT_EQ(child.Wait(), 0);
    for (int f : failures)
        EXPECT_EQ(f, 0);
    std::set<std::string> serials = PublishedSerials();
    // Four threads and two children with 25 serials each make 150; the P and T prefixes keep them
    // apart.
    EXPECT_EQ(serials.size(), static_cast<size_t>((kWriters + 2) * kEach));
}
