#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Modules/Base/CacheXmlToFile.h"
#include "Modules/Base/CacheXmlToFileTestKit.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

class XmlCacheThreadsTest : public CacheDirTest {};

}  // namespace

// Devices of one model opened and closed on several threads at once share one directory
// object and one cache file: every description served from the cache is whole, and the pair
// left behind is valid.
TEST_F(XmlCacheThreadsTest, ConcurrentOwnersOfOneModelNeverSeeATornFile) {
    const std::string device = Description(64 * 1024, 't');
    const XmlCacheKey key = MakeKey("Threads", device.size());
    CFileUtils& files = Files();
    constexpr int kThreads = 6;
    constexpr int kRounds = 15;
    std::atomic<int> torn{0};
    std::atomic<int> fromCache{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                CXmlCacheInfo record(&files);
                std::string out;
                Source source = Fetch(record, key, device, out);
                if (out != device)
                    ++torn;
                if (source == Source::Cache)
                    ++fromCache;
                // Every other round writes even what it read, so writers overlap with readers.
                if (r % 2 == 1)
                    record.UpdateFlags(true, true);
                record.UpdateXmlFile();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(fromCache.load(), 0);
    EXPECT_EQ(TempDir::Read(CachePath(key)), device);
    EXPECT_EQ(TempDir::Read(CompanionOf(key)), Md5Of(device));
    EXPECT_EQ(FilesUnder(m_cacheDir).size(), 2u);  // no temporary file left behind
}
