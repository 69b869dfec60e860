// A register read of 4 bytes through the pipe transport, debug tool to owner and back, between
// two processes; and a bare Unix socket ping-pong of 4 bytes between two processes as the floor.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "Modules/Pipe/PipeMessage.h"
#include "Modules/Pipe/PipeTransport.h"
#include "kit/PipePatternServer.h"

using namespace nsTessaro;

namespace {

// A private IPC directory for the run.
void UsePrivateIpcDirectory() {
    // The library may call a benchmark function several times while it settles the iteration
    // count. The static keeps the first directory for all of them.
    static std::string s_dir;
    if (!s_dir.empty())
        return;
    // An empty TMPDIR is treated like an unset one.
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tessaro-bench-XXXXXX";
    // mkdtemp replaces the X characters in place, so tmpl holds the real path afterwards.
    if (mkdtemp(tmpl.data()) == nullptr)
        abort();
    s_dir = tmpl;
    setenv("XDG_RUNTIME_DIR", s_dir.c_str(), 1);
}

// SIGKILL ends a child that would otherwise serve forever, and waitpid collects it so that
// repeated runs leave no zombies.
void StopChild(pid_t pid) {
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}

void BM_PipeRegisterRead(benchmark::State& state) {
    // Has to come before the fork, so that owner and client inherit the same directory and find
    // each other by name.
    UsePrivateIpcDirectory();
    const char* kName = "pipe-BENCH.req";
    int ready[2];
    if (pipe(ready) != 0)
        abort();
    pid_t owner = fork();
    if (owner == 0) {
        ZT_PIPE_HANDLE s = ZT_PIPE_CreateServer(kName, 1 << 16);
        // The byte tells the parent how server creation went, and its blocking read keeps it from
        // opening the client too early.
        char c = s != nullptr ? 'r' : 'e';
        if (write(ready[1], &c, 1) != 1)
            _exit(2);
        // Nothing clears this flag; the owner serves until StopChild kills it.
        std::atomic<bool> running{true};
        tessaro_test::ServePipePattern(s, running, 1000, 1 << 16);
        _exit(0);
    }
    char c = 0;
    if (read(ready[0], &c, 1) != 1 || c != 'r') {
        state.SkipWithError("owner could not start its server");
        StopChild(owner);
        return;
    }
    ZT_PIPE_HANDLE client = ZT_PIPE_OpenClient(kName, 3000);
    if (client == nullptr) {
        state.SkipWithError("no connection");
        StopChild(owner);
        return;
    }
    std::vector<uint8_t> answer(1 << 16);
    ZT_PIPE_MSG_HEAD request;
    uint32_t nReqId = 1;
    for (auto _ : state) {
        // Each round carries a new request number, and the request is kept for CheckPipeAnswer to
        // compare with the answer.
        BuildPipeRequest(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_READMEM,
                         static_cast<uint32_t>(getpid()), nReqId++, &request);
        request.nAddress = 0x0938;
        request.nLength = 4;
        uint32_t n = 0;
        if (ZT_PIPE_Write(client, &request, sizeof(request), &n, 3000) != 0 ||
            ZT_PIPE_Read(client, answer.data(), static_cast<uint32_t>(answer.size()), &n, 3000) !=
                0) {
            state.SkipWithError("exchange failed");
            break;
        }
        ZT_PIPE_MSG_HEAD head;
        uint32_t nPayload = 0, nUsable = 0;
        // Only the n bytes just received are parsed, since the buffer still holds older answers
        // behind them. The payload starts right after the head.
        if (ParsePipeMsg(answer.data(), n, &head, &nPayload) != ZT_OK ||
            CheckPipeAnswer(request, head, nPayload, &nUsable) != ZT_OK || nUsable != 4) {
            state.SkipWithError("bad answer");
            break;
        }
        benchmark::DoNotOptimize(answer[sizeof(head)]);
    }
    ZT_PIPE_Destory(client);
    StopChild(owner);
    close(ready[0]);
    close(ready[1]);
}
// Wall time, because the owner's share of the work is not in this process's CPU time.
BENCHMARK(BM_PipeRegisterRead)->UseRealTime();

void BM_BareUnixSocketPingPong(benchmark::State& state) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        abort();
    pid_t echo = fork();
    if (echo == 0) {
        // Without this the child would hold the parent's end open itself, and its recv would not
        // see the end of the stream.
        close(fds[0]);
        char buf[4];
        // A stream socket may deliver fewer bytes than asked for; MSG_WAITALL waits for all 4.
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE.
        while (recv(fds[1], buf, sizeof(buf), MSG_WAITALL) == sizeof(buf))
            if (send(fds[1], buf, sizeof(buf), MSG_NOSIGNAL) != sizeof(buf))
                break;
        _exit(0);
    }
    // With the child holding the only copy, its death makes the parent's recv return instead of
    // blocking.
    close(fds[1]);
    char buf[4] = {1, 2, 3, 4};
    for (auto _ : state) {
        if (send(fds[0], buf, sizeof(buf), MSG_NOSIGNAL) != sizeof(buf) ||
            recv(fds[0], buf, sizeof(buf), MSG_WAITALL) != sizeof(buf)) {
            state.SkipWithError("ping-pong failed");
            break;
        }
    }
    close(fds[0]);
    StopChild(echo);
}
BENCHMARK(BM_BareUnixSocketPingPong)->UseRealTime();

}  // namespace
