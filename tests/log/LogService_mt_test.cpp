// The local log service: with mode 2 and the service running, each line goes to
// 127.0.0.1:12345 as one datagram of its exact bytes, and no file is written.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kit/LogCapture.h"
#include "log/LogTestSupport.h"

using namespace nsTessaro;
using tessaro_test::LogCapture;
using tessaro_test::LogWriterTest;
using tessaro_test::TempDir;

namespace {

// Stands in for the log service with a UDP socket on the loopback address and compares what
// arrives with the lines that LogCapture saw. Receiver binds in its constructor, and a test must
// check Bound before it relies on Receive, which gives up after five seconds. The second test
// pretends that the service runs but picks other modes, and looks for the lines in log file 0
// instead.
class Receiver {
  public:
    explicit Receiver(uint16_t port) {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
    }
    ~Receiver() { close(m_fd); }
    bool Bound() const { return m_bound; }
    // One datagram within five seconds, with its sender.
    bool Receive(std::string* pData, sockaddr_in* pFrom) {
        pollfd pfd{m_fd, POLLIN, 0};
        if (poll(&pfd, 1, 5000) != 1)
            return false;
        // Larger than the longest line expected here, 1023 bytes, so recvfrom cuts nothing off.
        char buf[4096];
        socklen_t len = sizeof(*pFrom);
        ssize_t n = recvfrom(m_fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(pFrom), &len);
        if (n < 0)
            return false;
        pData->assign(buf, static_cast<size_t>(n));
        return true;
    }

  private:
    int m_fd = -1;
    bool m_bound = false;
};

// The only test that binds the service port, so parallel test processes do not compete for it.
TEST_F(LogWriterTest, ServiceModeSendsEachLineAsOneDatagramAndWritesNoFile) {
    // Bound before the writer starts, so the datagrams wait in the socket until they are read
    // below.
    Receiver rx(12345);
    ASSERT_TRUE(rx.Bound()) << "port 12345 is taken on this machine";
    PretendServiceRuns();
    LogCapture cap;
    LogSetLevel(4);
    // No LogSetMode call comes before the start, so the mode in force after SetUp is the one that
    // sends to the service.
    ASSERT_EQ(LogWriterInit(), 0);
    ZT_LOG(ZT_LOG_ERROR, "Cam(SN1)", "first Ret[0x%x]", 0x80000004u);
    // An empty message still makes a line with its prefix, and so a datagram.
    ZT_LOG(ZT_LOG_INFO, "", "%s", "");
    std::string longMsg(3000, 'L');
    ZT_LOG(ZT_LOG_WARNING, "", "%s", longMsg.c_str());
    ASSERT_EQ(LogWriterDeInit(), 0);

    std::vector<std::string> sent = cap.Lines();
    ASSERT_EQ(sent.size(), 3u);
    for (const std::string& line : sent) {
        std::string got;
        sockaddr_in from{};
        ASSERT_TRUE(rx.Receive(&got, &from));
        EXPECT_EQ(got, line);
        EXPECT_EQ(ntohs(from.sin_port), 54321);
        EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
    }
    // The 3000 characters of the message are cut so that the whole line, prefix included, is 1023
    // bytes.
    EXPECT_EQ(sent[2].size(), 1023u);
    EXPECT_FALSE(TempDir::Exists(LogFile(0)));
}

TEST_F(LogWriterTest, OtherModesWriteFilesEvenWhenTheServiceRuns) {
    PretendServiceRuns();
    for (uint32_t mode : {0u, 1u, 3u}) {
        SCOPED_TRACE(mode);
        // Set again in each round because the last stop clears the path.
        ASSERT_EQ(LogSetFilePath(logDir.c_str(), "Tessaro"), 0);
        ASSERT_EQ(LogSetMode(mode), 0);
        ASSERT_EQ(LogWriterInit(), 0);
        ZT_LOG(ZT_LOG_ERROR, "", "mode %u;", mode);
        ASSERT_EQ(LogWriterDeInit(), 0);
        // File 0 grows over the three rounds; the mode number in the text keeps their lines apart.
        EXPECT_EQ(CountOf(LogFile(0), "mode " + std::to_string(mode) + ";"), 1u);
    }
}

}  // namespace
