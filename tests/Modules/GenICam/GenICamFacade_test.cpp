// The facade over the simulated camera: loading and its own copy of the description, the
// refusal table per state, typed access with its log lines, the stream notifications and the
// command special cases (quick software triggers, timed commands).
#include <cstdlib>
#include <functional>

#include "GenICamFixture.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// The tests run the facade against a simulated camera. LoadXml builds the node map from a
// description, SetDeviceOpen lets typed access through, and values then travel over the port to
// the camera's registers, where the test reads them back without the facade. The order of load,
// open flag and access matters, since typed calls made too early answer ZT_E_BAD_STATE. The load
// tests build their own camera, port and facade, while the later groups take them from
// GenICamSimTest. LogCapture collects the log lines that many checks rely on.
TEST(GenICamLoad, BadArgumentsChangeNothingAndLogNothing) {
    simcam::Camera camera;
    SimCamPort port(camera);
    CGenICam genicam;
    const std::string& xml = simcam::Camera::descriptionXml();
    const auto* p = reinterpret_cast<const uint8_t*>(xml.data());
    const uint8_t zeros[8] = {};
    LogCapture capture;
    // Each call spoils one argument and keeps the others valid, so every refusal has a single
    // cause.
    EXPECT_EQ(genicam.LoadXml(&port, nullptr, p, 10, 0, false), ZT_E_INVALID_PARAM);
    EXPECT_EQ(genicam.LoadXml(&port, kSimId, nullptr, 10, 0, false), ZT_E_INVALID_PARAM);
    EXPECT_EQ(genicam.LoadXml(&port, kSimId, p, 0, 0, false), ZT_E_INVALID_PARAM);
    // Trailing NUL bytes do not count as text, so these eight bytes amount to an empty
    // description.
    EXPECT_EQ(genicam.LoadXml(&port, kSimId, zeros, sizeof(zeros), 0, false), ZT_E_INVALID_PARAM)
        << "text made only of NUL bytes";
    EXPECT_TRUE(capture.Lines().empty());
    // Starts at an odd value to show that the zip flag is written even when nothing is stored.
    uint32_t nZip = 7;
    EXPECT_TRUE(genicam.GetXmlData(&nZip).empty());
    EXPECT_EQ(nZip, 0u);
}

TEST(GenICamLoad, TextLosesTrailingNulsAndTheFacadeKeepsItsOwnCopy) {
    simcam::Camera camera;
    SimCamPort port(camera);
    CGenICam genicam;
    const std::string& xml = simcam::Camera::descriptionXml();
    // The owner's buffer, freed right after the load.
    auto* pBuffer = static_cast<uint8_t*>(std::malloc(xml.size() + 3));
    std::memcpy(pBuffer, xml.data(), xml.size());
    // Three NUL bytes follow the text and are included in the length given to LoadXml.
    std::memset(pBuffer + xml.size(), 0, 3);
    ASSERT_EQ(
        genicam.LoadXml(&port, kSimId, pBuffer, static_cast<uint32_t>(xml.size() + 3), 0, false),
        ZT_OK);
    // The buffer is overwritten before it is freed, so a facade that had kept the pointer would
    // deliver the letter x instead of old bytes that happen to be intact.
    std::memset(pBuffer, 'x', xml.size());
    std::free(pBuffer);

    uint32_t nZip = 1;
    const std::vector<uint8_t> copy = genicam.GetXmlData(&nZip);
    EXPECT_EQ(nZip, 0u);
    ASSERT_EQ(copy.size(), xml.size()) << "the stored length excludes the NUL bytes";
    EXPECT_EQ(std::memcmp(copy.data(), xml.data(), xml.size()), 0);

    // Zip data keeps its full length.
    const auto& zip = simcam::Camera::descriptionZip();
    // A second load on the same facade replaces the stored text, and the flag follows it from 0 to
    // 1.
    ASSERT_EQ(
        genicam.LoadXml(&port, kSimId, zip.data(), static_cast<uint32_t>(zip.size()), 1, false),
        ZT_OK);
    EXPECT_EQ(genicam.GetXmlData(&nZip), zip);
    EXPECT_EQ(nZip, 1u);
}

TEST(GenICamLoad, AFailedLoadKeepsTheFormerIdAndIsNeverUsable) {
    simcam::Camera camera;
    SimCamPort port(camera);
    CGenICam genicam;
    const std::string& xml = simcam::Camera::descriptionXml();
    ASSERT_EQ(genicam.LoadXml(&port, "First(1)", reinterpret_cast<const uint8_t*>(xml.data()),
                              static_cast<uint32_t>(xml.size()), 0, false),
              ZT_OK);
    // The text breaks off inside a tag, so the arguments pass their checks and the failure comes
    // from the parser.
    const std::string bad = "<RegisterDescription><broken";
    EXPECT_EQ(genicam.LoadXml(&port, "Second(2)", reinterpret_cast<const uint8_t*>(bad.data()),
                              static_cast<uint32_t>(bad.size()), 0, false),
              ZT_E_GC_GENERIC);
    EXPECT_EQ(genicam.GetId(), "First(1)");
    // The open flag can be set without a usable node map. Access then gets past the flag check,
    // and the status is ZT_E_GC_ACCESS instead of ZT_E_BAD_STATE.
    genicam.SetDeviceOpen();
    ZT_TS_INT_VALUE value{};
    EXPECT_EQ(genicam.GetIntValue("Width", &value), ZT_E_GC_ACCESS)
        << "the unloaded node map answers";
}

class GenICamStates : public GenICamSimTest {};

// Every typed operation with valid arguments: refused with ZT_E_BAD_STATE before a load,
// after a load but before the open, and after the close; null names and pointers are
// refused with ZT_E_INVALID_PARAM first in every state.
TEST_F(GenICamStates, RefusalTablePerState) {
    // The lambdas below write into these through references, so they have to live as long as the
    // table.
    ZT_TS_INT_VALUE iv{};
    ZT_TS_INT_VALUE_EX ive{};
    ZT_TS_ENUM_VALUE ev{};
    ZT_TS_ENUM_VALUE_EX eve{};
    ZT_TS_ENUM_ENTRY entry{};
    ZT_TS_FLOAT_VALUE fv{};
    ZT_TS_STRING_VALUE sv{};
    bool b = false;
    // One row per typed operation, held as callables so that the same calls can be repeated in
    // each state.
    struct Op {
        const char* what;
        std::function<uint32_t()> valid;
        std::function<uint32_t()> nullName;
        std::function<uint32_t()> nullPointer;  // empty: the operation takes none
    };
    // Where a row ends in nullptr, the std::function is empty and the check for a null pointer is
    // skipped.
    const std::vector<Op> ops = {
        {"GetIntValue", [&] { return genicam.GetIntValue("Width", &iv); },
         [&] { return genicam.GetIntValue(nullptr, &iv); },
         [&] { return genicam.GetIntValue("Width", nullptr); }},
        {"GetIntValueEx", [&] { return genicam.GetIntValueEx("Width", &ive); },
         [&] { return genicam.GetIntValueEx(nullptr, &ive); },
         [&] { return genicam.GetIntValueEx("Width", nullptr); }},
        {"GetIntValueEx2", [&] { return genicam.GetIntValueEx2("Width", &ive, true); },
         [&] { return genicam.GetIntValueEx2(nullptr, &ive, true); },
         [&] { return genicam.GetIntValueEx2("Width", nullptr, true); }},
        {"SetIntValue", [&] { return genicam.SetIntValue("Width", 320); },
         [&] { return genicam.SetIntValue(nullptr, 320); }, nullptr},
        {"GetEnumValue", [&] { return genicam.GetEnumValue("PixelFormat", &ev, false); },
         [&] { return genicam.GetEnumValue(nullptr, &ev, false); },
         [&] { return genicam.GetEnumValue("PixelFormat", nullptr, false); }},
        {"GetEnumValueEx", [&] { return genicam.GetEnumValueEx("PixelFormat", &eve, false); },
         [&] { return genicam.GetEnumValueEx(nullptr, &eve, false); },
         [&] { return genicam.GetEnumValueEx("PixelFormat", nullptr, false); }},
        {"SetEnumValue", [&] { return genicam.SetEnumValue("AcquisitionMode", 0); },
         [&] { return genicam.SetEnumValue(nullptr, 0); }, nullptr},
        {"SetEnumValueByString", [&] { return genicam.SetEnumValueByString("GainAuto", "Off"); },
         [&] { return genicam.SetEnumValueByString(nullptr, "Off"); },
         [&] { return genicam.SetEnumValueByString("GainAuto", nullptr); }},
        {"GetEnumEntrySymbolic", [&] { return genicam.GetEnumEntrySymbolic("GainAuto", &entry); },
         [&] { return genicam.GetEnumEntrySymbolic(nullptr, &entry); },
         [&] { return genicam.GetEnumEntrySymbolic("GainAuto", nullptr); }},
        {"GetFloatValue", [&] { return genicam.GetFloatValue("Gain", &fv, false); },
         [&] { return genicam.GetFloatValue(nullptr, &fv, false); },
         [&] { return genicam.GetFloatValue("Gain", nullptr, false); }},
        {"SetFloatValue", [&] { return genicam.SetFloatValue("Gain", 2.0f); },
         [&] { return genicam.SetFloatValue(nullptr, 2.0f); }, nullptr},
        {"GetBoolValue", [&] { return genicam.GetBoolValue("GammaEnable", &b); },
         [&] { return genicam.GetBoolValue(nullptr, &b); },
         [&] { return genicam.GetBoolValue("GammaEnable", nullptr); }},
        {"SetBoolValue", [&] { return genicam.SetBoolValue("GammaEnable", true); },
         [&] { return genicam.SetBoolValue(nullptr, true); }, nullptr},
        {"GetStringValue", [&] { return genicam.GetStringValue("DeviceUserID", &sv); },
         [&] { return genicam.GetStringValue(nullptr, &sv); },
         [&] { return genicam.GetStringValue("DeviceUserID", nullptr); }},
        {"SetStringValue", [&] { return genicam.SetStringValue("DeviceUserID", "cam-a"); },
         [&] { return genicam.SetStringValue(nullptr, "cam-a"); },
         [&] { return genicam.SetStringValue("DeviceUserID", nullptr); }},
        {"SetCommandValue", [&] { return genicam.SetCommandValue("TimestampLatch"); },
         [&] { return genicam.SetCommandValue(nullptr); }, nullptr},
    };
    // Despite its name it also serves the states in which access works: expected is what the valid
    // call must return, ZT_OK when open or grabbing. The calls with null arguments have to fail in
    // the same way in each state, which proves that arguments are checked before the state.
    auto expectRefused = [&](const char* state, uint32_t expected) {
        for (const Op& op : ops) {
            // A new capture for each operation keeps the lines of one row from satisfying the
            // check of the next.
            LogCapture capture;
            EXPECT_EQ(op.nullName(), ZT_E_INVALID_PARAM) << state << " " << op.what;
            EXPECT_TRUE(capture.Contains("Property[null], Ret[0x80000004]"))
                << state << " " << op.what;
            if (op.nullPointer) {
                EXPECT_EQ(op.nullPointer(), ZT_E_INVALID_PARAM) << state << " " << op.what;
            }
            // Drops the lines of the null calls, so that the check below sees what the valid call
            // wrote.
            capture.Clear();
            EXPECT_EQ(op.valid(), expected) << state << " " << op.what;
            if (expected == ZT_E_BAD_STATE) {
                EXPECT_TRUE(capture.Contains("Ret[0x80000003]")) << state << " " << op.what;
            }
        }
    };
    expectRefused("before the load", ZT_E_BAD_STATE);
    Load();
    expectRefused("loaded, not open", ZT_E_BAD_STATE);
    genicam.SetDeviceOpen();
    // From here on the valid calls really change the camera, and they run again in the grabbing
    // state, so the table needs values that can be set twice.
    expectRefused("open", ZT_OK);
    bool bGrabbing = true;
    // This sets the facade's own state. No acquisition is started on the camera, and the setters
    // must still go through.
    genicam.SetGrabbingState(bGrabbing);
    expectRefused("grabbing", ZT_OK);
    // The description stays loaded; clearing the open flag is enough to refuse typed access again.
    genicam.SetDeviceClosed();
    expectRefused("closed", ZT_E_BAD_STATE);
}

class GenICamValues : public GenICamSimTest {
  protected:
    // Each test of this group starts with the description loaded and the open flag set.
    void SetUp() override { Open(); }
};

TEST_F(GenICamValues, TypedAccessReachesTheCameraWithItsLogLines) {
    LogCapture capture;
    ZT_TS_INT_VALUE iv{};
    ASSERT_EQ(genicam.GetIntValue("Width", &iv), ZT_OK);
    EXPECT_EQ(iv.nValue, 640u);
    EXPECT_TRUE(capture.Lines().empty()) << "GetIntValue writes no line when it succeeds";

    ASSERT_EQ(genicam.SetIntValue("Width", 320), ZT_OK);
    // CamInt asks the simulated camera itself, so the check does not lean on the facade it is
    // testing.
    EXPECT_EQ(CamInt("Width"), 320);
    EXPECT_TRUE(capture.Contains("Set Int Value success! Property[Width], Value[320]"));
    ZT_TS_INT_VALUE_EX ive{};
    // The same read through the Ex call does log its success, unlike GetIntValue above.
    ASSERT_EQ(genicam.GetIntValueEx("Width", &ive), ZT_OK);
    EXPECT_TRUE(capture.Contains("Get Int Value success! Property[Width] , Value[320]"));

    ASSERT_EQ(genicam.SetFloatValue("ExposureTime", 5000.0f), ZT_OK);
    EXPECT_DOUBLE_EQ(CamFloat("ExposureTime"), 5000.0);
    ZT_TS_FLOAT_VALUE fv{};
    ASSERT_EQ(genicam.GetFloatValue("ExposureTime", &fv, false), ZT_OK);
    EXPECT_FLOAT_EQ(fv.fValue, 5000.0f);
    EXPECT_TRUE(
        capture.Contains("Get Float Value success!Property[ExposureTime] Value[5000.000000]"));

    // Written by its symbolic name and read back as a number: Continuous is entry 2.
    ASSERT_EQ(genicam.SetEnumValueByString("GainAuto", "Continuous"), ZT_OK);
    ZT_TS_ENUM_VALUE ev{};
    ASSERT_EQ(genicam.GetEnumValue("GainAuto", &ev, true), ZT_OK);
    EXPECT_EQ(ev.nValue, 2u);
    EXPECT_TRUE(capture.Contains("Get Enum Value success! Property[GainAuto] Value[2]"));
    ZT_TS_ENUM_ENTRY entry{};
    // nValue is an input here. The caller fills in the number, and the call looks up the matching
    // name, so 1 gives Once.
    entry.nValue = 1;
    ASSERT_EQ(genicam.GetEnumEntrySymbolic("GainAuto", &entry), ZT_OK);
    EXPECT_STREQ(entry.strSymbolic, "Once");

    ASSERT_EQ(genicam.SetBoolValue("GammaEnable", true), ZT_OK);
    bool b = false;
    ASSERT_EQ(genicam.GetBoolValue("GammaEnable", &b), ZT_OK);
    EXPECT_TRUE(b);
    ASSERT_EQ(genicam.SetStringValue("DeviceUserID", "left"), ZT_OK);
    ZT_TS_STRING_VALUE sv{};
    ASSERT_EQ(genicam.GetStringValue("DeviceUserID", &sv), ZT_OK);
    EXPECT_STREQ(sv.strValue, "left");
    EXPECT_TRUE(capture.Contains("Set String Value success! Property[DeviceUserID], Value[left]"));
    // Success lines of any kind must carry the device id, or the logs of several cameras could not
    // be told apart.
    for (const std::string& line : capture.Lines())
        EXPECT_NE(line.find(kSimId), std::string::npos) << line;
}

TEST_F(GenICamValues, FailuresComeBackUnchangedWithOneLineEach) {
    LogCapture capture;
    // The refused value and the status both appear in the line, so the log alone tells what was
    // tried.
    EXPECT_EQ(genicam.SetIntValue("Width", 5), ZT_E_GC_OUT_OF_RANGE);
    EXPECT_TRUE(capture.Contains("Property[Width], Value[5], Ret[0x80000102]"));
    EXPECT_EQ(genicam.SetFloatValue("Gain", 99.0f), ZT_E_GC_OUT_OF_RANGE);
    EXPECT_TRUE(capture.Contains("Property[Gain],  Value[99.000000], Ret[0x80000102]"));

    // The fault sits on the four bytes of the Height register, so the read fails in the transport
    // below the node map.
    camera.failAccess(Reg("Height"), 4, ZT_E_COMM);
    ZT_TS_INT_VALUE iv{};
    EXPECT_EQ(genicam.GetIntValue("Height", &iv), ZT_E_COMM)
        << "a transport status reaches the caller";
    EXPECT_TRUE(capture.Contains("Property[Height], Ret[0x80000206]"));
    camera.clearFaults();
}

TEST_F(GenICamValues, WidthAndExposureChangesTellTheStream) {
    ObserverStream stream;
    genicam.SetDeviceStream(&stream);
    ASSERT_EQ(genicam.SetIntValue("Width", 320), ZT_OK);
    ASSERT_EQ(genicam.SetFloatValue("ExposureTime", 5000.0f), ZT_OK);
    // A refused change must not be announced; the count of two below would show it.
    EXPECT_EQ(genicam.SetFloatValue("ExposureTime", 1.0f), ZT_E_GC_OUT_OF_RANGE)
        << "below the minimum";
    // Height is written successfully but is not among the features the stream hears about.
    ASSERT_EQ(genicam.SetIntValue("Height", 240), ZT_OK);
    ASSERT_EQ(genicam.SetWidth(400), ZT_OK) << "the fixed-feature member tells nobody";
    // Of the five writes above, the Width change and the accepted exposure change count.
    ASSERT_EQ(stream.calls.size(), 2u);
    // A notice carries the value that changed and leaves the other at zero, so zero means
    // unchanged to the stream.
    EXPECT_EQ(stream.calls[0].width, 320u);
    EXPECT_EQ(stream.calls[0].exposure, 0.0f);
    EXPECT_EQ(stream.calls[1].width, 0u);
    EXPECT_EQ(stream.calls[1].exposure, 5000.0f);

    // The facade belongs to the fixture and outlives the local stream, so the pointer has to be
    // taken back before the test ends.
    genicam.SetDeviceStream(nullptr);
    // The width was 400 by now, so this is a real change, and the silence is due to the detached
    // stream.
    ASSERT_EQ(genicam.SetIntValue("Width", 320), ZT_OK);
    EXPECT_EQ(stream.calls.size(), 2u);
}

TEST_F(GenICamValues, QuickSoftwareTriggerLineIsTheNumberAfterTheWord) {
    struct Case {
        const char* name;
        int line;  // -1: nothing written
        uint32_t status;
    } cases[] = {
        {"QuickSoftwareTrigger", 0, ZT_OK},
        {"QuickSoftwareTrigger3", 3, ZT_OK},
        {"QuickSoftwareTrigger15", 15, ZT_OK},
        {"QuickSoftwareTrigger16", -1, ZT_OK},
        {"QuickSoftwareTrigger-1", -1, ZT_OK},
        {"XQuickSoftwareTrigger3", 3, ZT_OK},
        {"LineQuickSoftwareTrigger12", 12, ZT_OK},
        {"QuickSoftwareTrigger000000000000000000001", -1, ZT_E_INVALID_PARAM},
    };
    for (const Case& c : cases) {
        // Forgets the writes of the previous case, so that the count below belongs to this name.
        port.Clear();
        LogCapture capture;
        EXPECT_EQ(genicam.SetCommandValue(c.name), c.status) << c.name;
        const auto writes = port.QuickWrites();
        if (c.line < 0) {
            EXPECT_TRUE(writes.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(writes.size(), 1u) << c.name;
        EXPECT_EQ(writes[0].address, kQuickTriggerBase + 4 * c.line) << c.name;
        // The address alone selects the line; the data written are four zero bytes.
        EXPECT_EQ(writes[0].bytes, std::vector<uint8_t>(4, 0)) << c.name;
        EXPECT_TRUE(capture.Contains("QuickSoftwareTrigger[" + std::to_string(c.line) + "] once"))
            << c.name;
    }
}

TEST_F(GenICamValues, TriggerAndAcquisitionStartAreTimed) {
    // Software is made the trigger source first, so that the trigger command below matches the
    // camera's settings.
    ASSERT_EQ(genicam.SetEnumValueByString("TriggerMode", "On"), ZT_OK);
    ASSERT_EQ(genicam.SetEnumValueByString("TriggerSource", "Software"), ZT_OK);
    LogCapture capture;
    // The trigger is sent between start and stop, while the camera is acquiring.
    ASSERT_EQ(genicam.SetCommandValue("AcquisitionStart"), ZT_OK);
    ASSERT_EQ(genicam.SetCommandValue("TriggerSoftware"), ZT_OK);
    ASSERT_EQ(genicam.SetCommandValue("AcquisitionStop"), ZT_OK);
    // Three commands ran, but the stop is logged without a time, which leaves two timed lines.
    EXPECT_EQ(capture.Count("Set Command Value success! CommandTime["), 2u);
    EXPECT_TRUE(capture.Contains("], Property[TriggerSoftware]"));
    EXPECT_TRUE(capture.Contains("], Property[AcquisitionStart]"));
    EXPECT_TRUE(capture.Contains("Set Command Value success! Property[AcquisitionStop]"));
    capture.Clear();
    ASSERT_EQ(genicam.TriggerSoftwareExecute(), ZT_OK);
    EXPECT_FALSE(capture.Contains("CommandTime")) << "the fixed-feature member is not timed";
}

TEST_F(GenICamValues, AcquisitionPairLocksTheTransportParameters) {
    // One call does two things: it sets TLParamsLocked and starts the camera. The stop call has to
    // undo both.
    ASSERT_EQ(genicam.SetAcquisitionStart(), ZT_OK);
    EXPECT_TRUE(camera.isAcquiring());
    EXPECT_EQ(CamInt("TLParamsLocked"), 1);
    ASSERT_EQ(genicam.SetAcquisitionStop(), ZT_OK);
    EXPECT_FALSE(camera.isAcquiring());
    EXPECT_EQ(CamInt("TLParamsLocked"), 0);
    // A facade that never loaded a description has no node map to start from.
    CGenICam empty;
    EXPECT_EQ(empty.SetAcquisitionStart(), ZT_E_BAD_STATE);
}

TEST_F(GenICamValues, NodePropertiesFollowTheirOwnChecks) {
    uint32_t mode = 0;
    ASSERT_EQ(genicam.XML_GetNodeAccessMode("Width", &mode), ZT_OK);
    EXPECT_EQ(mode, 4u);
    // An unknown name fails in the node map and not in the argument check, hence the different
    // status.
    EXPECT_EQ(genicam.XML_GetNodeAccessMode("NoSuchNode", &mode), ZT_E_GC_GENERIC);
    EXPECT_EQ(genicam.XML_GetNodeAccessMode(nullptr, &mode), ZT_E_INVALID_PARAM);
    // Closing clears the open flag but keeps the node map, which is why the interface type below
    // can still be read.
    genicam.SetDeviceClosed();
    LogCapture capture;
    EXPECT_EQ(genicam.XML_GetNodeAccessMode("Width", &mode), ZT_E_BAD_STATE);
    // Typed access logs its ZT_E_BAD_STATE refusal; this query returns the same status without a
    // line.
    EXPECT_TRUE(capture.Lines().empty()) << "a closed device answers silently";
    uint32_t type = 0;
    EXPECT_EQ(genicam.XML_GetNodeInterfaceType("Width", &type), ZT_OK)
        << "the open flag is not tested";
    EXPECT_EQ(type, 2u);
}

}  // namespace
