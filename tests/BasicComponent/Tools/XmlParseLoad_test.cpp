// Loading a description into the node-map owner: text and zip, bad input, failed connection,
// the unloaded state, and real devices (the simulated camera, aravis's fake camera) behind a
// port of the library's own kind.
#include <arv.h>

#include <SimCam.h>

#include "Modules/GenICam/TransportLayer.h"
#include "XmlParseFixture.h"
#include "genapi/ZipData.h"
#include "kit/ArvFakeCameraPort.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// Each case loads a description and then judges the load by its effects: it reads or writes
// features such as Width through the same CZtXmlParse and compares them with what the port holds.
// Failed loads are judged by status, log text and how the object answers afterwards. An object
// that already holds a map refuses another load, so cases that need several loads build local
// owners instead of using the fixture's parse member. The last two cases swap the RAM port for
// camera objects and check writes on the camera side.
TEST_F(XmlParseTest, BadArgumentsAreRefusedWithoutALogLine) {
    LogCapture capture;
    const std::string text = ReadTestData("SampleCamera.xml");
    // The length of 10 is a valid one, so in each call exactly one argument is at fault and the
    // status can be tied to it.
    EXPECT_EQ(parse.XML_LoadFromData(nullptr, text.data(), 10), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.XML_LoadFromData(&port, nullptr, 10), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.XML_LoadFromData(&port, text.data(), 0), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.XML_LoadFromZip(nullptr, text.data(), 10), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.XML_LoadFromZip(&port, nullptr, 10), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.XML_LoadFromZip(&port, text.data(), 0), ZT_E_INVALID_PARAM);
    // Checked before the closing load, so the capture covers only the refused calls.
    EXPECT_TRUE(capture.Lines().empty());
    // Nothing changed: a proper load still works.
    LoadSample();
}

TEST_F(XmlParseTest, TextIsParsedWithExactlyTheGivenLength) {
    port.AddRegion(0, 0x200);
    port.PokeBE32(0x100, 640);
    std::string text = ReadTestData("SampleCamera.xml");
    // Taken before the padding is added, so the three NUL bytes lie beyond the stated length. The
    // load must work from the length and not from what follows it in the buffer.
    const uint32_t length = static_cast<uint32_t>(text.size());
    text.append(3, '\0');
    ASSERT_EQ(parse.XML_LoadFromData(&port, text.data(), length), ZT_OK);
    ZT_TS_INT_VALUE_EX value{};
    ASSERT_EQ(parse.GetIntValueEx("Width", &value, false), ZT_OK);
    EXPECT_EQ(value.nValue, 640);
}

TEST_F(XmlParseTest, ZippedDescriptionsLoadStoredAndDeflated) {
    const std::string text = ReadTestData("SampleCamera.xml");
    for (bool deflate : {false, true}) {
        // Port and owner are made anew for both passes, because an owner that has loaded once
        // would refuse the second archive.
        RamPort ram;
        ram.AddRegion(0, 0x200);
        // Differs from the 640 the other cases use, so the value read at the end can only come
        // from this port.
        ram.PokeBE32(0x100, 1024);
        CZtXmlParse zipParse("zip");
        const std::string zip = ZipOneItem("SampleCamera.xml", text, deflate);
        ASSERT_EQ(zipParse.XML_LoadFromZip(&ram, zip.data(), static_cast<uint32_t>(zip.size())),
                  ZT_OK)
            << deflate;
        ZT_TS_INT_VALUE value{};
        ASSERT_EQ(zipParse.GetIntValue("Width", &value, false), ZT_OK);
        EXPECT_EQ(value.nValue, 1024u);
    }
}

TEST_F(XmlParseTest, MalformedInputFailsWithOneLineAndLeavesAnUnloadedMap) {
    // Neither element is closed, so the text is not well-formed XML and the load fails in parsing,
    // before a port is connected.
    const std::string broken = "<RegisterDescription><Integer Name=\"A\">";
    {
        // The block ends this capture before the next one starts, so the count of one covers the
        // load alone.
        LogCapture capture;
        EXPECT_EQ(
            parse.XML_LoadFromData(&port, broken.data(), static_cast<uint32_t>(broken.size())),
            ZT_E_GC_GENERIC);
        EXPECT_EQ(capture.Count("Exception["), 1u);
        EXPECT_TRUE(capture.Contains("TS-Sample(SN0001)"));
    }
    ZT_TS_INT_VALUE value{};
    LogCapture capture;
    // After the failed load the value calls answer with an access error, and the log tells reads
    // from writes by "Get" and "Set". The root query below reports the generic error for the same
    // state.
    EXPECT_EQ(parse.GetIntValue("Width", &value, false), ZT_E_GC_ACCESS);
    EXPECT_TRUE(capture.Contains("Get Node Value, NodeName[Width], AccessException["));
    EXPECT_EQ(parse.SetIntValue("Width", 1), ZT_E_GC_ACCESS);
    EXPECT_TRUE(capture.Contains("Set Node Value, NodeName[Width], AccessException["));
    ZT_XML_NODE_ENTRY root{};
    EXPECT_EQ(parse.XML_GetRootNode(&root), ZT_E_GC_GENERIC);

    CZtXmlParse zipParse("zip");
    // The text opens with the signature of a zip entry but no archive follows, so looking at the
    // first four bytes is not enough to reject it.
    const std::string notZip = "PK\x03\x04 this is no archive";
    EXPECT_EQ(zipParse.XML_LoadFromZip(&port, notZip.data(), static_cast<uint32_t>(notZip.size())),
              ZT_E_GC_GENERIC);
}

TEST_F(XmlParseTest, ASecondLoadIsRefused) {
    LoadSample();
    const std::string text = ReadTestData("SampleCamera.xml");
    // Port and text are the ones that just loaded, so the only reason for the refusal is the map
    // already held.
    EXPECT_EQ(parse.XML_LoadFromData(&port, text.data(), static_cast<uint32_t>(text.size())),
              ZT_E_GC_GENERIC);
    // The first map still serves.
    ZT_TS_INT_VALUE value{};
    EXPECT_EQ(parse.GetIntValue("Width", &value, false), ZT_OK);
}

TEST_F(XmlParseTest, ALoadWhosePortCannotBeConnectedFailsAndNothingReachesTheDevice) {
    // The description's port node has another name than the one the owner connects.
    std::string text = Description(IntReg("Gain", 0x1000));
    // The port node and the register's reference to it are renamed together. The description stays
    // consistent in itself, and the connection of "Device" is the only thing that can fail.
    const std::string from = "<Port Name=\"Device\"";
    text.replace(text.find(from), from.size(), "<Port Name=\"Other\"");
    const std::string to = "<pPort>Device</pPort>";
    text.replace(text.find(to), to.size(), "<pPort>Other</pPort>");
    // Memory exists at the register's address, so the errors below cannot come from an unmapped
    // read.
    port.AddRegion(0x1000, 16);
    LogCapture capture;
    EXPECT_EQ(parse.XML_LoadFromData(&port, text.data(), static_cast<uint32_t>(text.size())),
              ZT_E_GC_GENERIC);
    EXPECT_TRUE(capture.Contains("Connect port failed, PortName[Device]"));
    ZT_TS_INT_VALUE_EX value{};
    EXPECT_EQ(parse.GetIntValueEx("Gain", &value, false), ZT_E_GC_ACCESS);
    // A marker that is no result of the call: finding 99 afterwards shows that a failed query
    // leaves the caller's variable alone.
    uint32_t mode = 99;
    EXPECT_EQ(parse.GetNodeAccessMode("Gain", &mode), ZT_E_GC_ACCESS);
    EXPECT_EQ(mode, 99u);
}

TEST(XmlParseId, ContextIsTheIdCutTo127Characters) {
    // One id fits exactly and the other is 73 characters too long; both must end up with 127.
    const std::string id127(127, 'i');
    const std::string id200(200, 'j');
    for (const std::string& id : {id127, id200}) {
        CZtXmlParse parse(id.c_str());
        EXPECT_EQ(std::strlen(parse.GetDevId()), 127u);
        LogCapture capture;
        ZT_TS_INT_VALUE value{};
        // The result is ignored. The call on an unloaded owner is made only to get a log line that
        // carries the id.
        parse.GetIntValue("Width", &value, false);
        ASSERT_FALSE(capture.Lines().empty());
        EXPECT_NE(capture.Lines()[0].find(id.substr(0, 127)), std::string::npos);
        if (id.size() > 127) {
            // For the 200-character id the log must hold the first 127 characters but no run of
            // 128, which places the cut exactly.
            EXPECT_EQ(capture.Lines()[0].find(id.substr(0, 128)), std::string::npos);
        }
    }
}

// The simulated camera behind a port of the library's own kind.
class SimCamPort : public CTransportLayer {
  public:
    explicit SimCamPort(simcam::Camera& camera) : m_camera(camera) {}
    uint32_t ReadMem(void* buffer, int64_t address, int64_t length) override {
        // The camera's status is passed on unchanged. The transport failure case below relies on
        // this to see ZT_E_COMM at the caller.
        return m_camera.readMemory(static_cast<uint64_t>(address), buffer,
                                   static_cast<uint32_t>(length));
    }
    uint32_t WriteMem(const void* buffer, int64_t address, int64_t length) override {
        return m_camera.writeMemory(static_cast<uint64_t>(address), buffer,
                                    static_cast<uint32_t>(length));
    }

  private:
    // Held by reference and not owned, so the camera must outlive the port. The test declares the
    // camera first for that reason.
    simcam::Camera& m_camera;
};

TEST(XmlParseSimCam, TheSimulatedCameraIsReadAndWrittenThroughThePort) {
    simcam::Camera camera;
    SimCamPort port(camera);
    CZtXmlParse parse("SimCam(SIM00001)");
    const auto& zip = simcam::Camera::descriptionZip();
    ASSERT_EQ(parse.XML_LoadFromZip(&port, zip.data(), static_cast<uint32_t>(zip.size())), ZT_OK);

    ZT_TS_INT_VALUE width{};
    ASSERT_EQ(parse.GetIntValue("Width", &width, true), ZT_OK);
    EXPECT_EQ(width.nValue, 640u);
    ASSERT_EQ(parse.SetIntValue("Width", 320), ZT_OK);
    // Read back from the camera itself and not through the parser, which proves that the write
    // left the node map.
    int64_t raw = 0;
    ASSERT_EQ(camera.getInt("Width", &raw), ZT_OK);
    EXPECT_EQ(raw, 320);

    ZT_TS_STRING_VALUE model{};
    ASSERT_EQ(parse.GetStringValue("DeviceModelName", &model, false), ZT_OK);
    EXPECT_STREQ(model.strValue, "SimCam");
    ASSERT_EQ(parse.SetEnumValueByString("PixelFormat", "Mono8"), ZT_OK);
    ZT_TS_ENUM_ENTRY entry{};
    ZT_TS_ENUM_VALUE pixel{};
    ASSERT_EQ(parse.GetEnumValue("PixelFormat", &pixel, false), ZT_OK);
    // The lookup takes its input from the record: nValue goes in, and the matching name comes back
    // in strSymbolic.
    entry.nValue = pixel.nValue;
    ASSERT_EQ(parse.GetEnumEntrySymbolic("PixelFormat", &entry), ZT_OK);
    EXPECT_STREQ(entry.strSymbolic, "Mono8");

    // A transport failure reaches the caller with the transport's own status.
    uint64_t address = 0;
    uint32_t length = 0;
    ASSERT_TRUE(simcam::Camera::registerOf("Width", &address, &length));
    // The failure is tied to the address range of Width's register, asked from the camera so that
    // the test holds no copy of the layout.
    camera.failAccess(address, length, ZT_E_COMM);
    LogCapture capture;
    EXPECT_EQ(parse.GetIntValue("Width", &width, true), ZT_E_COMM);
    EXPECT_TRUE(capture.Contains("Get Node Value, NodeName[Width], ErrCode[0x80000206]"));
    // The camera holds 320 by now, while the record still shows the 640 of the first read, so an
    // overwritten record would be noticed.
    EXPECT_EQ(width.nValue, 640u) << "a failed read leaves the record";
    camera.clearFaults();
}

using FakeCameraPort = tessaro_test::ArvFakeCameraPort;

TEST(XmlParseForeign, TheFakeCameraDescriptionLoadsAndBrowses) {
    ArvFakeCamera* camera = arv_fake_camera_new_full("TS0001", nullptr);
    ASSERT_NE(camera, nullptr);
    size_t size = 0;
    const char* xml = arv_fake_camera_get_genicam_xml(camera, &size);
    ASSERT_NE(xml, nullptr);
    {
        // Port and parser live in an inner block so that both are gone before the camera reference
        // is released below.
        FakeCameraPort port(camera);
        CZtXmlParse parse("Fake(TS0001)");
        ASSERT_EQ(parse.XML_LoadFromData(&port, xml, static_cast<uint32_t>(size)), ZT_OK);
        ASSERT_EQ(parse.SetIntValue("Width", 320), ZT_OK);
        guint32 raw = 0;
        // Reads the fake camera's register directly, past the node map, to confirm the write
        // arrived.
        ASSERT_TRUE(arv_fake_camera_read_register(camera, ARV_FAKE_CAMERA_REGISTER_WIDTH, &raw));
        EXPECT_EQ(raw, 320u);

        ZT_XML_NODE_ENTRY root{};
        ASSERT_EQ(parse.XML_GetRootNode(&root), ZT_OK);
        EXPECT_STREQ(root.strName, "Root");
        EXPECT_EQ(root.enInterfaceType, ZT_XML_INTF_CATEGORY);
        // On the heap because the list is large: 128 entries, each with two text fields of 512
        // bytes, come to more than 128 KB.
        auto list = std::make_unique<ZT_XML_NODE_LIST>();
        ASSERT_EQ(parse.XML_GetChildren(&root, list.get()), ZT_OK);
        EXPECT_GT(list->nNodeNum, 0u);
        // Every feature below the root yields its record; categories are refused.
        for (uint32_t i = 0; i < list->nNodeNum; ++i) {
            auto children = std::make_unique<ZT_XML_NODE_LIST>();
            ASSERT_EQ(parse.XML_GetChildren(&list->stNodes[i], children.get()), ZT_OK);
            for (uint32_t k = 0; k < children->nNodeNum; ++k) {
                // XML_GetNodeFeature takes an untyped pointer and picks the record layout from the
                // entry's interface type, so one buffer serves every kind of node and must cover
                // whichever record comes.
                std::vector<uint8_t> record(sizeof(ZT_XML_FEATURE_ENUMENTRY));
                const uint32_t ret = parse.XML_GetNodeFeature(&children->stNodes[k], record.data());
                if (children->stNodes[k].enInterfaceType == ZT_XML_INTF_CATEGORY)
                    EXPECT_EQ(ret, ZT_E_NOT_SUPPORTED);
                else
                    EXPECT_EQ(ret, ZT_OK) << children->stNodes[k].strName;
            }
        }
        ZT_TS_ENUM_VALUE pixel{};
        ASSERT_EQ(parse.GetEnumValue("PixelFormat", &pixel, false), ZT_OK);
        EXPECT_GT(pixel.nEntryNum, 0u);
    }
    g_object_unref(camera);
}

}  // namespace
