// A second process for the inter-process tests, run through exec so that it is a program of
// its own (own executable name and start time). It sets up what its command asks, writes one
// line to fd 3 and keeps that state until its stdin closes or it is killed.
//   ipc_peer tool <table>                        registered debug tool
//   ipc_peer owner <table> <type> <serial>       camera published
//   ipc_peer claim <table> <serial>              camera claimed ("claimed 1" / "claimed 0")
//   ipc_peer serve <socket name>                 pattern server on the pipe
//   ipc_peer device <owner name>                 the library's pipe server over a memory device
//   ipc_peer debugtool <serial> <owner name> [transport]
//                                                a debug tool working a camera another process
//                                                holds (DebugToolSession.h; default "gige")
//   ipc_peer share <model> <serial>              a shared simulated camera (SharedCamera.cpp)
//   ipc_peer attach <model> <serial>             a debug tool on it (DebugToolPeer.cpp)
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "DebugToolSession.h"
#include "Modules/Pipe/PipeServer.h"
#include "Modules/ShareMemory/DebugRegistry.h"
#include "SharedCamera.h"
#include "kit/PipePatternServer.h"
#include "kit/RamPipeHandler.h"

using namespace nsTessaro;

namespace {

void Ready(const std::string& line) {
    std::string s = line + "\n";
    if (write(3, s.data(), s.size()) < 0)
        _exit(4);
}

void ReadyStatus(uint32_t nRet) {
    char line[32];
    snprintf(line, sizeof(line), nRet == ZT_OK ? "ready" : "error %#x", nRet);
    Ready(line);
}

void WaitForStdinClosed() {
    char c;
    while (read(0, &c, 1) > 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    std::string cmd = argv[1];
    if (cmd == "serve") {
        ZT_PIPE_HANDLE h = ZT_PIPE_CreateServer(argv[2], 1 << 20);
        if (h == nullptr) {
            Ready("error");
            return 1;
        }
        std::atomic<bool> running{true};
        std::thread t([&] { tessaro_test::ServePipePattern(h, running); });
        Ready("ready");
        WaitForStdinClosed();
        running = false;
        t.join();
        ZT_PIPE_Destory(h);
        return 0;
    }
    if (cmd == "share" && argc == 4)
        return RunSharedCamera(argv[2], argv[3]);
    if (cmd == "attach" && argc == 4)
        return RunDebugTool(argv[2], argv[3]);
    if (cmd == "device") {
        tessaro_test::RamPipeHandler handler;
        CPipeServer server(&handler);
        uint32_t nRet = server.StartTrans(argv[2]);
        ReadyStatus(nRet);
        WaitForStdinClosed();
        server.StopTrans();
        return nRet == ZT_OK ? 0 : 1;
    }
    if (cmd == "debugtool" && (argc == 4 || argc == 5)) {
        const std::string strReport =
            tessaro_test::RunDebugToolSession(argv[2], argv[3], argc == 5 ? argv[4] : "gige");
        Ready(strReport);
        WaitForStdinClosed();
        tessaro_test::EndDebugToolSession();
        return strReport.compare(0, 6, "error ") == 0 ? 1 : 0;
    }
    CDebugRegistry registry(argv[2]);
    ZT_STATUS nRet = ZT_E_INVALID_PARAM;
    if (cmd == "tool") {
        nRet = registry.RegisterDebugTool();
    } else if (cmd == "owner" && argc == 5) {
        nRet = registry.UpdateCameraInfo(static_cast<uint32_t>(strtoul(argv[3], nullptr, 0)),
                                         argv[4], false);
    } else if (cmd == "claim" && argc == 4) {
        Ready(registry.ClaimCamera(argv[3]) ? "claimed 1" : "claimed 0");
        WaitForStdinClosed();
        return 0;
    }
    ReadyStatus(nRet);
    WaitForStdinClosed();
    return nRet == ZT_OK ? 0 : 1;
}
