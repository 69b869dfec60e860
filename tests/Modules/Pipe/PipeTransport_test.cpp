/*
 * Checks the message transport over local sockets: framing, time-outs, the single client place,
 * ownership of names and the refusal of foreign users. Bytes and ReadMem build requests, Exchange
 * sends one and reads one reply, and ExpectPatternRead uses both to prove that a connection still
 * works after something went wrong. The server is either a child process answering with a computed
 * byte pattern or a handle in the test process itself. RawConnect goes around the framing to send
 * broken frames.
 */
#include "Modules/Pipe/PipeTransport.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "Modules/Base/Common.h"
#include "Modules/Base/IpcDirectory.h"
#include "Modules/Pipe/PipeMessage.h"
#include "kit/PollUntil.h"
#include "kit/IpcTestKit.h"
#include "kit/LogCapture.h"
#include "kit/PipePatternServer.h"

using namespace nsTessaro;
using tessaro_test::ChildProcess;

namespace {

const std::string kPeer = std::string(TESSARO_BIN_DIR) + "/ipc_peer";

// Payload bytes are filler, and nLength in the header stays as the caller set it, so the announced
// and the carried size can differ.
std::vector<uint8_t> Bytes(const ZT_PIPE_MSG_HEAD& head, uint32_t nPayload = 0) {
    std::vector<uint8_t> m(sizeof(head) + nPayload, 0x5A);
    memcpy(m.data(), &head, sizeof(head));
    return m;
}

ZT_PIPE_MSG_HEAD ReadMem(uint32_t nAddress, uint32_t nLength, uint32_t nReqId) {
    ZT_PIPE_MSG_HEAD h;
    BuildPipeRequest(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_READMEM,
                     static_cast<uint32_t>(getpid()), nReqId, &h);
    h.nAddress = nAddress;
    h.nLength = nLength;
    return h;
}

// Sends one message and reads one answer: the read's result.
int32_t Exchange(ZT_PIPE_HANDLE c, const std::vector<uint8_t>& msg, std::vector<uint8_t>* pAnswer,
                 uint32_t nTimeoutMs = 3000) {
    uint32_t n = 0;
    // The value -2 keeps a failed send apart from the read's own results: 0 for a message, 1 for a
    // time-out and -1 for an error. The answer vector is left untouched in that case.
    if (ZT_PIPE_Write(c, msg.data(), static_cast<uint32_t>(msg.size()), &n, 3000) != 0)
        return -2;
    pAnswer->assign(kPipeMaxMessage, 0);
    int32_t rc = ZT_PIPE_Read(c, pAnswer->data(), kPipeMaxMessage, &n, nTimeoutMs);
    // Trims the buffer to what arrived. A read that times out sets n to 0, so the answer is then
    // empty.
    pAnswer->resize(n);
    return rc;
}

// A register read answered with the pattern, as the caller's request number.
void ExpectPatternRead(ZT_PIPE_HANDLE c, uint32_t nAddress, uint32_t nLength, uint32_t nReqId) {
    std::vector<uint8_t> answer;
    // A failed ASSERT leaves only this helper, and the calling test goes on with its next line.
    ASSERT_EQ(Exchange(c, Bytes(ReadMem(nAddress, nLength, nReqId)), &answer), 0);
    ZT_PIPE_MSG_HEAD head;
    uint32_t nPayload = 0;
    ASSERT_EQ(ParsePipeMsg(answer.data(), static_cast<uint32_t>(answer.size()), &head, &nPayload),
              ZT_OK);
    uint32_t nUsable = 0;
    // The answer is checked against a freshly built copy of the same request, which also yields
    // how many payload bytes may be used.
    ASSERT_EQ(CheckPipeAnswer(ReadMem(nAddress, nLength, nReqId), head, nPayload, &nUsable), ZT_OK);
    EXPECT_EQ(head.nCommState, 0u);
    // The loop below indexes nLength bytes, so a shorter payload has to stop the check here.
    ASSERT_EQ(nUsable, nLength);
    for (uint32_t i = 0; i < nLength; ++i)
        ASSERT_EQ(answer[sizeof(head) + i], tessaro_test::PatternByte(nAddress, i)) << i;
}

// True when the peer closes the raw socket within the time.
bool ClosedByPeer(int fd, int nTimeoutMs) {
    double deadline = GetHighResTimeMs() + nTimeoutMs;
    char buf[256];
    while (GetHighResTimeMs() < deadline) {
        pollfd p = {fd, POLLIN, 0};
        // Waiting in slices of 50 ms lets the loop look at the deadline even when nothing happens
        // on the socket.
        if (poll(&p, 1, 50) > 0) {
            // Data that arrives is read and dropped. A return of 0 is an orderly close, and
            // ECONNRESET also counts because a peer that closes with unread bytes can reset the
            // connection.
            ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return true;
        }
    }
    return false;
}

class PipeTransport : public tessaro_test::IpcDirTest {
  protected:
    static constexpr const char* kName = "pipe-SN1.req";

    void StartPeerServer(ChildProcess& peer, const char* pName = kName) {
        // Waiting for the ready line keeps the test from racing the child's start-up.
        ASSERT_TRUE(peer.Exec(kPeer, {"serve", pName}));
        ASSERT_EQ(peer.WaitReady(), "ready");
    }

    // A connected socket of our own, sending raw bytes past the transport's framing.
    int RawConnect(const char* pName) {
        CIpcDirectory dir;
        sockaddr_un addr;
        socklen_t len;
        // The address is taken from CIpcDirectory so that this socket reaches the same file as the
        // transport's own clients.
        if (dir.Open() != ZT_OK || !dir.SocketAddress(pName, &addr, &len))
            return -1;
        // Up to 200 tries with 10 ms pauses give about two seconds, which covers moments when the
        // server is not accepting connections.
        for (int i = 0; i < 200; ++i) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0)
                return fd;
            // Each try gets a new socket, since the state of one whose connect failed is not
            // specified portably.
            close(fd);
            usleep(10000);
        }
        return -1;
    }
};

}  // namespace

TEST_F(PipeTransport, RegisterReadRoundTripWithAnotherProgram) {
    ChildProcess server;
    StartPeerServer(server);
    ZT_PIPE_HANDLE c = ZT_PIPE_OpenClient(kName, 3000);
    ASSERT_NE(c, nullptr);
    uint32_t nServer = 0;
    ASSERT_EQ(ZT_PIPE_GetServerProcessId(c, &nServer), 0);
    EXPECT_EQ(nServer, static_cast<uint32_t>(server.Pid()));
    ExpectPatternRead(c, 0x10, 4, 1);
    // The range runs past the end of the 32-bit address space: byte 16 would lie at 0x100000000.
    // The pattern is computed from address and offset, so the read still has a defined result, and
    // its 64 KiB test a large message.
    ExpectPatternRead(c, 0xFFFFFFF0, 64 * 1024, 2);
    std::vector<uint8_t> answer;
    ASSERT_EQ(Exchange(c, Bytes(ReadMem(0, 4, 3)), &answer), 0);
    ZT_PIPE_MSG_HEAD head;
    memcpy(&head, answer.data(), sizeof(head));
    EXPECT_EQ(head.nSourceID, static_cast<uint32_t>(server.Pid()))
        << "the server puts its own id in answers";
    ZT_PIPE_CloseClient(c);
    ZT_PIPE_Destory(c);
}

// Malformed requests get an error answer or none; either way the next request on the same
// connection is served.
TEST_F(PipeTransport, MalformedRequestsDoNotStopTheServer) {
    ChildProcess server;
    StartPeerServer(server);
    ZT_PIPE_HANDLE c = ZT_PIPE_OpenClient(kName, 3000);
    ASSERT_NE(c, nullptr);

    // Each malformed header starts as a valid read and has one thing changed, so the outcome can
    // be traced to that change.
    ZT_PIPE_MSG_HEAD badMagic = ReadMem(0, 4, 1);
    badMagic.nMagicKey = 0x3412;
    ZT_PIPE_MSG_HEAD mainThree = ReadMem(0, 4, 1);
    mainThree.nMainType = 3;
    ZT_PIPE_MSG_HEAD subNine = ReadMem(0, 4, 1);
    subNine.nSubType = 9;
    // The largest 32-bit length: adding the header size to it in 32 bits would wrap to a small
    // number that appears to fit.
    ZT_PIPE_MSG_HEAD hugeRead = ReadMem(0, 0xFFFFFFFF, 1);
    ZT_PIPE_MSG_HEAD longWrite = ReadMem(0, 4096, 1);
    // The header announces 4096 bytes, while the case below attaches 16.
    longWrite.nSubType = ZT_PIPE_SUBTYPE_WRITEMEM;
    const std::vector<uint8_t> shortMessage(10, 0x34);

    // bAnswered separates two kinds of refusal. This pattern server stays silent when the header
    // itself is unusable and answers with an error when it understood the header but cannot serve
    // it. CPipeServer differs: its tests expect an error answer for a bad magic number or main
    // type as well.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool bAnswered;
        uint32_t nState;
        uint16_t nCommType;
    };
    const Case cases[] = {
        {"empty message", {}, false, 0, 0},
        {"shorter than a header", shortMessage, false, 0, 0},
        {"wrong magic", Bytes(badMagic), false, 0, 0},
        {"unknown main type", Bytes(mainThree), false, 0, 0},
        {"unknown sub type", Bytes(subNine), true, ZT_E_NOT_SUPPORTED, ZT_PIPE_COMMTYPE_REQUEST},
        {"read past the answer buffer", Bytes(hugeRead), true, ZT_E_INVALID_PARAM,
         ZT_PIPE_COMMTYPE_ANSWER},
        {"write longer than its data", Bytes(longWrite, 16), true, ZT_E_INVALID_PARAM,
         ZT_PIPE_COMMTYPE_ANSWER},
    };
    // The number serves as both request number and address of the follow-up read, so each case
    // expects its own reply and its own pattern.
    uint32_t nReqId = 100;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> answer;
        // Each case that expects silence costs this full time-out, which is why it is shorter than
        // the default.
        int32_t rc = Exchange(c, k.bytes, &answer, 400);
        if (!k.bAnswered) {
            EXPECT_EQ(rc, 1) << "no answer: the read times out";
        } else {
            ASSERT_EQ(rc, 0);
            ZT_PIPE_MSG_HEAD head;
            uint32_t nPayload = 0;
            ASSERT_EQ(
                ParsePipeMsg(answer.data(), static_cast<uint32_t>(answer.size()), &head, &nPayload),
                ZT_OK);
            EXPECT_EQ(head.nCommState, k.nState);
            EXPECT_EQ(head.nCommType, k.nCommType);
            EXPECT_EQ(head.nLength, 0u);
            EXPECT_EQ(nPayload, 0u);
        }
        // Runs on the same connection. A late reply to the malformed request would be read here
        // first and would not match.
        ExpectPatternRead(c, nReqId, 4, nReqId);
        ++nReqId;
    }
    ZT_PIPE_Destory(c);
}

// A frame longer than the server takes, or one that stops half-way, costs only that
// connection: the server closes it and serves the next client.
TEST_F(PipeTransport, OversizeAndTruncatedFramesCloseOnlyTheirConnection) {
    ChildProcess server;
    StartPeerServer(server);
    // The raw bytes begin with a four-byte length, lowest byte first. E8 03 00 00 is 1000, and 00
    // 00 20 00 is 0x200000, or 2 MiB. The last case stops after two of the four length bytes.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"length of 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"length past the server's buffer", {0x00, 0x00, 0x20, 0x00, 1, 2, 3}},
        {"truncated: 1000 announced, 10 sent", {0xE8, 0x03, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"truncated inside the length", {0x10, 0x00}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        int fd = RawConnect(kName);
        ASSERT_GE(fd, 0);
        // MSG_NOSIGNAL turns a connection already closed by the server into a failed send, where a
        // SIGPIPE would end the test program.
        ASSERT_EQ(send(fd, k.bytes.data(), k.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(k.bytes.size()));
        // This side keeps its socket open while waiting, so the close must be the server's own
        // decision and not a reaction to ours.
        EXPECT_TRUE(ClosedByPeer(fd, 5000));
        close(fd);
        ZT_PIPE_HANDLE c = ZT_PIPE_OpenClient(kName, 3000);
        ASSERT_NE(c, nullptr);
        ExpectPatternRead(c, 0x20, 4, 1);
        ZT_PIPE_Destory(c);
    }
}

// Tests run as root: a child that drops to nobody reaches the socket through a link in an open
// directory (the IPC directory itself keeps it out); the server closes it and logs the uid.
TEST_F(PipeTransport, PeerOfAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer under another uid";
    ZT_PIPE_HANDLE s = ZT_PIPE_CreateServer(kName, 1 << 16);
    ASSERT_NE(s, nullptr);
    std::string open = tmp.Path() + "-open";
    ASSERT_EQ(mkdir(open.c_str(), 0711), 0);
    // The umask may have removed bits from the mkdir mode, so the mode is set again. 0711 lets
    // others pass through the directory without listing it.
    chmod(open.c_str(), 0711);
    const std::string link = open + "/reach.sock";
    // A hard link is a second name for the same socket, so connecting through it reaches the real
    // server without crossing the IPC directory.
    ASSERT_EQ(::link((IpcDir() + "/" + kName).c_str(), link.c_str()), 0);
    // Connecting to a local socket needs write permission on it. The mode belongs to the shared
    // inode, so it changes under both names.
    ASSERT_EQ(chmod(link.c_str(), 0777), 0);

    ChildProcess nobody;
    ASSERT_TRUE(nobody.Fork([&link](int ready) {
        // The order is required: once the user id is dropped, the process may no longer change its
        // groups. The distinct exit codes 2 to 5 tell the parent which step failed.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            return 2;
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, link.c_str(), sizeof(addr.sun_path) - 1);
        // This succeeds before the server accepts, because the connection waits in the listen
        // queue.
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            return 3;
        // Tells the parent that a connection is queued, so the wait below meets this peer and does
        // not time out.
        if (write(ready, "connected\n", 10) != 10)
            return 4;
        char c;
        ssize_t n = recv(fd, &c, 1, 0);  // the server's only reply: closing
        return n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 5;
    }));
    std::string ready = nobody.WaitReady();
    // No ready line means the child ended early. The link, directory and server are removed first,
    // because both the skip and the failure leave the test at once. Code 3, a failed connect, is
    // put down to the environment, and other codes are failures.
    if (ready.empty()) {
        int code = nobody.Wait();
        unlink(link.c_str());
        rmdir(open.c_str());
        ZT_PIPE_Destory(s);
        if (code == 3)
            GTEST_SKIP() << "the temporary directory is not reachable for uid 65534";
        FAIL() << "child could not drop to uid 65534, exit " << code;
    }
    tessaro_test::LogCapture log;
    // The refusal ends the wait with -1, which a caller can tell from 1, the result when nobody
    // came.
    EXPECT_EQ(ZT_PIPE_WaitForConnect(s, 3000), -1);
    EXPECT_TRUE(log.Contains("peer refused: uid[65534]"));
    uint32_t nPid = 0;
    EXPECT_EQ(ZT_PIPE_GetClientProcessId(s, &nPid), -1) << "not connected";
    EXPECT_EQ(nobody.Wait(), 0) << "the refused peer saw its connection closed";

    // The user's own client is still taken.
    ZT_PIPE_HANDLE c = ZT_PIPE_OpenClient(kName, 1000);
    ASSERT_NE(c, nullptr);
    // The client was opened first in this same thread, which works because connecting does not
    // wait for the server to accept.
    EXPECT_EQ(ZT_PIPE_WaitForConnect(s, 1000), 0);
    ASSERT_EQ(ZT_PIPE_GetClientProcessId(s, &nPid), 0);
    EXPECT_EQ(nPid, static_cast<uint32_t>(getpid()));
    ZT_PIPE_Destory(c);
    ZT_PIPE_Destory(s);
    unlink(link.c_str());
    rmdir(open.c_str());
}

TEST_F(PipeTransport, OneClientAtATime) {
    ZT_PIPE_HANDLE s = ZT_PIPE_CreateServer(kName, 1 << 16);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ZT_PIPE_WaitForConnect(s, 20), 1) << "nobody yet";
    ZT_PIPE_HANDLE first = ZT_PIPE_OpenClient(kName, 1000);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(ZT_PIPE_WaitForConnect(s, 1000), 0);
    // A wait on a connected server returns 0 at once and does not look for another client.
    EXPECT_EQ(ZT_PIPE_WaitForConnect(s, 0), 0) << "already connected";

    double start = GetHighResTimeMs();
    ZT_PIPE_HANDLE second = ZT_PIPE_OpenClient(kName, 200);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(errno, ETIMEDOUT);
    // The bound is 1 ms below the 200 ms asked for, to allow for clock rounding.
    EXPECT_GE(GetHighResTimeMs() - start, 199.0);

    ZT_PIPE_Destory(first);
    uint32_t n = 0;
    char buf[16];
    // A departed client gives -1 and not the time-out result 1, so a server can tell silence from
    // a hang-up.
    EXPECT_EQ(ZT_PIPE_Read(s, buf, sizeof(buf), &n, 1000), -1) << "the client left";
    // The server must drop the old connection itself before it can take another. The wait after it
    // returns 1, which shows it is listening again with nobody queued.
    ASSERT_EQ(ZT_PIPE_Disconnect(s), 0);
    EXPECT_EQ(ZT_PIPE_WaitForConnect(s, 0), 1);
    ZT_PIPE_HANDLE third = ZT_PIPE_OpenClient(kName, 1000);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(ZT_PIPE_WaitForConnect(s, 1000), 0);
    ZT_PIPE_Destory(third);
    ZT_PIPE_Destory(s);
    EXPECT_FALSE(tessaro_test::TempDir::Exists(IpcDir() + "/" + kName))
        << "destroy removes the socket";
}

TEST_F(PipeTransport, TimeOutsKeepTheConnectionOversizeBreaksIt) {
    ZT_PIPE_HANDLE s = ZT_PIPE_CreateServer(kName, 1 << 16);
    ASSERT_NE(s, nullptr);
    ZT_PIPE_HANDLE c = ZT_PIPE_OpenClient(kName, 1000);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(ZT_PIPE_WaitForConnect(s, 1000), 0);
    char buf[64];
    // Starts at a value no call here returns, so the later check proves that the timed-out read
    // set the count to 0.
    uint32_t n = 99;
    double start = GetHighResTimeMs();
    EXPECT_EQ(ZT_PIPE_Read(s, buf, sizeof(buf), &n, 50), 1);
    EXPECT_GE(GetHighResTimeMs() - start, 49.0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ZT_PIPE_Write(c, "0123456789", 10, &n, 1000), 0);
    EXPECT_EQ(n, 10u);
    ASSERT_EQ(ZT_PIPE_Read(s, buf, sizeof(buf), &n, 1000), 0);
    EXPECT_EQ(std::string(buf, n), "0123456789");
    // Each message arrives whole and alone, however they were sent.
    EXPECT_EQ(ZT_PIPE_Write(c, "ab", 2, &n, 1000), 0);
    // An empty message is still a message: it takes up one read of its own, which returns 0 with a
    // count of 0.
    EXPECT_EQ(ZT_PIPE_Write(c, "", 0, &n, 1000), 0);
    EXPECT_EQ(ZT_PIPE_Write(c, "cde", 3, &n, 1000), 0);
    ASSERT_EQ(ZT_PIPE_Read(s, buf, sizeof(buf), &n, 1000), 0);
    EXPECT_EQ(std::string(buf, n), "ab");
    ASSERT_EQ(ZT_PIPE_Read(s, buf, sizeof(buf), &n, 1000), 0);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(ZT_PIPE_Read(s, buf, sizeof(buf), &n, 1000), 0);
    EXPECT_EQ(std::string(buf, n), "cde");

    // One hundred bytes fit the server's 65536-byte bound but not the reader's 64-byte buffer, so
    // the read fails instead of cutting the message short.
    std::vector<char> big(100, 'x');
    EXPECT_EQ(ZT_PIPE_Write(c, big.data(), 100, &n, 1000), 0);
    EXPECT_EQ(ZT_PIPE_Read(s, buf, sizeof(buf), &n, 1000), -1);
    EXPECT_EQ(errno, EMSGSIZE);
    // The client's write still succeeds. The break is known at the server's end, where the next
    // read fails although a short message was sent.
    EXPECT_EQ(ZT_PIPE_Write(c, "ab", 2, &n, 1000), 0);
    EXPECT_EQ(ZT_PIPE_Read(s, buf, sizeof(buf), &n, 1000), -1)
        << "the stream is out of step: unusable";
    // And the server refuses to send more than its bound.
    EXPECT_EQ(ZT_PIPE_Write(s, big.data(), (1 << 16) + 1, &n, 1000), -1);
    ZT_PIPE_Destory(c);
    ZT_PIPE_Destory(s);
}

// A second server of one name (two cameras with one serial number) is refused while the first
// lives; a socket left by a killed server is taken over.
TEST_F(PipeTransport, DuplicateNameRefusedStaleSocketReplaced) {
    ChildProcess first;
    StartPeerServer(first);
    tessaro_test::LogCapture log;
    EXPECT_EQ(ZT_PIPE_CreateServer(kName, 1 << 16), nullptr);
    EXPECT_EQ(errno, EADDRINUSE);
    EXPECT_TRUE(log.Contains("Pipe[pipe-SN1.req] already served by another live server, refused"));
    // The refused attempt must also leave the first server's socket file alone, or this client
    // could not connect.
    ZT_PIPE_HANDLE c = ZT_PIPE_OpenClient(kName, 1000);
    ASSERT_NE(c, nullptr);
    ExpectPatternRead(c, 0, 4, 1);  // still the first server's
    ZT_PIPE_Destory(c);

    // Killed while a client holds it: it is then past its next listen, which replaces the
    // socket file, so the file it leaves is its own.
    ZT_PIPE_HANDLE held = ZT_PIPE_OpenClient(kName, 1000);
    ASSERT_NE(held, nullptr);
    // SIGKILL gives the process no chance to remove its socket, which creates the stale file this
    // part needs.
    first.Kill(SIGKILL);
    // Waiting for the child ensures it is gone and its sockets are closed before the name is tried
    // again.
    first.Wait();
    ZT_PIPE_Destory(held);
    ASSERT_TRUE(tessaro_test::TempDir::Exists(IpcDir() + "/" + kName)) << "left behind";
    ZT_PIPE_HANDLE s = ZT_PIPE_CreateServer(kName, 1 << 16);
    ASSERT_NE(s, nullptr);
    c = ZT_PIPE_OpenClient(kName, 1000);
    ASSERT_NE(c, nullptr);
    uint32_t nPid = 0;
    ASSERT_EQ(ZT_PIPE_GetServerProcessId(c, &nPid), 0);
    // Our own process id proves that the client reached the new server through the replaced file.
    EXPECT_EQ(nPid, static_cast<uint32_t>(getpid()));
    ZT_PIPE_Destory(c);
    ZT_PIPE_Destory(s);
}

TEST_F(PipeTransport, CallsOnTheWrongEndOrWithoutPeer) {
    ZT_PIPE_HANDLE s = ZT_PIPE_CreateServer(kName, 1 << 16);
    ASSERT_NE(s, nullptr);
    // The server is never told to accept this client, and the read further down depends on that to
    // find it unconnected.
    ZT_PIPE_HANDLE c = ZT_PIPE_OpenClient(kName, 1000);
    ASSERT_NE(c, nullptr);
    uint32_t n = 0;
    EXPECT_EQ(ZT_PIPE_CloseClient(s), -1);
    EXPECT_EQ(ZT_PIPE_GetServerProcessId(s, &n), -1);
    EXPECT_EQ(ZT_PIPE_Disconnect(c), -1);
    EXPECT_EQ(ZT_PIPE_GetClientProcessId(c, &n), -1);
    EXPECT_EQ(ZT_PIPE_WaitForConnect(c, 0), -1);
    EXPECT_EQ(ZT_PIPE_WaitForConnect(nullptr, 0), -1);
    EXPECT_EQ(ZT_PIPE_Read(nullptr, &n, 4, &n, 0), -1);
    EXPECT_EQ(ZT_PIPE_Write(nullptr, &n, 4, &n, 0), -1);
    EXPECT_EQ(ZT_PIPE_Destory(nullptr), -1);
    char buf[4];
    EXPECT_EQ(ZT_PIPE_Read(s, buf, sizeof(buf), &n, 0), -1) << "server not connected yet";
    EXPECT_EQ(ZT_PIPE_CreateServer(nullptr, 1 << 16), nullptr);
    // A name must not lead out of the IPC directory.
    EXPECT_EQ(ZT_PIPE_CreateServer("../x", 1 << 16), nullptr);
    EXPECT_EQ(ZT_PIPE_CreateServer("other", 100), nullptr) << "smaller than a header";
    EXPECT_EQ(ZT_PIPE_CreateServer(std::string(100, 'n').c_str(), 1 << 16), nullptr)
        << "address too long";
    ZT_PIPE_Destory(c);
    ZT_PIPE_Destory(s);
}

// A peer that vanished is an error for the writer, never a SIGPIPE that ends the process.
TEST_F(PipeTransport, WritingToAVanishedPeerFailsWithoutASignal) {
    ZT_PIPE_HANDLE s = ZT_PIPE_CreateServer(kName, 1 << 16);
    ASSERT_NE(s, nullptr);
    ZT_PIPE_HANDLE c = ZT_PIPE_OpenClient(kName, 1000);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(ZT_PIPE_WaitForConnect(s, 1000), 0);
    // The server end goes away after the connection was accepted, so the client holds an
    // established connection without a peer.
    ZT_PIPE_Destory(s);
    uint32_t n = 0;
    int32_t rc = 0;
    // Up to ten writes are allowed before the error has to show, and the loop ends at the first
    // non-zero result. A time-out of 1 would also end it and then fail the check for -1.
    for (int i = 0; i < 10 && rc == 0; ++i)
        rc = ZT_PIPE_Write(c, "ping", 4, &n, 200);
    EXPECT_EQ(rc, -1);
    ZT_PIPE_Destory(c);
}

TEST_F(PipeTransport, OpenWithoutServerGivesUpAfterTheWait) {
    double start = GetHighResTimeMs();
    EXPECT_EQ(ZT_PIPE_OpenClient(kName, 150), nullptr);
    double waited = GetHighResTimeMs() - start;
    EXPECT_GE(waited, 149.0);
    // The upper limit is loose so that a busy machine does not fail the test, yet it still catches
    // a call that ignores its wait.
    EXPECT_LT(waited, 2000.0);
}
