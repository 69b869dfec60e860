// The facade's event lists, chunk count, acquisition pair and serial registers over the
// simulated camera: the device list from its EventSelector, the interface list from the
// description as text and as zip (unzipped on every call), the refusals, and the serial
// registers straight through the port.
#include "GenICamFixture.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

class GenICamEventLists : public GenICamSimTest {};

const std::vector<std::pair<const char*, uint16_t>> kSimEvents = {
    {"AcquisitionStart", simcam::ev::AcquisitionStart},
    {"AcquisitionEnd", simcam::ev::AcquisitionEnd},
    {"FrameStart", simcam::ev::FrameStart},
    {"FrameEnd", simcam::ev::FrameEnd},
    {"ExposureStart", simcam::ev::ExposureStart},
    {"ExposureEnd", simcam::ev::ExposureEnd},
    {"FrameTrigger", simcam::ev::FrameTrigger},
    {"Test", simcam::ev::Test},
    {"SerialPortReceive", simcam::ev::SerialPortReceive},
};

TEST_F(GenICamEventLists, DeviceListNamesEveryEventWithItsIdentifier) {
    auto list = std::make_unique<EventSelectorList>();
    EXPECT_EQ(genicam.GetEventSelectorList(list.get()), ZT_E_BAD_STATE) << "nothing loaded";
    Load();  // the open flag is not needed
    EXPECT_EQ(genicam.GetEventSelectorList(nullptr), ZT_E_INVALID_PARAM);
    ASSERT_EQ(genicam.GetEventSelectorList(list.get()), ZT_OK);
    ASSERT_EQ(list->nCount, kSimEvents.size());
    for (size_t i = 0; i < kSimEvents.size(); ++i) {
        EXPECT_STREQ(list->entries[i].chName, kSimEvents[i].first);
        EXPECT_EQ(list->entries[i].nEventID, kSimEvents[i].second);
    }
}

TEST_F(GenICamEventLists, InterfaceListFromTextAndFromZip) {
    EventSelectorMap map;
    EXPECT_EQ(genicam.GetIFEventSelectorList(&map), ZT_E_BAD_STATE) << "nothing loaded";
    for (const bool bZip : {false, true}) {
        SCOPED_TRACE(bZip);
        Load(bZip);
        EXPECT_EQ(genicam.GetIFEventSelectorList(nullptr), ZT_E_INVALID_PARAM);
        // Twice: the zip is unzipped again into the same buffer and gives the same map.
        for (int round = 0; round < 2; ++round) {
            EventSelectorMap got;
            ASSERT_EQ(genicam.GetIFEventSelectorList(&got), ZT_OK);
            ASSERT_EQ(got.size(), kSimEvents.size());
            for (const auto& [name, id] : kSimEvents) {
                ASSERT_EQ(got.count(id), 1u) << name;
                EXPECT_STREQ(got.at(id).chName, name);
                EXPECT_EQ(got.at(id).nEventID, id);
            }
        }
    }
}

TEST_F(GenICamEventLists, DamagedZipReportsTheUnzipStatus) {
    std::vector<uint8_t> zip = simcam::Camera::descriptionZip();
    Load(true);
    // The facade keeps its own copy of what it loaded; a damaged archive never loads, so the
    // copy is damaged through a second facade that stored it before failing.
    CGenICam damaged;
    for (size_t i = 30; i < zip.size(); ++i)
        zip[i] = static_cast<uint8_t>(zip[i] ^ 0x5A);
    EXPECT_EQ(
        damaged.LoadXml(&port, kSimId, zip.data(), static_cast<uint32_t>(zip.size()), 1, false),
        ZT_E_GC_GENERIC);
    EventSelectorMap map;
    LogCapture capture;
    const uint32_t nRet = damaged.GetIFEventSelectorList(&map);
    EXPECT_EQ(nRet, ZT_E_NO_RESOURCE) << "the archive cannot be opened";
    EXPECT_TRUE(capture.Contains("Inner GetXmlDataFromZipData error, ret[0x80000006]"));
    EXPECT_TRUE(map.empty());
}

TEST_F(GenICamEventLists, ChunkCountFollowsChunkMode) {
    uint32_t count = 99;
    EXPECT_EQ(genicam.GetChunkSelectorList(&count), ZT_E_BAD_STATE);
    Open();
    EXPECT_EQ(genicam.GetChunkSelectorList(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(genicam.GetChunkSelectorList(&count), ZT_E_GC_ACCESS) << "chunk mode is off";
    EXPECT_EQ(count, 99u);
    ASSERT_EQ(genicam.SetBoolValue("ChunkModeActive", true), ZT_OK);
    ASSERT_EQ(genicam.GetChunkSelectorList(&count), ZT_OK);
    ZT_TS_ENUM_VALUE_EX entries{};
    ASSERT_EQ(genicam.GetEnumValueEx("ChunkSelector", &entries, false), ZT_OK);
    EXPECT_EQ(count, entries.nEntryNum);
    EXPECT_EQ(count, 12u);
}

TEST_F(GenICamEventLists, AcquisitionPairReachesTheCamera) {
    Load();  // the open flag is not tested
    ASSERT_EQ(genicam.SetAcquisitionStart(), ZT_OK);
    EXPECT_TRUE(camera.isAcquiring());
    EXPECT_EQ(CamInt("TLParamsLocked"), 1);
    // Locked: the camera refuses a width change while acquiring.
    EXPECT_EQ(camera.setInt("Width", 320), ZT_E_ACCESS_DENIED);
    ASSERT_EQ(genicam.SetAcquisitionStop(), ZT_OK);
    EXPECT_FALSE(camera.isAcquiring());
    EXPECT_EQ(CamInt("TLParamsLocked"), 0);

    // The lock fails at the port: acquisition does not start and the code comes back unchanged.
    camera.failAccess(Reg("TLParamsLocked"), 4, ZT_E_COMM, 0, simcam::AccessKind::Write);
    EXPECT_EQ(genicam.SetAcquisitionStart(), ZT_E_COMM);
    EXPECT_FALSE(camera.isAcquiring());
    camera.clearFaults();
}

// A port whose direct memory read reaches the camera, as the GigE Vision port's does.
class DirectReadPort : public SimCamPort {
  public:
    using SimCamPort::SimCamPort;
    uint32_t ReadMemDirect(void* buffer, int64_t address, int64_t length) override {
        return SimCamPort::ReadMem(buffer, address, length);
    }
};

TEST(GenICamSerial, RegistersGoStraightThroughThePort) {
    simcam::Camera camera;
    uint64_t rx = 0, tx = 0;
    uint32_t len = 0;
    ASSERT_TRUE(simcam::Camera::registerOf("SerialReceiveBuff", &rx, &len));
    ASSERT_TRUE(simcam::Camera::registerOf("SerialTransmitBuff", &tx, &len));
    uint8_t buf[8] = {};
    {
        SimCamPort plain(camera);
        CGenICam genicam;
        EXPECT_EQ(genicam.GetSerialReceivedBuff(buf, static_cast<int64_t>(rx), 4), ZT_E_BAD_STATE)
            << "no port yet";
        EXPECT_EQ(genicam.SetSerialReceivedBuff(buf, static_cast<int64_t>(tx), 4), ZT_E_BAD_STATE);
        const auto& zip = simcam::Camera::descriptionZip();
        ASSERT_EQ(genicam.LoadXml(&plain, kSimId, zip.data(), static_cast<uint32_t>(zip.size()), 1,
                                  false),
                  ZT_OK);
        LogCapture capture;
        EXPECT_EQ(genicam.GetSerialReceivedBuff(buf, static_cast<int64_t>(rx), 4),
                  ZT_E_NOT_SUPPORTED)
            << "only the GigE Vision port reads directly";
        EXPECT_TRUE(
            capture.Contains("ReadMemory SerialReceiveBuff_RegAddr  failed, Ret[0x80000001]"));
        EXPECT_TRUE(capture.Contains(kSimId));
        EXPECT_EQ(genicam.GetSerialReceivedBuff(nullptr, static_cast<int64_t>(rx), 4),
                  ZT_E_INVALID_PARAM);
        EXPECT_EQ(genicam.SetSerialReceivedBuff(buf, static_cast<int64_t>(tx), -1),
                  ZT_E_INVALID_PARAM);
    }
    DirectReadPort port(camera);
    CGenICam genicam;
    const auto& zip = simcam::Camera::descriptionZip();
    ASSERT_EQ(
        genicam.LoadXml(&port, kSimId, zip.data(), static_cast<uint32_t>(zip.size()), 1, false),
        ZT_OK);
    // Works without the open flag and needs no object lock.
    ASSERT_EQ(camera.setInt("SerialPortEnable", 1), ZT_OK);
    ASSERT_EQ(camera.serialInject("hello", 5), 5u);
    char got[6] = {};
    ASSERT_EQ(genicam.GetSerialReceivedBuff(got, static_cast<int64_t>(rx), 5), ZT_OK);
    EXPECT_STREQ(got, "hello");
    const uint8_t frame[8] = {0, 0, 0, 3, 'a', 'b', 'c', 0};
    ASSERT_EQ(genicam.SetSerialReceivedBuff(frame, static_cast<int64_t>(tx), 8), ZT_OK);
    EXPECT_EQ(camera.serialTakeTransmitted(), (std::vector<uint8_t>{'a', 'b', 'c'}));
    camera.failAccess(tx, 8, ZT_E_COMM, 0, simcam::AccessKind::Write);
    LogCapture capture;
    EXPECT_EQ(genicam.SetSerialReceivedBuff(frame, static_cast<int64_t>(tx), 8), ZT_E_COMM);
    EXPECT_TRUE(
        capture.Contains("WriteMemory SerialTransmitBuff_RegAddr  failed, Ret[0x80000206]"));
}

}  // namespace
