// The control engine against a GVCP responder of the tests' own, for what the fake camera
// lacks: PENDING_ACK, stale and malformed answers, FORCEIP, ACTION_CMD, message channel
// events, and a device that falls silent under the heartbeat.
#include "proto/ActionCommand.h"
#include "proto/Bootstrap.h"
#include "proto/Discovery.h"
#include "proto/GevDevice.h"
#include "proto/GvcpClient.h"
#include "proto/GvcpWire.h"
#include "proto/DeviceInfo.h"
#include "proto/MessageChannel.h"

#include <gtest/gtest.h>

#include "kit/PollUntil.h"

#include <atomic>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <map>
#include <thread>

using namespace gevproto;

namespace {

// Runs the GVCP client code against a scripted peer on loopback. A background thread receives each
// command, counts it, passes it to the handler a test installed (or to a small register map) and
// sends back the datagrams the handler returns. Handlers therefore run on that thread while the
// test body makes blocking client calls, so what both sides use is atomic or guarded by a mutex.
// Such state has to be declared before the peer object, whose destructor joins the thread. The
// tests then check returned statuses, the client's counters and what the handler recorded.
constexpr uint32_t kLo = 0x7F000001;

// Answers commands with whatever the test's handler writes; the default handler serves a
// register map with READREG/WRITEREG.
class Responder {
  public:
    // Returns the datagrams to send back for one command.
    using Handler = std::function<std::vector<std::vector<uint8_t>>(const GvcpCmdHeader&,
                                                                    const uint8_t* payload)>;
    // Port 0 lets the system pick a free port, which Port() reports. The socket is opened before
    // the thread starts, because the thread receives on it at once.
    Responder() {
        m_sock.Open(kLo, 0);
        m_thread = std::thread([this] { Run(); });
    }
    // The flag is set before the interrupt so that Run, once woken, finds it set and leaves. After
    // the join no handler can run, which is what lets handlers capture a test's locals by
    // reference.
    ~Responder() {
        m_stop = true;
        m_sock.Interrupt();
        m_thread.join();
    }
    uint16_t Port() const { return m_sock.Local().port; }
    // Takes effect from the next command Run picks up. Run works on its own copy, so a handler
    // already called may still be running when this returns.
    void SetHandler(Handler h) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handler = std::move(h);
    }
    void SetSilent(bool on) { m_silent = on; }
    // Answers go to this address instead of the asker's (as a device's broadcast would).
    void SetReplyIp(uint32_t ip) { m_replyIp = ip; }
    int Commands() const { return m_commands.load(); }
    std::map<uint32_t, uint32_t> regs;  // touched only by the responder thread after start

    // Builds a whole acknowledge datagram: the 8-byte header, then the body, whose size becomes
    // the header's length field. A 4-byte body gives 12 bytes with length 4.
    static std::vector<uint8_t> Ack(uint16_t status, uint16_t answer, uint16_t id,
                                    std::vector<uint8_t> body = {}) {
        std::vector<uint8_t> v(8);
        GvcpAckHeader a{status, answer, uint16_t(body.size()), id};
        WriteAckHeader(v.data(), a);
        v.insert(v.end(), body.begin(), body.end());
        return v;
    }
    UdpSocket& Socket() { return m_sock; }

  private:
    void Run() {
        uint8_t buf[1500];
        while (!m_stop) {
            size_t got = 0;
            Endpoint from;
            if (m_sock.Receive(buf, sizeof buf, &got, &from, 50) != kOk)
                continue;
            GvcpCmdHeader h;
            if (!ParseCmdHeader(buf, got, &h))
                continue;
            // Counted before the silent check, so a test can tell how many tries a client made
            // that got no answer.
            ++m_commands;
            if (m_silent)
                continue;
            Handler handler;
            {
                // Copied out so that the handler runs without m_mutex held; otherwise a slow
                // handler would block SetHandler.
                std::lock_guard<std::mutex> lock(m_mutex);
                handler = m_handler;
            }
            auto replies = handler ? handler(h, buf + 8) : Default(h, buf + 8);
            Endpoint to = from;
            // Zero means no override. Only the address changes; the asker's port is kept.
            if (m_replyIp.load())
                to.ip = m_replyIp.load();
            for (auto& r : replies)
                m_sock.SendTo(to, r.data(), r.size());
        }
    }
    std::vector<std::vector<uint8_t>> Default(const GvcpCmdHeader& h, const uint8_t* p) {
        if (h.command == kReadRegCmd) {
            std::vector<uint8_t> body(h.length);
            // Each 4-byte address in the request becomes a 4-byte value at the same offset in the
            // answer. A register not written before reads 0, because the map creates it on first
            // lookup.
            for (size_t i = 0; i + 4 <= h.length; i += 4)
                Wr32(body.data() + i, regs[Rd32(p + i)]);
            return {Ack(0, kReadRegAck, h.reqId, body)};
        }
        if (h.command == kWriteRegCmd) {
            for (size_t i = 0; i + 8 <= h.length; i += 8)
                regs[Rd32(p + i)] = Rd32(p + i + 4);
            std::vector<uint8_t> body(4);
            // The low half of the 4-byte body tells how many registers were written: 16 payload
            // bytes are two address and value pairs, so 2.
            Wr16(body.data() + 2, uint16_t(h.length / 8));
            return {Ack(0, kWriteRegAck, h.reqId, body)};
        }
        return {};
    }

    UdpSocket m_sock;
    std::mutex m_mutex;
    Handler m_handler;
    std::atomic<bool> m_stop{false}, m_silent{false};
    std::atomic<int> m_commands{0};
    std::atomic<uint32_t> m_replyIp{0};
    std::thread m_thread;
};

std::vector<uint8_t> Reg(uint32_t v) {
    std::vector<uint8_t> b(4);
    Wr32(b.data(), v);
    return b;
}

}  // namespace

TEST(GvcpResponder, PendingAckStaleAndMalformedAnswers) {
    // Zero stands for no command seen yet; the answering thread below waits for it to change.
    std::atomic<uint16_t> lastId{0};
    Responder dev;
    GvcpClient c;
    ASSERT_EQ(c.Open(kLo, dev.Port()), kOk);
    ASSERT_EQ(c.SetTimeout(200), kOk);
    ASSERT_EQ(c.SetRetries(0), kOk);
    // Each command gets a stale answer, a malformed one and a PENDING_ACK; the real answer
    // comes 500 ms later, beyond one time-out but well within the promised time.
    dev.SetHandler([&](const GvcpCmdHeader& h, const uint8_t*) {
        lastId = h.reqId;
        std::vector<uint8_t> pending(4);
        // The promised time in milliseconds sits in the last two of the four bytes. The three
        // times must stay in order: 200 ms time-out, 500 ms delay, 2000 ms promise. With a delay
        // below the time-out the read would succeed without PENDING_ACK having any effect.
        Wr16(pending.data() + 2, 2000);
        return std::vector<std::vector<uint8_t>>{
            Responder::Ack(0, kReadRegAck, uint16_t(h.reqId - 1), Reg(1)),
            {1, 2, 3},
            Responder::Ack(0, kPendingAck, h.reqId, pending),
        };
    });
    std::thread answer([&] {
        while (lastId.load() == 0)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto a = Responder::Ack(0, kReadRegAck, lastId.load(), Reg(0xABCD));
        dev.Socket().SendTo(Endpoint{kLo, c.Local().port}, a.data(), a.size());
    });
    uint32_t v = 0;
    EXPECT_EQ(c.ReadReg(0x100, &v), kOk);
    answer.join();
    EXPECT_EQ(v, 0xABCDu);
    GvcpCounters k = c.Counters();
    EXPECT_EQ(k.pendingAcks, 1u);
    EXPECT_EQ(k.staleAcks, 1u);
    EXPECT_EQ(k.badPackets, 1u);
    EXPECT_EQ(k.retries, 0u);
}

TEST(GvcpResponder, RetriesThenTimeoutAndDeviceStatuses) {
    Responder dev;
    dev.SetSilent(true);
    GvcpClient c;
    ASSERT_EQ(c.Open(kLo, dev.Port()), kOk);
    ASSERT_EQ(c.SetTimeout(50), kOk);
    ASSERT_EQ(c.SetRetries(2), kOk);
    uint32_t v = 0;
    EXPECT_EQ(c.ReadReg(0x100, &v), kErrTimeout);
    // The last try may still be on its way to the responder's thread when the client gives up.
    tessaro_test::PollUntil([&] { return dev.Commands() >= 3; });
    EXPECT_EQ(dev.Commands(), 3);  // first try and two retries
    EXPECT_EQ(c.SetTimeout(0), kErrInvalidParam);
    EXPECT_EQ(c.SetRetries(101), kErrInvalidParam);

    dev.SetSilent(false);
    struct Case {
        uint16_t gvcp;
        Status expect;
    } cases[] = {
        {kGvcpAccessDenied, kErrAccessDenied},     {kGvcpInvalidAddress, kErrInvalidAddress},
        {kGvcpWriteProtect, kErrWriteProtect},     {kGvcpBusy, kErrBusy},
        {kGvcpNotImplemented, kErrNotImplemented}, {kGvcpError, kErrDevice},
    };
    for (const Case& k : cases) {
        // k is captured by reference, which holds because WriteReg waits for the answer before the
        // loop moves on.
        dev.SetHandler([&](const GvcpCmdHeader& h, const uint8_t*) {
            return std::vector<std::vector<uint8_t>>{Responder::Ack(k.gvcp, kWriteRegAck, h.reqId)};
        });
        EXPECT_EQ(c.WriteReg(0x100, 1), k.expect) << std::hex << k.gvcp;
    }
    // A success that reports fewer registers written than asked is not trusted.
    dev.SetHandler([](const GvcpCmdHeader& h, const uint8_t*) {
        // A READREG success with an empty body lacks the four bytes of the value, so the read must
        // fail rather than return kOk with nothing in v.
        return std::vector<std::vector<uint8_t>>{Responder::Ack(0, kReadRegAck, h.reqId, {})};
    });
    EXPECT_EQ(c.ReadReg(0x100, &v), kErrBadPacket);
}

TEST(GvcpResponder, ForceIpAndActionCommand) {
    std::vector<uint8_t> forced;
    std::mutex m;
    Responder dev;  // after what its handler uses, so its thread ends first
    dev.SetHandler([&](const GvcpCmdHeader& h, const uint8_t* p) {
        std::lock_guard<std::mutex> lock(m);
        if (h.command == kForceIpCmd) {
            forced.assign(p, p + h.length);
            return std::vector<std::vector<uint8_t>>{Responder::Ack(0, kForceIpAck, h.reqId)};
        }
        // The length is checked first, so the three 32-bit reads stay inside the payload. The mask
        // needs only one common bit: the request's 0x3 and the device's 0x1 share bit 0.
        if (h.command == kActionCmd && h.length >= 12 && Rd32(p) == 0x11 && Rd32(p + 4) == 0x22 &&
            (Rd32(p + 8) & 0x1))
            return std::vector<std::vector<uint8_t>>{Responder::Ack(0, kActionAck, h.reqId)};
        return std::vector<std::vector<uint8_t>>{};
    });
    ForceIpRequest f;
    f.macHigh = 0x0011;
    f.macLow = 0x22334455;
    f.ip = 0xC0A80A05;
    f.subnetMask = 0xFFFFFF00;
    f.gateway = 0xC0A80A01;
    f.destinationIp = kLo;
    f.port = dev.Port();
    ASSERT_EQ(ForceIp(f), kOk);
    {
        std::lock_guard<std::mutex> lock(m);
        // The payload is 56 bytes. The MAC is split into its top 16 bits at offset 2 and its low
        // 32 bits at offset 4; address, mask and gateway follow at 20, 36 and 52, 16 bytes apart.
        ASSERT_EQ(forced.size(), 56u);
        EXPECT_EQ(Rd16(forced.data() + 2), 0x0011);
        EXPECT_EQ(Rd32(forced.data() + 4), 0x22334455u);
        EXPECT_EQ(Rd32(forced.data() + 20), 0xC0A80A05u);
        EXPECT_EQ(Rd32(forced.data() + 36), 0xFFFFFF00u);
        EXPECT_EQ(Rd32(forced.data() + 52), 0xC0A80A01u);
    }
    f.macLow = f.macHigh = 0;
    EXPECT_EQ(ForceIp(f), kErrInvalidParam);

    ActionRequest a;
    a.deviceKey = 0x11;
    a.groupKey = 0x22;
    a.groupMask = 0x3;
    a.destinationIp = kLo;
    a.port = dev.Port();
    a.timeoutMs = 200;
    std::vector<ActionAck> acks;
    ASSERT_EQ(IssueAction(a, &acks), kOk);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].deviceIp, kLo);
    EXPECT_EQ(acks[0].status, kOk);
    a.groupKey = 0x99;  // not this device's group: no acknowledge
    // No acknowledge is not a failure: the call still returns kOk. The empty list also shows that
    // the entry from the previous call was cleared.
    ASSERT_EQ(IssueAction(a, &acks), kOk);
    EXPECT_TRUE(acks.empty());
}

TEST(GvcpResponder, MessageChannelDeliversEventsOnce) {
    Responder dev;
    GvcpClient c;
    ASSERT_EQ(c.Open(kLo, dev.Port()), kOk);
    std::mutex m;
    std::condition_variable cv;
    std::vector<GevEvent> seen;
    std::vector<std::vector<uint8_t>> data;
    MessageChannel mc;
    ASSERT_EQ(mc.Open(c, kLo,
                      [&](const GevEvent& e) {
                          std::lock_guard<std::mutex> lock(m);
                          seen.push_back(e);
                          // The bytes are copied during the callback, so the checks below do not
                          // depend on how long e.data stays valid. Both vectors grow under one
                          // lock and share their index.
                          data.emplace_back(e.data, e.data + e.size);
                          cv.notify_all();
                      }),
              kOk);
    // The device was pointed at our port.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    UdpSocket sender;
    ASSERT_EQ(sender.Open(kLo, 0), kOk);
    Endpoint to = mc.Local();
    auto send = [&](uint16_t cmd, uint16_t id, std::vector<uint8_t> body) {
        std::vector<uint8_t> pkt(8);
        WriteCmdHeader(pkt.data(), {kFlagAckRequired, cmd, uint16_t(body.size()), id});
        pkt.insert(pkt.end(), body.begin(), body.end());
        sender.SendTo(to, pkt.data(), pkt.size());
    };
    // One message with two 16-byte events. In each entry the id is at offset 2 and the timestamp
    // at offset 8, so the second id goes to offset 18.
    std::vector<uint8_t> two(32, 0);
    Wr16(two.data() + 2, 0x9000);
    Wr64(two.data() + 8, 77);
    Wr16(two.data() + 16 + 2, 0x9001);
    send(kEventCmd, 5, two);
    send(kEventCmd, 5, two);        // repeat of the same request: acknowledged, not delivered
    send(kEventCmd, 6, {1, 2, 3});  // malformed
    std::vector<uint8_t> withData(16 + 3, 0);
    Wr16(withData.data() + 2, 0x9018);
    withData[16] = 'a', withData[17] = 'b', withData[18] = 'c';
    send(kEventDataCmd, 7, withData);
    {
        std::unique_lock<std::mutex> lock(m);
        // Three events are expected: two from the first message and one with data. The repeat and
        // the malformed message went out before the last one, so anything delivered from them
        // would take the place of seen[2] and break its id check.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(3), [&] { return seen.size() >= 3; }));
        EXPECT_EQ(seen[0].eventId, 0x9000);
        EXPECT_EQ(seen[0].timestamp, 77u);
        EXPECT_EQ(seen[1].eventId, 0x9001);
        EXPECT_EQ(seen[2].eventId, 0x9018);
        EXPECT_EQ(data[2], (std::vector<uint8_t>{'a', 'b', 'c'}));
    }
    // Every well-formed message was acknowledged with its own id.
    int acks = 0;
    for (;;) {
        uint8_t buf[64];
        size_t got = 0;
        Endpoint from;
        if (sender.Receive(buf, sizeof buf, &got, &from, 200) != kOk)
            break;
        GvcpAckHeader h;
        ASSERT_TRUE(ParseAckHeader(buf, got, &h));
        ++acks;
    }
    // Ids 5, 5 and 7 are acknowledged; the malformed 6 is not.
    EXPECT_EQ(acks, 3);
    MessageStats s = mc.Stats();
    EXPECT_EQ(s.repeats, 1u);
    EXPECT_EQ(s.malformed, 1u);
    mc.Close();
}

TEST(GvcpResponder, HeartbeatNoticesASilentDevice) {
    std::atomic<int> lost{0};
    std::atomic<bool> granted{false};
    Responder ctl;
    ctl.SetHandler([&](const GvcpCmdHeader& h, const uint8_t* p) {
        if (h.command == kWriteRegCmd) {
            // A nonzero CCP write grants control and 0 releases it. Reads of CCP report the same
            // state, so what the client reads back agrees with what it wrote.
            if (Rd32(p) == reg::kCcp)
                granted = Rd32(p + 4) != 0;
            std::vector<uint8_t> body(4);
            Wr16(body.data() + 2, 1);
            return std::vector<std::vector<uint8_t>>{
                Responder::Ack(0, kWriteRegAck, h.reqId, body)};
        }
        uint32_t a = Rd32(p);
        uint32_t v = a == reg::kCcp                ? (granted ? reg::kCcpControl : 0)
                     : a == reg::kHeartbeatTimeout ? 600
                                                   : 0;
        return std::vector<std::vector<uint8_t>>{Responder::Ack(0, kReadRegAck, h.reqId, Reg(v))};
    });
    GevDevice hb;
    hb.SetEventCallback([&](DeviceEvent e) {
        if (e == DeviceEvent::HeartbeatLost)
            ++lost;
        hb.Close();  // closing from the callback neither hangs nor crashes
    });
    ASSERT_EQ(hb.Open({kLo, ctl.Port(), 0}, Access::Control, 0), kOk);
    // A third of the 600 ms the responder reports as its heartbeat timeout.
    EXPECT_EQ(hb.HeartbeatPeriodMs(), 200u);
    // Shortened so that a heartbeat fails after about 200 ms, two tries of 100 ms, well within the
    // 3 s the loop below waits.
    hb.Control().SetTimeout(100);
    hb.Control().SetRetries(1);
    EXPECT_TRUE(hb.IsConnected());
    ctl.SetSilent(true);
    for (int i = 0; i < 300 && lost.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(lost.load(), 1);
    // The callback raises lost before it calls Close, so the device may still be open for a moment
    // after the first loop ends.
    for (int i = 0; i < 300 && hb.IsOpen(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(hb.IsOpen());
    EXPECT_FALSE(hb.IsConnected());
    hb.Close();
}

TEST(GvcpResponder, PacketSizeProbeFindsThePathLimit) {
    // The device fires a test datagram of the asked size to SCDA:SCP; the "path" carries
    // datagrams up to 4000 bytes only.
    std::mutex m;  // the handler runs on the responder's thread
    std::map<uint32_t, uint32_t> regs;
    std::vector<uint32_t> asked;
    UdpSocket fire;
    ASSERT_EQ(fire.Open(kLo, 0), kOk);
    Responder dev;  // after what its handler uses, so its thread ends first
    dev.SetHandler([&](const GvcpCmdHeader& h, const uint8_t* p) {
        std::lock_guard<std::mutex> lock(m);
        if (h.command == kWriteRegCmd) {
            uint32_t a = Rd32(p), v = Rd32(p + 4);
            regs[a] = v;
            if (a == reg::StreamReg(0, reg::kScpsOffset) && (v & reg::kScpsFireTest)) {
                uint32_t size = v & reg::kScpsSizeMask;
                asked.push_back(size);
                if (size <= 4000) {
                    // The packet size counts the 20-byte IP and 8-byte UDP headers, so a size of
                    // 4000 is a datagram with 3972 bytes of data.
                    std::vector<uint8_t> d(size - 28, 0);
                    // The destination comes from the registers as written so far, so the probe has
                    // to set SCDA and SCP before it sets the fire bit.
                    fire.SendTo({regs[reg::StreamReg(0, reg::kScdaOffset)],
                                 uint16_t(regs[reg::StreamReg(0, reg::kScpOffset)])},
                                d.data(), d.size());
                }
            }
            std::vector<uint8_t> body(4);
            Wr16(body.data() + 2, 1);
            return std::vector<std::vector<uint8_t>>{
                Responder::Ack(0, kWriteRegAck, h.reqId, body)};
        }
        return std::vector<std::vector<uint8_t>>{Responder::Ack(
            0, kReadRegAck, h.reqId, Reg(Rd32(p) == reg::kCcp ? reg::kCcpControl : 0))};
    });
    GevDevice d;
    ASSERT_EQ(d.Open({kLo, dev.Port(), 0}, Access::Control, 0), kOk);
    uint32_t best = 0;
    ASSERT_EQ(d.ProbePacketSize(0, kLo, 9000, 4, 576, &best, 300), kOk);
    EXPECT_EQ(best, 4000u);
    // Declared after d, so it is released before d is destroyed, and a command sent while d closes
    // can still be handled.
    std::lock_guard<std::mutex> lock(m);
    // From 9000 down to 576 in steps of 4 there are 2107 sizes. Halving that range takes at most
    // 12 tries, as 2107 lies between 2048 and 4096.
    EXPECT_LE(asked.size(), 12u);  // a search, not a walk over 2000 sizes
    // The probe leaves the size it found in place with the fire bit clear, and the stream port is
    // back at 0.
    EXPECT_EQ(regs[reg::StreamReg(0, reg::kScpsOffset)], 4000u);
    EXPECT_EQ(regs[reg::StreamReg(0, reg::kScpOffset)], 0u);
}

TEST(GvcpResponder, AnswersNotAddressedToTheAskingAddressAreHeard) {
    // A device outside our subnet answers DISCOVERY and FORCEIP by broadcast: the answer
    // reaches the port but not the address the asking socket is bound to. Here it goes to
    // another loopback address.
    Responder dev;
    dev.SetReplyIp(0x7F000002);
    dev.SetHandler([](const GvcpCmdHeader& h, const uint8_t*) {
        if (h.command == kDiscoveryCmd) {
            DeviceInfo d;
            // Differs from the addresses the datagrams use, so the match below shows that found.ip
            // comes from the payload and not from the sender.
            d.ip = 0xC0A80007;
            std::strcpy(d.serialNumber, "FAR01");
            std::vector<uint8_t> body(kDiscoveryAckSize);
            WriteDiscoveryPayload(d, body.data());
            return std::vector<std::vector<uint8_t>>{
                Responder::Ack(0, kDiscoveryAck, h.reqId, body)};
        }
        if (h.command == kForceIpCmd)
            return std::vector<std::vector<uint8_t>>{Responder::Ack(0, kForceIpAck, h.reqId)};
        return std::vector<std::vector<uint8_t>>{};
    });
    DiscoveryOptions opt;
    opt.port = dev.Port();
    opt.timeoutMs = 1000;
    DeviceInfo found;
    ASSERT_EQ(DiscoverOne(kLo, opt, &found), kOk);
    EXPECT_STREQ(found.serialNumber, "FAR01");
    EXPECT_EQ(found.ip, 0xC0A80007u);

    ForceIpRequest f;
    f.macLow = 1;
    f.ip = 0x7F000009;
    f.subnetMask = 0xFF000000;
    f.localIp = kLo;
    f.destinationIp = kLo;
    f.port = dev.Port();
    f.retries = 0;
    EXPECT_EQ(ForceIp(f), kOk);
}

TEST(GvcpResponder, SwitchoverKeyHandsControlOver) {
    // The device: control held by one application; another takes it over only when the
    // holder enabled switchover and the key matches.
    std::mutex m;
    uint32_t ccp = 0, key = 0;
    Responder dev;
    dev.SetHandler([&](const GvcpCmdHeader& h, const uint8_t* p) {
        std::lock_guard<std::mutex> lock(m);
        if (h.command == kWriteRegCmd) {
            uint32_t a = Rd32(p), v = Rd32(p + 4);
            uint16_t status = 0;
            if (a == reg::kSwitchoverKey)
                key = v;
            if (a == reg::kCcp) {
                bool free = (ccp & 3) == 0;
                // The asker puts the key in the upper 16 bits: 0x12340002 carries key 0x1234 and
                // asks for control with bit 1.
                bool takeover = (ccp & reg::kCcpSwitchoverEnable) && (v >> 16) == key && (v & 2);
                // Writing 0 releases control whoever sends it, since the handler does not tell the
                // applications apart. The key bits are masked off before the value is stored.
                if (free || takeover || v == 0)
                    ccp = v & 0xFFFF;
                else
                    status = kGvcpAccessDenied;
            }
            std::vector<uint8_t> body(4);
            Wr16(body.data() + 2, status ? 0 : 1);
            return std::vector<std::vector<uint8_t>>{
                Responder::Ack(status, kWriteRegAck, h.reqId, body)};
        }
        uint32_t a = Rd32(p);
        return std::vector<std::vector<uint8_t>>{
            Responder::Ack(0, kReadRegAck, h.reqId, Reg(a == reg::kCcp ? ccp : 0))};
    });
    GevDevice first;
    ASSERT_EQ(first.Open({kLo, dev.Port(), 0}, Access::ControlSwitchoverEnabled, 0x1234), kOk);
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(ccp, reg::kCcpControl | reg::kCcpSwitchoverEnable);
        EXPECT_EQ(key, 0x1234u);
    }
    GevDevice plain, wrongKey, second;
    EXPECT_EQ(plain.Open({kLo, dev.Port(), 0}, Access::Control, 0), kErrAccessDenied);
    EXPECT_EQ(wrongKey.Open({kLo, dev.Port(), 0}, Access::ControlTakeover, 0x4321),
              kErrAccessDenied);
    // first is still open here; its switchover bit and the matching key let second in.
    EXPECT_EQ(second.Open({kLo, dev.Port(), 0}, Access::ControlTakeover, 0x1234), kOk);
    EXPECT_FALSE(plain.IsOpen());
    second.Close();
    first.Close();
}
