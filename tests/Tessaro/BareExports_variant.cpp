// The exports through libTessaro.so with nothing beside it: no transport, no producer, no
// version library; and a process that exits without shutting the library down.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <Tessaro/Tessaro.h>

#include "kit/TempDir.h"

extern char** environ;

using namespace tessaro_test;

namespace {

constexpr const char* kChildEnv = "TESSARO_TEST_EXIT_CHILD";
constexpr uint32_t kAll = 0x00000BFDu;

std::string SelfPath() {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST(BareExports, MissingTransportsFindNothingAndCreateNothing) {
    ZT_TS_DEVICE_INFO_LIST list{};
    list.nDeviceNum = 3;
    ZT_TS_EnumDevicesEx2(kAll, &list, nullptr, ZT_SORT_NONE);
    EXPECT_EQ(list.nDeviceNum, 0u);
    for (uint32_t nType : {ZT_TLAYER_GIGE, ZT_TLAYER_USB3, ZT_TLAYER_CAML}) {
        ZT_TS_DEVICE_INFO record{};
        record.nTLayerType = nType;
        void* h = nullptr;
        EXPECT_EQ(ZT_TS_CreateHandle(&h, &record), ZT_E_NOT_LOADED) << nType;
        EXPECT_EQ(h, nullptr);
        EXPECT_FALSE(ZT_TS_IsDeviceAccessible(&record, ZT_ACCESS_EXCLUSIVE)) << nType;
    }
    EXPECT_EQ(ZT_TS_Finalize(), ZT_OK);
}

TEST(BareExports, VersionWithoutTheVersionLibrary) {
    EXPECT_EQ(ZT_TS_GetSDKVersion(), ZT_SDK_VERSION_UNKNOWN);
    EXPECT_EQ(ZT_TS_GetSDKVersion(), ZT_SDK_VERSION_UNKNOWN);  // and again, after a retry
}

// Run in a child only: threads keep calling into the library while the main thread exits
// the process without ZT_TS_Finalize.
TEST(BareExports, ChildExitsWithoutFinalising) {
    if (std::getenv(kChildEnv) == nullptr)
        GTEST_SKIP() << "runs as the child of ExitWithoutFinalise";
    ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
    std::atomic<uint32_t> nRounds{0};
    for (int i = 0; i < 4; ++i) {
        std::thread([&nRounds] {
            ZT_TS_DEVICE_INFO record{};
            record.nTLayerType = ZT_TLAYER_VIR_GIGE;
            for (;;) {
                ZT_TS_DEVICE_INFO_LIST list{};
                ZT_TS_EnumDevicesEx2(kAll, &list, nullptr, ZT_SORT_NONE);
                void* h = nullptr;
                if (ZT_TS_CreateHandle(&h, &record) == ZT_OK)
                    ZT_TS_DestroyHandle(h);
                ++nRounds;
            }
        }).detach();
    }
    while (nRounds.load() < 20)
        std::this_thread::yield();
    ZT_TS_DEVICE_INFO gige{};
    gige.nTLayerType = ZT_TLAYER_GIGE;
    void* h = nullptr;
    ZT_TS_CreateHandle(&h, &gige);  // fails, and logs why: the last line before the exit
    std::exit(0);
}

TEST(BareExports, ExitWithoutFinalise) {
    for (int round = 0; round < 3; ++round) {
        TempDir tmp;
        const std::string self = SelfPath();
        std::string filter = "--gtest_filter=BareExports.ChildExitsWithoutFinalising";
        char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
        setenv(kChildEnv, "1", 1);
        // Threads still run when the child exits, by design; what they own then is no leak.
        const char* pAsan = std::getenv("ASAN_OPTIONS");
        const std::string asanBefore = pAsan != nullptr ? pAsan : "";
        setenv("ASAN_OPTIONS",
               (asanBefore + (asanBefore.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
        std::string cwd(4096, '\0');
        ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
        ASSERT_EQ(chdir(tmp.Path().c_str()), 0);
        pid_t pid = 0;
        const int nSpawn = posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ);
        ASSERT_EQ(chdir(cwd.c_str()), 0);
        unsetenv(kChildEnv);
        if (pAsan != nullptr) {
            setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
        } else {
            unsetenv("ASAN_OPTIONS");
        }
        ASSERT_EQ(nSpawn, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status))
            << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The writer was stopped on the way out, after it wrote what was queued.
        const std::string log = TempDir::Read(tmp.File("ZtSDKLog/Tessaro_00.log"));
        EXPECT_NE(log.find("Load ZTGigEVisionSDK failed"), std::string::npos) << log;
    }
}

}  // namespace
