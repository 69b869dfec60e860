// The OS layer writes no log of its own: its warnings reach the log through the sink that the
// log installs once something listens.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "kit/LogCapture.h"
#include "platform/ZtOs.h"

using namespace nsTessaro;

namespace {

uint32_t Nothing(void*) {
    return 0;
}

// Raising a priority needs CAP_SYS_NICE; taking it from the calling thread (and the threads
// it creates) makes the raise fail as it does for an ordinary user.
void DropNicePrivilege() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    syscall(SYS_capset, &header, data);
}

}  // namespace

TEST(OsWarnings, ARefusedPriorityReachesTheLogOncePerProcess) {
    tessaro_test::LogCapture capture;
    int32_t nGranted[2] = {};
    std::thread creator([&] {
        DropNicePrivilege();
        const int32_t nLevel = ZT_THREAD_TIME_CRITICAL;
        for (int32_t& nPriority : nGranted) {
            ZT_HANDLE hThread = ZT_CreateThread(&nLevel, Nothing, nullptr);
            ASSERT_NE(hThread, nullptr);
            ASSERT_EQ(ZT_WaitForSingleObject(hThread, 10000), ZT_WAIT_OBJECT_0);
            nPriority = ZT_GetThreadPriority(hThread);
            ZT_CloseHandle(hThread);
        }
    });
    creator.join();
    if (nGranted[0] == 15)
        GTEST_SKIP() << "this user may raise thread priorities";
    EXPECT_EQ(nGranted[1], 0) << "a refused thread runs at normal priority";

    EXPECT_EQ(capture.Count("Thread priority [15] refused, errno["), 1u)
        << "once, for two refusals";
    EXPECT_TRUE(capture.Contains("; running at normal priority"));
}
