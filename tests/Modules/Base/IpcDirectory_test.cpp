/*
 * Tests the private per-user directory for IPC sockets: where it lies, how it is created, when it
 * is refused and which socket names it accepts. GetIpcDirectoryPath derives the path from the
 * environment; Open on a CIpcDirectory creates or checks the directory, and a usable Fd and
 * SocketAddress depend on its success.
 */
#include "Modules/Base/IpcDirectory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/IpcTestKit.h"
#include "kit/LogCapture.h"

using namespace nsTessaro;
using tessaro_test::IpcDirTest;

namespace {

// lstat reports a symbolic link itself, not its target. The mask drops the file type bits, so a
// regular file with st_mode 0100600 gives 0600; a failed lstat gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

class IpcDirectory : public IpcDirTest {};

TEST_F(IpcDirectory, CreatedPrivateOnDemandUnderTheRuntimeDirectory) {
    EXPECT_EQ(GetIpcDirectoryPath(), IpcDir());
    umask(0);  // even with nothing masked the directory is the user's alone
    CIpcDirectory dir;
    ZT_STATUS nRet = dir.Open();
    // Set back ahead of the ASSERT, which could leave the test early with the process-wide umask
    // still at 0.
    umask(022);
    ASSERT_EQ(nRet, ZT_OK);
    EXPECT_EQ(dir.Path(), IpcDir());
    EXPECT_EQ(ModeOf(IpcDir()), 0700u);
    EXPECT_GE(dir.Fd(), 0);
    // A second open of the existing directory takes it as it is.
    CIpcDirectory again;
    EXPECT_EQ(again.Open(), ZT_OK);
}

TEST_F(IpcDirectory, FallsBackToTmpPerUserWithoutAnAbsoluteRuntimeDirectory) {
    const std::string expected = "/tmp/tessaro-" + std::to_string(geteuid());
    setenv("XDG_RUNTIME_DIR", "relative/run", 1);
    EXPECT_EQ(GetIpcDirectoryPath(), expected);
    setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(GetIpcDirectoryPath(), expected);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(GetIpcDirectoryPath(), expected);
}

// Every way the directory can be unsafe is refused with a status and a log line, and nothing
// is changed on it.
TEST_F(IpcDirectory, RefusedWhenOpenToOthersOrNotAPrivateDirectory) {
    struct Case {
        const char* what;
        void (*make)(const std::string& ipc, const std::string& other);
        mode_t expectedMode;  // left as it was
    };
    const Case cases[] = {
        {"open to others",
         [](const std::string& ipc, const std::string&) {
             mkdir(ipc.c_str(), 0755);
             chmod(ipc.c_str(), 0755);
         },
         0755},
        {"group writable",
         [](const std::string& ipc, const std::string&) {
             mkdir(ipc.c_str(), 0700);
             // mkdir applies the umask, chmod does not: asking mkdir for 0770 under a umask of 022
             // would give 0750 and lose the case.
             chmod(ipc.c_str(), 0770);
         },
         0770},
        {"symbolic link to a private directory",
         [](const std::string& ipc, const std::string& other) {
             mkdir(other.c_str(), 0700);
             // The target is a private 0700 directory, so the link itself has to cause the
             // refusal; the expected 0777 is the link's own mode on Linux.
             ASSERT_EQ(symlink(other.c_str(), ipc.c_str()), 0);
         },
         0777},
        {"regular file",
         [](const std::string& ipc, const std::string&) { close(creat(ipc.c_str(), 0600)); }, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string other = tmp.File("elsewhere");
        c.make(IpcDir(), other);
        tessaro_test::LogCapture log;
        CIpcDirectory dir;
        EXPECT_EQ(dir.Open(), ZT_E_ACCESS_DENIED);
        EXPECT_EQ(dir.Fd(), -1);
        EXPECT_TRUE(log.Contains("IPC directory [" + IpcDir() + "] refused")) << c.what;
        EXPECT_EQ(ModeOf(IpcDir()), c.expectedMode);
        sockaddr_un addr;
        socklen_t len;
        EXPECT_FALSE(dir.SocketAddress("x", &addr, &len));
        unlink(IpcDir().c_str());
        rmdir(IpcDir().c_str());
        rmdir(other.c_str());
    }
}

TEST_F(IpcDirectory, RefusedWhenOwnedByAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the directory to another uid";
    ASSERT_EQ(mkdir(IpcDir().c_str(), 0700), 0);
    // The mode stays 0700, so the owner is the one thing wrong, and running as root must not lift
    // the refusal.
    ASSERT_EQ(chown(IpcDir().c_str(), 65534, 65534), 0);
    tessaro_test::LogCapture log;
    CIpcDirectory dir;
    EXPECT_EQ(dir.Open(), ZT_E_ACCESS_DENIED);
    EXPECT_TRUE(log.Contains("owner[65534]"));
}

TEST_F(IpcDirectory, SocketAddressesOnlyForPlainNamesThatFit) {
    CIpcDirectory dir;
    ASSERT_EQ(dir.Open(), ZT_OK);
    sockaddr_un addr;
    socklen_t len = 0;
    // The address goes through the open descriptor, so its length does not depend on the
    // directory's path: descriptor 5 gives /proc/self/fd/5/pipe-A.req.
    ASSERT_TRUE(dir.SocketAddress("pipe-A.req", &addr, &len));
    EXPECT_EQ(std::string(addr.sun_path),
              "/proc/self/fd/" + std::to_string(dir.Fd()) + "/pipe-A.req");
    for (const char* bad : {"", ".", "..", "../escape", "a/b"})
        EXPECT_FALSE(dir.SocketAddress(bad, &addr, &len)) << bad;
    // sun_path holds 108 bytes on Linux, so 120 characters cannot fit even without the prefix.
    EXPECT_FALSE(dir.SocketAddress(std::string(120, 'a'), &addr, &len));
}
