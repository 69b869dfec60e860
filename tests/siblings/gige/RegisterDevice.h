// A GigE Vision device of the tests' own: byte memory served over GVCP (READREG, WRITEREG,
// READMEM, WRITEMEM) on addr:port, with a hook that sees every written register. Bootstrap
// registers read 0 unless the test puts something there.
#pragma once

#include "proto/Bootstrap.h"
#include "proto/DeviceInfo.h"
#include "proto/GvcpWire.h"
#include "proto/UdpSocket.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gige_test {

// Serves a sparse byte memory over GVCP from a thread of its own. Fill the memory and set the
// hook, then call Start; from there each command is carried out under one mutex and answered after
// the lock is released. Register and memory writes that arrive as commands are recorded per word
// and passed to the hook, while values the test puts in directly are not.
class RegisterDevice {
  public:
    // Runs with the memory lock held; may use PutLocked/WordLocked/SetWordLocked.
    using WriteHook = std::function<void(uint32_t address)>;

    explicit RegisterDevice(uint32_t ip = 0x7F000001, uint16_t port = 0) {
        m_ok = m_sock.Open(ip, port) == gevproto::kOk;
    }
    ~RegisterDevice() { Stop(); }
    RegisterDevice(const RegisterDevice&) = delete;
    RegisterDevice& operator=(const RegisterDevice&) = delete;

    // Memory is filled before Start; the hook is set before Start.
    void SetWriteHook(WriteHook h) { m_hook = std::move(h); }
    // With an answer set, DISCOVERY_CMD is answered with it (a device found by enumeration).
    void SetDiscoveryAnswer(const gevproto::DeviceInfo& info) {
        // No lock is taken here, so call it before Start.
        m_discovery.assign(gevproto::kDiscoveryAckSize, 0);
        gevproto::WriteDiscoveryPayload(info, m_discovery.data());
    }
    void Start() {
        if (m_ok)
            m_thread = std::thread([this] { Run(); });
    }
    // May be called twice, as the destructor calls it too, and the joinable check covers a device
    // that was never started. m_stop is not reset, so a stopped device does not serve again.
    void Stop() {
        m_stop = true;
        m_sock.Interrupt();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Ok() const { return m_ok; }
    uint16_t Port() const { return m_sock.Local().port; }

    void Put(uint32_t address, const void* data, size_t n) {
        std::lock_guard<std::mutex> lock(m_mutex);
        PutLocked(address, data, n);
    }
    uint32_t Word(uint32_t address) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return WordLocked(address);
    }
    void SetWord(uint32_t address, uint32_t v) {
        std::lock_guard<std::mutex> lock(m_mutex);
        SetWordLocked(address, v);
    }
    // Every value written to a register, in order.
    std::vector<uint32_t> Writes(uint32_t address) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writes[address];
    }

    // The caller must hold m_mutex. The hook already does, and std::mutex is not recursive, so the
    // hook must not call Put, Word or SetWord.
    void PutLocked(uint32_t address, const void* data, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i)
            m_mem[address + uint32_t(i)] = p[i];
    }
    // Most significant byte first: bytes 12 34 56 78 in hex read as 0x12345678. Bytes never
    // written read 0.
    uint32_t WordLocked(uint32_t a) {
        return uint32_t(m_mem[a]) << 24 | uint32_t(m_mem[a + 1]) << 16 |
               uint32_t(m_mem[a + 2]) << 8 | m_mem[a + 3];
    }
    void SetWordLocked(uint32_t address, uint32_t v) {
        uint8_t b[4];
        gevproto::Wr32(b, v);
        PutLocked(address, b, 4);
    }

    // "Local:name;address;length" at the first URL, the description at its address.
    void PutDescription(const std::string& name, uint32_t address, const std::string& bytes) {
        char url[128];
        // Address and length are in hex: name cam.xml, address 0x10000 and 300 bytes give
        // Local:cam.xml;10000;12C.
        std::snprintf(url, sizeof url, "Local:%s;%X;%zX", name.c_str(), address, bytes.size());
        // The extra byte is the terminating null.
        Put(gevproto::reg::kFirstUrl, url, std::string(url).size() + 1);
        Put(address, bytes.data(), bytes.size());
    }

  private:
    void Written(uint32_t address) {
        // Recorded before the hook runs, so Writes shows what the client wrote even when the hook
        // then changes the register.
        m_writes[address].push_back(WordLocked(address));
        if (m_hook)
            m_hook(address);
    }
    void Run() {
        using namespace gevproto;
        uint8_t buf[1500];
        while (!m_stop) {
            size_t got = 0;
            Endpoint from;
            if (m_sock.Receive(buf, sizeof buf, &got, &from, 50) != kOk)
                continue;
            GvcpCmdHeader h;
            if (!ParseCmdHeader(buf, got, &h))
                continue;
            const uint8_t* p = buf + kGvcpHeaderSize;
            std::vector<uint8_t> body;
            // GVCP numbers the acknowledges used here one above their commands.
            uint16_t answer = uint16_t(h.command + 1);
            {
                // The hook runs inside this block and has finished before the acknowledge is sent,
                // so a client that got the answer may rely on the hook's effects.
                std::lock_guard<std::mutex> lock(m_mutex);
                if (h.command == kDiscoveryCmd && !m_discovery.empty()) {
                    body = m_discovery;
                } else if (h.command == kReadRegCmd) {
                    for (size_t i = 0; i + 4 <= h.length; i += 4) {
                        uint8_t v[4];
                        Wr32(v, WordLocked(Rd32(p + i)));
                        body.insert(body.end(), v, v + 4);
                    }
                } else if (h.command == kWriteRegCmd) {
                    uint16_t n = 0;
                    // Each pair is stored and passed to the hook before the next one, so the hook
                    // sees the registers as they stand at that point in the list.
                    for (size_t i = 0; i + 8 <= h.length; i += 8, ++n) {
                        SetWordLocked(Rd32(p + i), Rd32(p + i + 4));
                        Written(Rd32(p + i));
                    }
                    body = {0, 0, uint8_t(n >> 8), uint8_t(n)};
                } else if (h.command == kReadMemCmd && h.length >= 8) {
                    uint32_t a = Rd32(p);
                    uint16_t n = Rd16(p + 6);
                    // The answer repeats the address, then carries as many bytes as were asked
                    // for.
                    body.assign(p, p + 4);
                    for (uint32_t i = 0; i < n; ++i)
                        body.push_back(m_mem[a + i]);
                } else if (h.command == kWriteMemCmd && h.length >= 4) {
                    uint32_t a = Rd32(p);
                    uint16_t n = uint16_t(h.length - 4);
                    PutLocked(a, p + 4, n);
                    // Reports each aligned word the write touched: 4 bytes at 0x102 touch 0x100
                    // and 0x104.
                    for (uint32_t w = a & ~3u; w < a + n; w += 4)
                        Written(w);
                    body = {0, 0, uint8_t(n >> 8), uint8_t(n)};
                } else {
                    // Also reached for DISCOVERY_CMD when no answer is set, so the device then
                    // stays unseen by enumeration.
                    continue;
                }
            }
            std::vector<uint8_t> ack(8);
            WriteAckHeader(ack.data(), {0, answer, uint16_t(body.size()), h.reqId});
            ack.insert(ack.end(), body.begin(), body.end());
            m_sock.SendTo(from, ack.data(), ack.size());
        }
    }

    std::mutex m_mutex;
    std::map<uint32_t, uint8_t> m_mem;
    std::map<uint32_t, std::vector<uint32_t>> m_writes;
    WriteHook m_hook;
    std::vector<uint8_t> m_discovery;
    gevproto::UdpSocket m_sock;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace gige_test
