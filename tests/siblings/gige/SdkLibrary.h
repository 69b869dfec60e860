// The built libZTGigEVisionSDK.so, loaded as the library loads it, with every entry of the
// table resolved into a typed pointer; and a small GVCP peer for the commands the fake camera
// does not answer (FORCEIP, ACTION_CMD).
#pragma once

#include "Modules/LoadLibrary/GigEEntries.h"
#include "sdk/SdkRecords.h"

#include "proto/GvcpWire.h"
#include "proto/UdpSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace gige_test {

// Takes the first three columns of a table row and drops the rest. The params column brings its
// own parentheses, so a row becomes one function pointer member that is null until resolved.
#define GIGE_TEST_MEMBER(name, ret, params, ...) ret(*name) params = nullptr;
// Expands to several statements, so it fits only where a full block of code may stand. A symbol
// that is not found is noted and the walk goes on, so one run lists all the absent names.
#define GIGE_TEST_RESOLVE(name, ...)                                    \
    name = reinterpret_cast<decltype(name)>(::dlsym(m_hModule, #name)); \
    if (name == nullptr)                                                \
        missing.push_back(#name);                                       \
    ++count;

class SdkLibrary {
  public:
    SdkLibrary() {
        // RTLD_NOW makes an unresolvable symbol fail here instead of at its first call; RTLD_LOCAL
        // keeps the library's symbols from serving libraries loaded later.
        m_hModule = ::dlopen(TESSARO_LIB_DIR "/libZTGigEVisionSDK.so", RTLD_NOW | RTLD_LOCAL);
        if (m_hModule == nullptr)
            return;
        ZT_GEV_ENTRY_TABLE(GIGE_TEST_RESOLVE, GIGE_TEST_RESOLVE, GIGE_TEST_RESOLVE,
                           GIGE_TEST_RESOLVE)
        ZTSIM_GEV_SetDiscoveryInterfaces =
            reinterpret_cast<uint32_t (*)(const uint32_t*, uint32_t)>(
                ::dlsym(m_hModule, "ZTSIM_GEV_SetDiscoveryInterfaces"));
        // Resolved outside the table, so a library without this entry still counts as loaded.
        if (ZTSIM_GEV_SetDiscoveryInterfaces) {
            const uint32_t lo = 0x7F000001;  // the tests stay on the loopback interface
            ZTSIM_GEV_SetDiscoveryInterfaces(&lo, 1);
        }
    }
    // The resolved pointers dangle after this, so SDK handles must be destroyed while this object
    // lives.
    ~SdkLibrary() {
        if (m_hModule)
            ::dlclose(m_hModule);
    }
    SdkLibrary(const SdkLibrary&) = delete;
    SdkLibrary& operator=(const SdkLibrary&) = delete;

    // Both halves are needed: a failed dlopen returns before any lookup and leaves the missing
    // list empty.
    bool Loaded() const { return m_hModule != nullptr && missing.empty(); }

    ZT_GEV_ENTRY_TABLE(GIGE_TEST_MEMBER, GIGE_TEST_MEMBER, GIGE_TEST_MEMBER, GIGE_TEST_MEMBER)
    uint32_t (*ZTSIM_GEV_SetDiscoveryInterfaces)(const uint32_t*, uint32_t) = nullptr;
    std::vector<std::string> missing;
    // Table rows tried, found or not.
    int count = 0;

  private:
    void* m_hModule = nullptr;
};

#undef GIGE_TEST_MEMBER
#undef GIGE_TEST_RESOLVE

// The connect record of the camera at ip (host order) behind the adapter netExport.
inline ZT_GEV_CONNECT_INFO ConnectInfo(uint32_t ip, uint32_t netExport, uint32_t port = 3956) {
    ZT_GEV_CONNECT_INFO c{};
    // Lowest byte first: 0x7F000001 is stored as 1, 0, 0, 127, while the adapter address below
    // stays a plain number.
    c.nCurrentIp[0] = uint8_t(ip), c.nCurrentIp[1] = uint8_t(ip >> 8);
    c.nCurrentIp[2] = uint8_t(ip >> 16), c.nCurrentIp[3] = uint8_t(ip >> 24);
    c.nControlPort = port;
    c.nNetExport = netExport;
    return c;
}

inline uint32_t Be32(const uint8_t* p) {
    return gevproto::Rd32(p);
}

// Takes the GVCP port of 127.0.0.1 the way the fake camera does (see FakeCamera.h).
class GvcpPortLock {
  public:
    GvcpPortLock() {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. Processes exclude each other only if they arrive at the
        // same path.
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaro-gvcp-3956.lock";
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~GvcpPortLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

  private:
    int m_fd = -1;
};

// Answers chosen GVCP commands on 127.0.0.1:port; the handler returns the acknowledge's
// status, or -1 for no answer. Records every command's payload.
class GvcpPeer {
  public:
    using Handler = std::function<int(uint16_t command, const std::vector<uint8_t>& payload)>;
    GvcpPeer(uint16_t port, Handler h) : m_handler(std::move(h)) {
        m_ok = m_sock.Open(0x7F000001, port) == gevproto::kOk;
        if (m_ok)
            m_thread = std::thread([this] { Run(); });
    }
    ~GvcpPeer() {
        // The flag goes up before the wake-up, so the loop finds it set when the receive returns;
        // the join keeps the members alive until the thread is done.
        m_stop = true;
        m_sock.Interrupt();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Ok() const { return m_ok; }
    uint16_t Port() const { return m_sock.Local().port; }
    // Returns copies in order of arrival, repeats included, so the caller may read them while the
    // thread goes on recording.
    std::vector<std::vector<uint8_t>> Payloads(uint16_t command) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::vector<uint8_t>> out;
        for (auto& [c, p] : m_seen)
            if (c == command)
                out.push_back(p);
        return out;
    }

  private:
    void Run() {
        uint8_t buf[1500];
        while (!m_stop) {
            size_t got = 0;
            gevproto::Endpoint from;
            // A time-out and an error both lead back to the stop check.
            if (m_sock.Receive(buf, sizeof buf, &got, &from, 50) != gevproto::kOk)
                continue;
            gevproto::GvcpCmdHeader h;
            if (!gevproto::ParseCmdHeader(buf, got, &h))
                continue;
            std::vector<uint8_t> payload(buf + gevproto::kGvcpHeaderSize,
                                         buf + gevproto::kGvcpHeaderSize + h.length);
            {
                // Recorded before the answer goes out, so a sender that has its acknowledge finds
                // the payload here. The lock ends before the handler runs, which may therefore
                // call Payloads itself.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_seen.emplace_back(h.command, payload);
            }
            int status = m_handler(h.command, payload);
            if (status < 0)
                continue;
            uint8_t ack[8];
            // A bare header with the request's id echoed; the acknowledge code is the command plus
            // one, so 0x0004 is answered by 0x0005.
            gevproto::WriteAckHeader(ack, {uint16_t(status), uint16_t(h.command + 1), 0, h.reqId});
            m_sock.SendTo(from, ack, sizeof ack);
        }
    }

    // Runs on the receive thread, so state it shares with the test needs its own synchronisation.
    Handler m_handler;
    gevproto::UdpSocket m_sock;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> m_seen;
};

}  // namespace gige_test
