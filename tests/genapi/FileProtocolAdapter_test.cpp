// The file-access adapter against the simulated camera: files read and written in blocks
// (byte for byte), transfers larger than the device buffer, the end of a file, and failed
// operations and port failures reported. Also the feature bag over the same camera.
#include <genapi/GenApi.h>
#include <gtest/gtest.h>

#include <SimCam.h>

#include <vector>

using namespace GenApi;

namespace {

// The camera's feature registers as a port.
class SimPort : public IPort {
  public:
    explicit SimPort(simcam::Camera& cam) : m_cam(cam) {}
    void Read(void* pBuffer, int64_t nAddress, int64_t nLength) override {
        if (auto s = m_cam.readMemory(static_cast<uint64_t>(nAddress), pBuffer,
                                      static_cast<uint32_t>(nLength)))
            throw static_cast<uint32_t>(s);
    }
    void Write(const void* pBuffer, int64_t nAddress, int64_t nLength) override {
        if (auto s = m_cam.writeMemory(static_cast<uint64_t>(nAddress), pBuffer,
                                       static_cast<uint32_t>(nLength)))
            throw static_cast<uint32_t>(s);
    }

  private:
    simcam::Camera& m_cam;
};

class FileAccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string& xml = simcam::Camera::descriptionXml();
        map.LoadXMLFromString(xml.data(), xml.size());
        ASSERT_TRUE(map.Connect(&port, "Device"));
        ASSERT_TRUE(adapter.attach(&map));
    }
    std::vector<uint8_t> Contents(const char* name) {
        std::vector<uint8_t> v;
        EXPECT_EQ(cam.fileContents(name, &v), ZT_OK);
        return v;
    }
    // Blocks of 1056 bytes with the 1052/r+4 split the library uses around block ends.
    static std::vector<std::pair<int64_t, int64_t>> Plan(int64_t s) {
        std::vector<std::pair<int64_t, int64_t>> plan;
        const int64_t n = s / 1056, r = s % 1056;
        if (n == 0) {
            if (r >= 537 && r <= 540)
                return {{0, 532}, {532, r - 532}};
            return {{0, r}};
        }
        if (r % 536 >= 1 && r % 536 <= 4) {
            for (int64_t i = 0; i < n - 1; ++i)
                plan.push_back({1056 * i, 1056});
            plan.push_back({1056 * (n - 1), 1052});
            plan.push_back({1056 * n - 4, r + 4});
            return plan;
        }
        for (int64_t i = 0; i < n; ++i)
            plan.push_back({1056 * i, 1056});
        if (r > 0)
            plan.push_back({1056 * n, r});
        return plan;
    }

    simcam::Camera cam;
    SimPort port{cam};
    CNodeMap map;
    FileProtocolAdapter adapter;
};

}  // namespace

TEST_F(FileAccessTest, ReadsAFileInBlocksByteForByte) {
    const std::vector<uint8_t> expected = Contents("Firmware");
    ASSERT_EQ(expected.size(), 5000u);
    ASSERT_TRUE(adapter.openFile("Firmware", std::ios_base::in));
    EXPECT_EQ(dynamic_cast<IInteger&>(*map.GetNode("FileSize")).GetValue(), 5000);
    std::vector<uint8_t> got(5000, 0xEE);
    for (auto [offset, length] : Plan(5000))
        EXPECT_EQ(
            adapter.read(reinterpret_cast<char*>(got.data()) + offset, offset, length, "Firmware"),
            length);
    EXPECT_EQ(got, expected);
    // One call larger than the device buffer is split by the adapter.
    std::vector<uint8_t> whole(5000, 0);
    EXPECT_GT(5000, adapter.getBufSize());
    EXPECT_EQ(adapter.read(reinterpret_cast<char*>(whole.data()), 0, 5000, "Firmware"), 5000);
    EXPECT_EQ(whole, expected);
    // At the end of the file a read returns what there was and writes nothing beyond it.
    std::vector<char> tail(100, 'Q');
    EXPECT_EQ(adapter.read(tail.data(), 4990, 100, "Firmware"), 10);
    EXPECT_EQ(std::vector<uint8_t>(tail.begin(), tail.begin() + 10),
              std::vector<uint8_t>(expected.end() - 10, expected.end()));
    EXPECT_EQ(tail[10], 'Q');
    EXPECT_EQ(adapter.read(tail.data(), 5000, 0, "Firmware"), 0);
    EXPECT_TRUE(adapter.closeFile("Firmware"));
}

TEST_F(FileAccessTest, WritesFilesOfSizesAroundBlockEnds) {
    for (int64_t size : {int64_t(1), int64_t(538), int64_t(1056), int64_t(1056 * 3 + 2),
                         int64_t(1056 * 3 + 600), int64_t(9000)}) {
        std::vector<uint8_t> data(static_cast<size_t>(size));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 13 + size);
        ASSERT_TRUE(adapter.openFile("UserSet1", std::ios_base::out | std::ios_base::trunc))
            << size;
        for (auto [offset, length] : Plan(size))
            EXPECT_EQ(adapter.write(reinterpret_cast<const char*>(data.data()) + offset, offset,
                                    length, "UserSet1"),
                      length);
        EXPECT_TRUE(adapter.closeFile("UserSet1"));
        EXPECT_EQ(Contents("UserSet1"), data) << size;

        ASSERT_TRUE(adapter.openFile("UserSet1", std::ios_base::in));
        std::vector<uint8_t> back(data.size());
        EXPECT_EQ(adapter.read(reinterpret_cast<char*>(back.data()), 0, size, "UserSet1"), size);
        EXPECT_TRUE(adapter.closeFile("UserSet1"));
        EXPECT_EQ(back, data) << size;
    }
}

TEST_F(FileAccessTest, FailedOperationsAreReported) {
    char buf[16] = {};
    // Unknown file and unsupported mode: refused before any operation.
    EXPECT_FALSE(adapter.openFile("NoSuchFile", std::ios_base::in));
    EXPECT_FALSE(adapter.openFile("", std::ios_base::in));
    EXPECT_FALSE(adapter.openFile("Firmware", std::ios_base::openmode()));
    EXPECT_THROW(adapter.read(buf, 0, 4, "NoSuchFile"), InvalidArgumentException);
    // The device answers Failure: reading a closed file, opening twice, reading a file open
    // for writing, closing a closed file.
    EXPECT_THROW(adapter.read(buf, 0, 4, "Firmware"), RuntimeException);
    ASSERT_TRUE(adapter.openFile("Firmware", std::ios_base::in));
    EXPECT_FALSE(adapter.openFile("Firmware", std::ios_base::in));
    EXPECT_THROW(adapter.write(buf, 0, 4, "Firmware"), RuntimeException);
    EXPECT_TRUE(adapter.closeFile("Firmware"));
    EXPECT_FALSE(adapter.closeFile("Firmware"));
    ASSERT_TRUE(adapter.openFile("UserSet2", std::ios_base::out));
    try {
        adapter.read(buf, 0, 4, "UserSet2");
        ADD_FAILURE() << "read of a file open for writing succeeded";
    } catch (const RuntimeException& e) {
        EXPECT_NE(std::string(e.what()).find("read failed at offset 0"), std::string::npos)
            << e.what();
    }
    // A write past the end of the data is refused by the device.
    EXPECT_THROW(adapter.write(buf, 100, 4, "UserSet2"), RuntimeException);
    EXPECT_TRUE(adapter.closeFile("UserSet2"));
    EXPECT_TRUE(Contents("UserSet2").empty());
    // Nothing works before attach.
    FileProtocolAdapter loose;
    EXPECT_THROW(loose.openFile("Firmware", std::ios_base::in), LogicalErrorException);
}

TEST_F(FileAccessTest, PortFailuresReachTheCallerUnchanged) {
    ASSERT_TRUE(adapter.openFile("Firmware", std::ios_base::in));
    uint64_t address = 0;
    uint32_t length = 0;
    ASSERT_TRUE(simcam::Camera::registerOf("FileAccessBuffer", &address, &length));
    cam.failAccess(address, length, ZT_E_COMM, 1, simcam::AccessKind::Read);
    char buf[64];
    try {
        adapter.read(buf, 0, 64, "Firmware");
        ADD_FAILURE() << "nothing thrown";
    } catch (uint32_t status) {
        EXPECT_EQ(status, static_cast<uint32_t>(ZT_E_COMM));
    }
    EXPECT_EQ(adapter.read(buf, 0, 64, "Firmware"), 64);
}

TEST(FileAccessAttach, MapWithoutFileAccessIsRefused) {
    const char xml[] = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="M" VendorName="V" StandardNameSpace="None" SchemaMajorVersion="1"
    SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
    ProductGuid="{A}" VersionGuid="{B}" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root"/>
  <Port Name="Device"/>
</RegisterDescription>
)";
    CNodeMap map;
    FileProtocolAdapter adapter;
    EXPECT_FALSE(adapter.attach(&map));  // nothing loaded
    map.LoadXMLFromString(xml, sizeof(xml) - 1);
    EXPECT_FALSE(adapter.attach(&map));
    EXPECT_FALSE(adapter.attach(nullptr));
}

// The simulated camera's whole feature set through the bag: every selected feature (the
// file-access features per file included) comes back after a load.
TEST_F(FileAccessTest, FeatureBagRoundTripOnTheSimulatedCamera) {
    CFeatureBag bag;
    ASSERT_GT(bag.StoreToBag(&map), 0);
    const std::string text = bag.ToText();
    // Change plain and selected features and leave the selectors elsewhere.
    auto set = [&](const char* name, const char* value) {
        dynamic_cast<IValue&>(*map.GetNode(name)).FromString(value);
    };
    set("Width", "320");
    for (const char* trigger : {"FrameStart", "AcquisitionStart", "FrameBurstStart"}) {
        set("TriggerSelector", trigger);
        set("TriggerMode", "On");
    }
    for (const char* color : {"Red", "Green", "Blue"}) {
        set("BalanceRatioSelector", color);
        set("BalanceRatio", "2000");
    }
    ASSERT_EQ(dynamic_cast<IValue&>(*map.GetNode("Width")).ToString(), "320");
    CFeatureBag loaded;
    loaded.FromText(text);
    StringList_t errors;
    EXPECT_TRUE(loaded.LoadFromBag(&map, true, &errors)) << (errors.empty() ? "" : errors[0]);
    CFeatureBag again;
    again.StoreToBag(&map);
    EXPECT_EQ(again.ToText(), text);
}
