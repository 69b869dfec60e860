// Feature files through the facade over the shared simulated camera: refusals, whole-map and
// node-list round trips with selectors walked, and a file of another board.
#include <cstring>
#include <sstream>

#include <genapi/GenApi.h>

#include "GenICamFixture.h"
#include "kit/TempDir.h"

namespace {

using namespace tessaro_test;

std::string Read(const std::string& path) {
    return TempDir::Read(path);
}

// Counts lines that begin with the prefix: rfind with position 0 can match at the start of the
// line and nowhere else. Callers end a feature name with a TAB, so "Width\t" does not also count a
// longer name that starts with Width.
size_t CountLines(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            ++n;
    return n;
}

class GenICamFeatureFiles : public GenICamSimTest {
  protected:
    // Leaves the selector on the entry it was given, so a later access to a selected feature acts
    // on that entry. The checks are EXPECT because a gtest ASSERT cannot be used in a function
    // that returns a value; after a failed read the result is the zero from the initialiser.
    uint32_t EnumUnder(const char* selector, const char* entry, const char* feature) {
        EXPECT_EQ(genicam.SetEnumValueByString(selector, entry), ZT_OK);
        ZT_TS_ENUM_VALUE v{};
        EXPECT_EQ(genicam.GetEnumValue(feature, &v, true), ZT_OK);
        return v.nValue;
    }
    // Selects first, then writes, because the value lands under whichever entry is selected at
    // that moment. A failed ASSERT leaves this helper but does not stop the test that called it.
    void SetUnder(const char* selector, const char* entry, const char* feature, const char* value) {
        ASSERT_EQ(genicam.SetEnumValueByString(selector, entry), ZT_OK);
        ASSERT_EQ(genicam.SetEnumValueByString(feature, value), ZT_OK);
    }

    TempDir tmp;
};

TEST_F(GenICamFeatureFiles, RefusalsComeBeforeTheFileIsTouched) {
    const std::string file = tmp.Write("old.mfs", "old\n");
    LogCapture capture;
    // The camera is not open yet, so all three calls answer with the state error although their
    // arguments are usable.
    EXPECT_EQ(genicam.FeatureSave(file.c_str(), nullptr), ZT_E_BAD_STATE);
    EXPECT_TRUE(capture.Contains("FileName[" + file + "], Ret[0x80000003]"));
    EXPECT_EQ(genicam.FeatureLoad(file.c_str(), nullptr), ZT_E_BAD_STATE);
    EXPECT_EQ(genicam.FeatureLoadByString("# x\n"), ZT_E_BAD_STATE);
    Open();
    // With the device open the state check passes, and a null or an empty name is now what gets
    // refused.
    EXPECT_EQ(genicam.FeatureSave(nullptr, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(genicam.FeatureLoad("", nullptr), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("FileName[null], Ret[0x80000004]"));
    // The earlier FeatureSave had a valid path to this file; unchanged content shows that it was
    // refused before the file was opened for writing.
    EXPECT_EQ(Read(file), "old\n");
    // Closing after a successful open brings back the same refusal as before the first open.
    genicam.SetDeviceClosed();
    EXPECT_EQ(genicam.FeatureLoad(file.c_str(), nullptr), ZT_E_BAD_STATE);
}

TEST_F(GenICamFeatureFiles, WholeMapRoundTripRestoresSelectedFeaturesPerEntry) {
    Open();
    ASSERT_EQ(genicam.SetIntValue("Width", 320), ZT_OK);
    ASSERT_EQ(genicam.SetFloatValue("ExposureTime", 2500.0f), ZT_OK);
    ASSERT_EQ(genicam.SetStringValue("DeviceUserID", "line\tcam"), ZT_OK);
    // The two entries get different modes, so a save or load that ignores the selector cannot
    // restore both. FrameStart is set last and stays selected when the file is saved.
    SetUnder("TriggerSelector", "AcquisitionStart", "TriggerMode", "On");
    SetUnder("TriggerSelector", "FrameStart", "TriggerMode", "Off");
    const std::string file = tmp.File("cam.mfs");
    LogCapture capture;
    ASSERT_EQ(genicam.FeatureSave(file.c_str(), nullptr), ZT_OK);
    EXPECT_TRUE(capture.Contains("Save success! FileName[" + file + "]"));
    const std::string text = Read(file);
    EXPECT_NE(text.find("\n# BoardDeviceType = 1\n"), std::string::npos);
    EXPECT_EQ(CountLines(text, "TriggerMode\t"), 3u) << "once per TriggerSelector entry";
    // The saved line holds two TABs, one after the name and one inside the value. The load must
    // split at the first one, or the value compared below would come back cut.
    EXPECT_EQ(CountLines(text, "DeviceUserID\tline\tcam"), 1u)
        << "the TAB in the value as it stands";

    // Moves the features away from the saved values, so that a load which applies nothing fails
    // the checks below. The selector now rests on AcquisitionStart, not on FrameStart as it did
    // during the save.
    ASSERT_EQ(genicam.SetIntValue("Width", 640), ZT_OK);
    ASSERT_EQ(genicam.SetFloatValue("ExposureTime", 9000.0f), ZT_OK);
    ASSERT_EQ(genicam.SetStringValue("DeviceUserID", "other"), ZT_OK);
    SetUnder("TriggerSelector", "AcquisitionStart", "TriggerMode", "Off");

    ZT_FEATURE_ERROR_LIST errors{};
    ASSERT_EQ(genicam.FeatureLoad(file.c_str(), &errors), ZT_OK);
    EXPECT_TRUE(capture.Contains("Load success! FileName[" + file + "]"));
    // FeatureLoad can list features that could not be set, so the count is checked besides the
    // status; the first listed name is printed to show where to look.
    EXPECT_EQ(errors.nErrorNum, 0u) << errors.stNodeError[0].szNodeName;
    EXPECT_EQ(CamInt("Width"), 320);
    // 2500 has an exact float representation, so passing through the float setter and the file
    // text loses nothing and the strict comparison holds.
    EXPECT_DOUBLE_EQ(CamFloat("ExposureTime"), 2500.0);
    ZT_TS_STRING_VALUE user{};
    ASSERT_EQ(genicam.GetStringValue("DeviceUserID", &user), ZT_OK);
    EXPECT_STREQ(user.strValue, "line\tcam");
    EXPECT_EQ(EnumUnder("TriggerSelector", "AcquisitionStart", "TriggerMode"), 1u);
    // FrameStart was Off at the save and must still be Off: the On meant for AcquisitionStart may
    // not spill over to it.
    EXPECT_EQ(EnumUnder("TriggerSelector", "FrameStart", "TriggerMode"), 0u);
}

TEST_F(GenICamFeatureFiles, NodeListRoundTripWalksTheListedSelector) {
    Open();
    ASSERT_EQ(genicam.SetEnumValueByString("BalanceRatioSelector", "Red"), ZT_OK);
    ASSERT_EQ(genicam.SetIntValue("BalanceRatio", 100), ZT_OK);
    ASSERT_EQ(genicam.SetEnumValueByString("BalanceRatioSelector", "Blue"), ZT_OK);
    ASSERT_EQ(genicam.SetIntValue("BalanceRatio", 300), ZT_OK);
    // Green is neither the first nor the last entry set here, and it is the one the walk has to
    // return to after the save.
    ASSERT_EQ(genicam.SetEnumValueByString("BalanceRatioSelector", "Green"), ZT_OK);

    ZT_FEATURE_NODE_LIST list{};
    const char* names[] = {"BalanceRatioSelector", "TriggerSoftware", "BoardDeviceType", "Width"};
    // nNodeNum serves as both write index and final count; it starts at 0 from the initialiser and
    // ends at 4. snprintf cuts a name that is too long and keeps it terminated.
    for (const char* n : names)
        std::snprintf(list.strNodeName[list.nNodeNum++], ZT_FEATURE_NODE_NAME_SIZE, "%s", n);
    const std::string file = tmp.File("list.mfs");
    ASSERT_EQ(genicam.FeatureSave(file.c_str(), &list), ZT_OK);
    const std::string text = Read(file);
    // BalanceRatio is not in the list itself. Its three lines come from the listed selector, one
    // for each of its entries.
    EXPECT_EQ(CountLines(text, "BalanceRatio\t"), 3u);
    EXPECT_EQ(CountLines(text, "TriggerSoftware"), 0u) << "commands are not saved";
    EXPECT_EQ(CountLines(text, "BoardDeviceType\t"), 0u) << "read-only features are not saved";
    EXPECT_EQ(CountLines(text, "Width\t"), 1u);
    ZT_TS_ENUM_VALUE sel{};
    ASSERT_EQ(genicam.GetEnumValue("BalanceRatioSelector", &sel, true), ZT_OK);
    EXPECT_EQ(sel.nValue, 1u) << "the walk puts the selector back";

    // Red is spoiled with 7 and then Blue is selected. A load that wrote ratios without selecting
    // first would put them under the wrong entry, and the checks for 100 and 300 would catch it.
    ASSERT_EQ(genicam.SetEnumValueByString("BalanceRatioSelector", "Red"), ZT_OK);
    ASSERT_EQ(genicam.SetIntValue("BalanceRatio", 7), ZT_OK);
    ASSERT_EQ(genicam.SetEnumValueByString("BalanceRatioSelector", "Blue"), ZT_OK);
    ZT_FEATURE_ERROR_LIST errors{};
    ASSERT_EQ(genicam.FeatureLoad(file.c_str(), &errors), ZT_OK);
    EXPECT_EQ(errors.nErrorNum, 0u);
    ZT_TS_INT_VALUE ratio{};
    // BalanceRatio reads the selected entry, so the selector must be set before each read.
    ASSERT_EQ(genicam.SetEnumValueByString("BalanceRatioSelector", "Red"), ZT_OK);
    ASSERT_EQ(genicam.GetIntValue("BalanceRatio", &ratio), ZT_OK);
    EXPECT_EQ(ratio.nValue, 100u);
    ASSERT_EQ(genicam.SetEnumValueByString("BalanceRatioSelector", "Blue"), ZT_OK);
    ASSERT_EQ(genicam.GetIntValue("BalanceRatio", &ratio), ZT_OK);
    EXPECT_EQ(ratio.nValue, 300u);
}

TEST_F(GenICamFeatureFiles, FileOfAnotherBoardIsRefused) {
    Open();
    const std::string file = tmp.File("cam.mfs");
    ASSERT_EQ(genicam.FeatureSave(file.c_str(), nullptr), ZT_OK);

    simcam::Config config;
    config.id.boardDeviceType = 11;  // "1" is part of "11": only an exact match is a match
    // The camera, its port and the facade are declared in the order they depend on each other.
    // Destruction runs in reverse, so the facade goes before the port it was given.
    simcam::Camera other(config);
    SimCamPort otherPort(other);
    nsTessaro::CGenICam otherGenICam;
    const auto& zip = simcam::Camera::descriptionZip();
    ASSERT_EQ(otherGenICam.LoadXml(&otherPort, "SimCam(SIM00002)", zip.data(),
                                   static_cast<uint32_t>(zip.size()), 1, false),
              ZT_OK);
    otherGenICam.SetDeviceOpen();
    // Gives Width a known value to compare with after the refused load.
    ASSERT_EQ(otherGenICam.SetIntValue("Width", 320), ZT_OK);
    LogCapture capture;
    EXPECT_EQ(otherGenICam.FeatureLoad(file.c_str(), nullptr), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("The stream is not a matching feature file"));
    EXPECT_TRUE(capture.Contains("FileName[" + file + "], Ret[0x80000004]"));
    int64_t width = 0;
    // Reads the camera directly instead of through the facade, so the answer is what the device
    // holds and not a value kept in the node map.
    ASSERT_EQ(other.getInt("Width", &width), ZT_OK);
    EXPECT_EQ(width, 320) << "nothing applied";
}

TEST_F(GenICamFeatureFiles, LoadByStringAppliesTheText) {
    Open();
    // The GUID comment line followed by one name, TAB and value is enough for the load. There is
    // no BoardDeviceType line here, and the text is still accepted.
    const std::string text = std::string("# ") + GenApi::CFeatureBag::kMagicGuid + "\nWidth\t480\n";
    EXPECT_EQ(genicam.FeatureLoadByString(text), ZT_OK);
    EXPECT_EQ(CamInt("Width"), 480);
}

}  // namespace
