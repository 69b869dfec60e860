// Firmware upgrade through the file access of a device's description, against a device of
// the test's own (the fake camera has no file access): the file arrives whole, in chunks of
// the device's buffer, and the progress reaches 100.
#include "SdkLibrary.h"

#include "kit/TempDir.h"

#include "proto/Bootstrap.h"

#include <cstdio>
#include <map>
#include <string>

using gige_test::SdkLibrary;
using namespace gevproto;

namespace {

constexpr uint32_t kXmlAddress = 0x20000;
constexpr uint32_t kBufferBytes = 512;

const char kXml[] = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="FileDev" VendorName="Test">
  <Group Comment="FileAccess">
    <Enumeration Name="FileSelector">
      <EnumEntry Name="UserSet1"><Value>0</Value></EnumEntry>
      <EnumEntry Name="DeviceFirmware"><Value>5</Value></EnumEntry>
      <pValue>FileSelectorReg</pValue>
    </Enumeration>
    <IntReg Name="FileSelectorReg"><Address>0x10000</Address><Length>4</Length><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
    <Enumeration Name="FileOperationSelector">
      <EnumEntry Name="Open"><Value>0</Value></EnumEntry>
      <EnumEntry Name="Close"><Value>1</Value></EnumEntry>
      <EnumEntry Name="Read"><Value>2</Value></EnumEntry>
      <EnumEntry Name="Write"><Value>3</Value></EnumEntry>
      <pValue>FileOperationSelectorReg</pValue>
    </Enumeration>
    <IntReg Name="FileOperationSelectorReg"><Address>0x10004</Address><Length>4</Length><pPort>Device</pPort></IntReg>
    <Enumeration Name="FileOpenMode">
      <EnumEntry Name="Read"><Value>0</Value></EnumEntry>
      <EnumEntry Name="Write"><Value>1</Value></EnumEntry>
      <pValue>FileOpenModeReg</pValue>
    </Enumeration>
    <IntReg Name="FileOpenModeReg"><Address>0x10008</Address><Length>4</Length><pPort>Device</pPort></IntReg>
    <Integer Name="FileAccessOffset"><pValue>FileAccessOffsetReg</pValue></Integer>
    <IntReg Name="FileAccessOffsetReg"><Address>0x1000C</Address><Length>4</Length><pPort>Device</pPort></IntReg>
    <Integer Name="FileAccessLength"><pValue>FileAccessLengthReg</pValue></Integer>
    <IntReg Name="FileAccessLengthReg"><Address>0x10010</Address><Length>4</Length><pPort>Device</pPort></IntReg>
    <Command Name="FileOperationExecute"><pValue>FileOperationExecuteReg</pValue><CommandValue>1</CommandValue></Command>
    <IntReg Name="FileOperationExecuteReg"><Address>0x10014</Address><Length>4</Length><pPort>Device</pPort></IntReg>
    <Enumeration Name="FileOperationStatus">
      <EnumEntry Name="Success"><Value>0</Value></EnumEntry>
      <EnumEntry Name="Failure"><Value>1</Value></EnumEntry>
      <pValue>FileOperationStatusReg</pValue>
    </Enumeration>
    <IntReg Name="FileOperationStatusReg"><Address>0x10018</Address><Length>4</Length><pPort>Device</pPort></IntReg>
    <Integer Name="FileOperationResult"><pValue>FileOperationResultReg</pValue></Integer>
    <IntReg Name="FileOperationResultReg"><Address>0x1001C</Address><Length>4</Length><pPort>Device</pPort></IntReg>
    <Register Name="FileAccessBuffer"><Address>0x11000</Address><Length>512</Length><pPort>Device</pPort></Register>
  </Group>
</RegisterDescription>
)";

// Device memory served over GVCP; a write of 1 to the execute register runs the selected
// file operation on the files it keeps.
class FileDevice {
public:
    explicit FileDevice(bool withFileAccess)
    {
        std::string url = "Local:filedev.xml;" + Hex(kXmlAddress) + ";" + Hex(sizeof kXml - 1);
        Put(reg::kFirstUrl, url.c_str(), url.size() + 1);
        std::string xml = kXml;
        if (!withFileAccess) xml.replace(xml.find("FileAccessBuffer"), 16, "SomethingElse00");
        Put(kXmlAddress, xml.data(), xml.size());
        m_sock.Open(0x7F000001, 0);
        m_thread = std::thread([this] { Run(); });
    }
    ~FileDevice()
    {
        m_stop = true;
        m_sock.Interrupt();
        m_thread.join();
    }
    uint16_t Port() const { return m_sock.Local().port; }
    std::vector<uint8_t> File(uint32_t index)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_files[index];
    }
    int Writes() const { return m_writes.load(); }
    bool WasClosed() const { return m_closed.load(); }

private:
    static std::string Hex(uint32_t v)
    {
        char b[16];
        std::snprintf(b, sizeof b, "%X", v);
        return b;
    }
    void Put(uint32_t address, const void* data, size_t n)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) m_mem[address + uint32_t(i)] = p[i];
    }
    uint32_t Word(uint32_t address)
    {
        return uint32_t(m_mem[address]) << 24 | uint32_t(m_mem[address + 1]) << 16 |
               uint32_t(m_mem[address + 2]) << 8 | m_mem[address + 3];
    }
    void SetWord(uint32_t address, uint32_t v)
    {
        uint8_t b[4];
        Wr32(b, v);
        Put(address, b, 4);
    }
    void Written(uint32_t address)
    {
        if (address != 0x10014 || Word(0x10014) != 1) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        uint32_t op = Word(0x10004), file = Word(0x10000);
        uint32_t offset = Word(0x1000C), length = Word(0x10010);
        bool ok = true;
        uint32_t result = 0;
        if (op == 0) {
            ok = m_open == -1 && Word(0x10008) == 1;
            if (ok) m_open = int(file), m_files[file].clear();
        } else if (op == 1) {
            ok = m_open == int(file);
            m_open = -1;
            m_closed = ok;
        } else if (op == 3) {
            ok = m_open == int(file) && length <= kBufferBytes && offset == m_files[file].size();
            if (ok) {
                for (uint32_t i = 0; i < length; ++i) m_files[file].push_back(m_mem[0x11000 + i]);
                result = length;
                ++m_writes;
            }
        } else {
            ok = false;
        }
        SetWord(0x10018, ok ? 0 : 1);
        SetWord(0x1001C, result);
        SetWord(0x10014, 0);
    }
    void Run()
    {
        uint8_t buf[1500];
        while (!m_stop) {
            size_t got = 0;
            Endpoint from;
            if (m_sock.Receive(buf, sizeof buf, &got, &from, 50) != kOk) continue;
            GvcpCmdHeader h;
            if (!ParseCmdHeader(buf, got, &h)) continue;
            const uint8_t* p = buf + kGvcpHeaderSize;
            std::vector<uint8_t> body;
            uint16_t answer = uint16_t(h.command + 1);
            if (h.command == kReadRegCmd) {
                for (size_t i = 0; i + 4 <= h.length; i += 4) {
                    uint8_t v[4];
                    Wr32(v, Word(Rd32(p + i)));
                    body.insert(body.end(), v, v + 4);
                }
            } else if (h.command == kWriteRegCmd) {
                uint16_t n = 0;
                for (size_t i = 0; i + 8 <= h.length; i += 8, ++n) {
                    SetWord(Rd32(p + i), Rd32(p + i + 4));
                    Written(Rd32(p + i));
                }
                body = {0, 0, uint8_t(n >> 8), uint8_t(n)};
            } else if (h.command == kReadMemCmd && h.length >= 8) {
                uint32_t a = Rd32(p);
                uint16_t n = Rd16(p + 6);
                body.assign(p, p + 4);
                for (uint32_t i = 0; i < n; ++i) body.push_back(m_mem[a + i]);
            } else if (h.command == kWriteMemCmd && h.length >= 4) {
                uint32_t a = Rd32(p);
                uint16_t n = uint16_t(h.length - 4);
                Put(a, p + 4, n);
                for (uint32_t w = a & ~3u; w < a + n; w += 4) Written(w);
                body = {0, 0, uint8_t(n >> 8), uint8_t(n)};
            } else {
                continue;
            }
            std::vector<uint8_t> ack(8);
            WriteAckHeader(ack.data(), {0, answer, uint16_t(body.size()), h.reqId});
            ack.insert(ack.end(), body.begin(), body.end());
            m_sock.SendTo(from, ack.data(), ack.size());
        }
    }

    std::map<uint32_t, uint8_t> m_mem;  // touched by the device thread only, after start
    UdpSocket m_sock;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::map<uint32_t, std::vector<uint8_t>> m_files;
    int m_open = -1;
    std::atomic<int> m_writes{0};
    std::atomic<bool> m_closed{false};
};

void* ConnectTo(SdkLibrary& lib, uint16_t port)
{
    void* h = nullptr;
    EXPECT_EQ(lib.ZT_GEV_CreateHandle(&h, 0, nullptr), ZT_OK);
    ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(0x7F000001, 0x7F000001, port);
    EXPECT_EQ(lib.ZT_GEV_ConnectDevice(h, &ci, 3, 0), ZT_OK);
    return h;
}

} // namespace

TEST(SdkUpgrade, FirmwareGoesToTheFirmwareFile)
{
    SdkLibrary lib;
    ASSERT_TRUE(lib.Loaded());
    FileDevice dev(true);
    void* h = ConnectTo(lib, dev.Port());
    tessaro_test::TempDir dir;
    std::string image(1300, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = char(i * 7 + 1);
    std::string path = dir.Write("fw.bin", image);

    std::atomic<bool> done{false};
    std::atomic<uint32_t> status{0xFFFFFFFF};
    std::thread upgrade([&] {
        status = lib.ZT_GEV_LocalUpgrade(h, path.c_str());
        done = true;
    });
    uint32_t progress = 0, last = 0;
    bool monotonic = true;
    while (!done.load()) {
        ASSERT_EQ(lib.ZT_GEV_GetUpgradeProcess(h, &progress), ZT_OK);
        monotonic = monotonic && progress >= last && progress <= 100;
        last = progress;
    }
    upgrade.join();
    ASSERT_EQ(status.load(), ZT_OK);
    EXPECT_TRUE(monotonic);
    ASSERT_EQ(lib.ZT_GEV_GetUpgradeProcess(h, &progress), ZT_OK);
    EXPECT_EQ(progress, 100u);
    std::vector<uint8_t> got = dev.File(5);
    EXPECT_EQ(std::string(got.begin(), got.end()), image);
    EXPECT_EQ(dev.Writes(), 3);  // 512 + 512 + 276: the device's buffer size
    EXPECT_TRUE(dev.WasClosed());
    EXPECT_TRUE(dev.File(0).empty()) << "no other file touched";

    std::string empty = dir.Write("empty.bin", "");
    EXPECT_EQ(lib.ZT_GEV_LocalUpgrade(h, empty.c_str()), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_GEV_LocalUpgrade(h, dir.File("missing.bin").c_str()), ZT_E_FILE);
    EXPECT_EQ(lib.ZT_GEV_DestroyHandle(h), ZT_OK);
}

TEST(SdkUpgrade, WithoutFileAccessTheUpgradeIsNotOffered)
{
    SdkLibrary lib;
    ASSERT_TRUE(lib.Loaded());
    FileDevice dev(false);
    void* h = ConnectTo(lib, dev.Port());
    tessaro_test::TempDir dir;
    std::string path = dir.Write("fw.bin", "firmware");
    EXPECT_EQ(lib.ZT_GEV_LocalUpgrade(h, path.c_str()), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(dev.Writes(), 0);
    EXPECT_EQ(lib.ZT_GEV_DestroyHandle(h), ZT_OK);
}
