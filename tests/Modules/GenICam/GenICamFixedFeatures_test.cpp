// The fixed-feature family against the simulated camera's description: every member of the
// table reaches its node and companions, the checks of each row, and the reads that switch
// companions around them put those back on every path.
#include "GenICamFixture.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

using F = EFixedFeature;

// Runs Open() ahead of the test body and adds two helpers that reach enum nodes by name through
// genicam. The generic GetEnumValue and SetEnumValue calls let a test inspect or prepare a
// companion without using the fixed-feature call it is testing.
class FixedFeatures : public GenICamSimTest {
  protected:
    void SetUp() override { Open(); }
    // The value is returned, so the check has to be an EXPECT, as ASSERT needs a void function.
    // After a failed read the test goes on with the zero from the initialiser, so a comparison
    // with 0u can still pass next to the reported failure.
    uint32_t Enum(const char* node) {
        ZT_TS_ENUM_VALUE v{};
        EXPECT_EQ(genicam.GetEnumValue(node, &v, true), ZT_OK) << node;
        return v.nValue;
    }
    // A failed ASSERT leaves only this helper. The calling test carries on with the node
    // unchanged, so later failures in that test may follow from the first one.
    void SetEnum(const char* node, uint32_t n) {
        ASSERT_EQ(genicam.SetEnumValue(node, n), ZT_OK) << node;
    }
};

// Selects which member of FixedValue carries the value and which record type the getter fills.
enum class Kind { Int, Float, Enum };

struct Member {
    F feature;
    const char* pNode;  // the camera's node the member must reach
    Kind kind;
    // The Enum branch does not read this number and takes the last entry because of the kind
    // alone. A Float row needs a number that float holds exactly, such as 6.5 or 0.5: it is
    // narrowed for the setter and then compared as a double with the camera's value, so 0.1 would
    // fail.
    double value;            // for Enum: -1 picks the last entry of the node
    const char* pCompanion;  // feature the setter switches first, or null
    // The value the companion must hold once the setter and the getter have both run. It also
    // decides the state prepared beforehand, and is ignored when pCompanion is null.
    int64_t companionAfter;
};

// clang-format off
const Member kMembers[] = {
    {F::Width,                 "Width",                      Kind::Int,   320,    nullptr, 0},
    {F::Height,                "Height",                     Kind::Int,   240,    nullptr, 0},
    {F::AOIoffsetX,            "OffsetX",                    Kind::Int,   16,     nullptr, 0},
    {F::AOIoffsetY,            "OffsetY",                    Kind::Int,   8,      nullptr, 0},
    {F::AutoExposureTimeLower, "AutoExposureTimeLowerLimit", Kind::Int,   200,    nullptr, 0},
    {F::AutoExposureTimeUpper, "AutoExposureTimeUpperLimit", Kind::Int,   90000,  nullptr, 0},
    {F::Brightness,            "Brightness",                 Kind::Int,   77,     nullptr, 0},
    {F::Sharpness,             "Sharpness",                  Kind::Int,   40,     "SharpnessEnable", 1},
    {F::Hue,                   "Hue",                        Kind::Int,   90,     "HueEnable", 1},
    {F::Saturation,            "Saturation",                 Kind::Int,   150,    "SaturationEnable", 1},
    {F::BurstFrameCount,       "AcquisitionBurstFrameCount", Kind::Int,   5,      nullptr, 0},
    {F::AcquisitionLineRate,   "AcquisitionLineRate",        Kind::Int,   2000,   nullptr, 0},
    {F::HeartBeatTimeout,      "GevHeartbeatTimeout",        Kind::Int,   5000,   nullptr, 0},
    {F::GevSCPSPacketSize,     "GevSCPSPacketSize",          Kind::Int,   8000,   nullptr, 0},
    {F::GevSCPD,               "GevSCPD",                    Kind::Int,   1234,   nullptr, 0},
    {F::Gain,                  "Gain",                       Kind::Float, 6.5,    "GainAuto", 0},
    {F::ExposureTime,          "ExposureTime",               Kind::Float, 2500,   "ExposureAuto", 0},
    {F::TriggerDelay,          "TriggerDelay",               Kind::Float, 125,    nullptr, 0},
    {F::Gamma,                 "Gamma",                      Kind::Float, 0.5,    "GammaEnable", 1},
    {F::PixelFormat,           "PixelFormat",                Kind::Enum,  -1,     nullptr, 0},
    {F::AcquisitionMode,       "AcquisitionMode",            Kind::Enum,  -1,     nullptr, 0},
    {F::GainMode,              "GainAuto",                   Kind::Enum,  -1,     nullptr, 0},
    {F::ExposureAutoMode,      "ExposureAuto",               Kind::Enum,  -1,     "ExposureMode", 0},
    {F::TriggerMode,           "TriggerMode",                Kind::Enum,  -1,     nullptr, 0},
    {F::TriggerSource,         "TriggerSource",              Kind::Enum,  -1,     nullptr, 0},
    {F::GammaSelector,         "GammaSelector",              Kind::Enum,  -1,     nullptr, 0},
    {F::BalanceWhiteAuto,      "BalanceWhiteAuto",           Kind::Enum,  -1,     nullptr, 0},
};
// clang-format on

TEST_F(FixedFeatures, EveryMemberReachesItsNodeAndItsCompanion) {
    // The rows run in table order on one camera with no reset between them, so what a row writes
    // is still there for the rows below it. A failed ASSERT ends the whole test, not just the
    // current row.
    for (const Member& m : kMembers) {
        const char* node = m.pNode;
        // All rows share the same check lines, so the node name in the trace is what tells which
        // row failed.
        SCOPED_TRACE(node);
        // The companion starts in a state other than the expected one, or a setter that never
        // touched it would pass. For an expected 1 it starts at 0. For an expected 0 it starts at
        // 2, except ExposureMode, where the comparison counts as 1 and 2 - 1 gives 1.
        if (m.pCompanion != nullptr) {
            // Put the companion in the state the setter must change.
            if (m.companionAfter == 0)
                camera.setInt(m.pCompanion, 2 - (std::string(m.pCompanion) == "ExposureMode"));
            else
                camera.setInt(m.pCompanion, 0);
        }
        FixedValue value;
        switch (m.kind) {
            case Kind::Int: {
                value.nValue = static_cast<uint32_t>(m.value);
                ASSERT_EQ(genicam.SetFixedFeature(m.feature, value), ZT_OK);
                ZT_TS_INT_VALUE rec{};
                ASSERT_EQ(genicam.GetFixedFeature(m.feature, &rec), ZT_OK);
                EXPECT_EQ(rec.nValue, value.nValue);
                // Reading the camera's own node as well catches a setter and getter that agree
                // with each other but both use the wrong node.
                EXPECT_EQ(CamInt(node), static_cast<int64_t>(m.value));
                break;
            }
            case Kind::Float: {
                value.fValue = static_cast<float>(m.value);
                ASSERT_EQ(genicam.SetFixedFeature(m.feature, value), ZT_OK);
                ZT_TS_FLOAT_VALUE rec{};
                ASSERT_EQ(genicam.GetFixedFeature(m.feature, &rec), ZT_OK);
                EXPECT_FLOAT_EQ(rec.fValue, value.fValue);
                EXPECT_DOUBLE_EQ(CamFloat(node), m.value);
                break;
            }
            case Kind::Enum: {
                ZT_TS_ENUM_VALUE before{};
                ASSERT_EQ(genicam.GetFixedFeature(m.feature, &before), ZT_OK);
                // With a single entry the write could not change anything, and with none the index
                // nEntryNum - 1 below would wrap around.
                ASSERT_GE(before.nEntryNum, 2u);
                value.nValue = before.nEntryValues[before.nEntryNum - 1];
                ASSERT_EQ(genicam.SetFixedFeature(m.feature, value), ZT_OK);
                ZT_TS_ENUM_VALUE rec{};
                ASSERT_EQ(genicam.GetFixedFeature(m.feature, &rec), ZT_OK);
                EXPECT_EQ(rec.nValue, value.nValue);
                EXPECT_EQ(CamInt(node), value.nValue);
                break;
            }
        }
        // Checked after the getter has run too, so a read that left the companion switched would
        // also fail here.
        if (m.pCompanion != nullptr) {
            EXPECT_EQ(CamInt(m.pCompanion), m.companionAfter) << m.pCompanion;
        }
    }
}

TEST_F(FixedFeatures, ReadOnlyMembersAndTheUserId) {
    ZT_TS_INT_VALUE board{};
    ASSERT_EQ(genicam.GetBoardDeviceType(&board), ZT_OK);
    EXPECT_EQ(board.nValue, 1u);
    EXPECT_EQ(genicam.SetFixedFeature(F::BoardDeviceType, FixedValue{}), ZT_E_NOT_SUPPORTED);

    EXPECT_EQ(genicam.SetDeviceUserID(nullptr), ZT_E_INVALID_PARAM);
    ASSERT_EQ(genicam.SetDeviceUserID("line-3"), ZT_OK);
    ZT_TS_STRING_VALUE id{};
    ASSERT_EQ(genicam.GetDeviceUserID(&id), ZT_OK);
    EXPECT_STREQ(id.strValue, "line-3");

    camera.setInt("TriggerMode", 1);
    camera.setInt("TriggerSource", 0);
    EXPECT_EQ(genicam.TriggerSoftwareExecute(), ZT_OK);
}

TEST_F(FixedFeatures, FrameRateIsTheResultingRateWithTheRequestLimits) {
    ZT_TS_FLOAT_VALUE rate{};
    ASSERT_EQ(genicam.GetFrameRate(&rate), ZT_OK);
    EXPECT_FLOAT_EQ(rate.fMinValue, 1.0f);
    EXPECT_FLOAT_EQ(rate.fMaxValue, 1000.0f);
    // The value comes from ResultingFrameRate, while the setter below writes AcquisitionFrameRate.
    // The setter is therefore checked on the camera's nodes and not through GetFrameRate.
    EXPECT_FLOAT_EQ(rate.fValue, static_cast<float>(CamFloat("ResultingFrameRate")));

    ASSERT_EQ(genicam.SetFrameRate(50.0f), ZT_OK);
    EXPECT_EQ(CamInt("AcquisitionFrameRateEnable"), 1);
    EXPECT_DOUBLE_EQ(CamFloat("AcquisitionFrameRate"), 50.0);

    // The enable must succeed before the rate is written.
    camera.failAccess(Reg("AcquisitionFrameRateEnable"), 4, ZT_E_COMM, 0,
                      simcam::AccessKind::Write);
    // The rate is still 50 from the call above, so finding 50 and not 20 afterwards shows that the
    // failed enable stopped the second write.
    EXPECT_EQ(genicam.SetFrameRate(20.0f), ZT_E_COMM);
    camera.clearFaults();
    EXPECT_DOUBLE_EQ(CamFloat("AcquisitionFrameRate"), 50.0);
}

TEST_F(FixedFeatures, BalanceRatioReadLeavesAutoModeAndSelectorAsTheyWere) {
    // Per-channel values, written the fixed-feature way.
    ASSERT_EQ(genicam.SetBalanceRatioRed(1000), ZT_OK);
    // The three channels get different values so that a read from the wrong one shows up in the
    // number.
    ASSERT_EQ(genicam.SetBalanceRatioGreen(2000), ZT_OK);
    ASSERT_EQ(genicam.SetBalanceRatioBlue(3000), ZT_OK);
    EXPECT_EQ(Enum("BalanceWhiteAuto"), 0u) << "a setter leaves white balance off";
    EXPECT_EQ(Enum("BalanceRatioSelector"), 2u) << "and the selector on its channel";

    // Neither value is what the setters left behind (0 and 2), so the getter has to switch both
    // and then restore both. If the selector stayed on 0, the read would return red's 1000 and not
    // 2000.
    SetEnum("BalanceWhiteAuto", 2);
    SetEnum("BalanceRatioSelector", 0);
    ZT_TS_INT_VALUE green{};
    ASSERT_EQ(genicam.GetBalanceRatioGreen(&green), ZT_OK);
    EXPECT_EQ(green.nValue, 2000u);
    EXPECT_EQ(Enum("BalanceWhiteAuto"), 2u);
    EXPECT_EQ(Enum("BalanceRatioSelector"), 0u);

    // Here white balance is already off and the selector already on red, so the read must also
    // work when there is nothing to switch.
    SetEnum("BalanceWhiteAuto", 0);
    ZT_TS_INT_VALUE red{};
    ASSERT_EQ(genicam.GetBalanceRatioRed(&red), ZT_OK) << "selector already on the channel";
    EXPECT_EQ(red.nValue, 1000u);
}

TEST_F(FixedFeatures, AFailedReadSwitchesTheCompanionsBackToo) {
    ASSERT_EQ(genicam.SetBalanceRatioBlue(3000), ZT_OK);
    SetEnum("BalanceWhiteAuto", 2);
    SetEnum("BalanceRatioSelector", 0);
    // The fault sits on the ratio itself, so the read fails after the companions were switched and
    // the error path has to undo both.
    camera.failAccess(Reg("BalanceRatio"), 4, ZT_E_COMM, 1, simcam::AccessKind::Read);
    ZT_TS_INT_VALUE blue{};
    // A pattern, unlike zeros, can tell an untouched record from one that was cleared: four 0xAB
    // bytes read back as 0xABABABAB.
    std::memset(&blue, 0xAB, sizeof(blue));
    EXPECT_EQ(genicam.GetBalanceRatioBlue(&blue), ZT_E_COMM);
    EXPECT_EQ(blue.nValue, 0xABABABABu) << "the record is not written";
    EXPECT_EQ(Enum("BalanceWhiteAuto"), 2u);
    EXPECT_EQ(Enum("BalanceRatioSelector"), 0u);

    // The selector switch itself failing still puts white balance back.
    camera.failAccess(Reg("BalanceRatioSelector"), 4, ZT_E_COMM, 1, simcam::AccessKind::Write);
    // This call starts from the state the previous failure restored. White balance is switched
    // before the selector, so the error path has one completed step to undo.
    EXPECT_EQ(genicam.GetBalanceRatioBlue(&blue), ZT_E_COMM);
    EXPECT_EQ(Enum("BalanceWhiteAuto"), 2u);
    EXPECT_EQ(Enum("BalanceRatioSelector"), 0u);

    // GetExposureAutoMode has ExposureMode as its companion. Starting at 1 makes a missing restore
    // visible, since the setter's row in the table leaves it at 0.
    SetEnum("ExposureMode", 1);
    SetEnum("ExposureAuto", 2);
    camera.failAccess(Reg("ExposureAuto"), 4, ZT_E_COMM, 1, simcam::AccessKind::Read);
    ZT_TS_ENUM_VALUE autoMode{};
    EXPECT_EQ(genicam.GetExposureAutoMode(&autoMode), ZT_E_COMM);
    EXPECT_EQ(Enum("ExposureMode"), 1u);
    // No clearFaults comes in between, so this success also shows that the fault armed with a
    // count of 1 was used up by the first read.
    ASSERT_EQ(genicam.GetExposureAutoMode(&autoMode), ZT_OK);
    EXPECT_EQ(autoMode.nValue, 2u);
    EXPECT_EQ(Enum("ExposureMode"), 1u);
    camera.clearFaults();
}

TEST_F(FixedFeatures, ChecksOfTheRows) {
    bool bGrabbing = true;
    genicam.SetGrabbingState(bGrabbing);
    const int64_t packet = CamInt("GevSCPSPacketSize");
    // Taken just before the refused call, so an equal count afterwards proves the state check
    // comes ahead of any register write.
    const uint64_t writes = camera.registerWrites();
    EXPECT_EQ(genicam.SetGevSCPSPacketSize(4000), ZT_E_BAD_STATE);
    EXPECT_EQ(camera.registerWrites(), writes) << "refused without touching the device";
    EXPECT_EQ(CamInt("GevSCPSPacketSize"), packet);
    bGrabbing = false;
    genicam.SetGrabbingState(bGrabbing);

    // Closes the device but keeps the description loaded, which separates calls that need an open
    // device from calls that need only the description.
    genicam.SetDeviceClosed();
    ZT_TS_INT_VALUE rec{};
    EXPECT_EQ(genicam.GetWidth(nullptr), ZT_E_BAD_STATE) << "Width tests no null record";
    // A null record and a closed device are both wrong here, so the code returned tells which
    // check runs first: the pointer for Height and the user ID, the state for Width.
    EXPECT_EQ(genicam.GetHeight(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(genicam.GetHeight(&rec), ZT_E_BAD_STATE);
    EXPECT_EQ(genicam.SetHeight(240), ZT_E_BAD_STATE);
    EXPECT_EQ(genicam.SetDeviceUserID(nullptr), ZT_E_INVALID_PARAM);
    // The GigE getters and the packet delay setter answer from the loaded description.
    ASSERT_EQ(genicam.GetGevSCPSPacketSize(&rec), ZT_OK);
    EXPECT_EQ(rec.nValue, static_cast<uint32_t>(packet));
    uint32_t port32 = 0;
    ASSERT_EQ(genicam.GetGevSCSP(&port32), ZT_OK);
    EXPECT_EQ(port32, 20202u);
    EXPECT_EQ(genicam.GetGevSCDA(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(genicam.SetGevSCPD(10), ZT_OK);
    // Grabbing was switched off above, so this refusal comes from the closed device. The packet
    // delay setter just before it succeeds in the same state.
    EXPECT_EQ(genicam.SetGevSCPSPacketSize(4000), ZT_E_BAD_STATE);

    // With no description loaded, the same getter and delay setter are refused, so loading is the
    // condition they depend on.
    CGenICam unloaded;
    EXPECT_EQ(unloaded.GetGevSCPSPacketSize(&rec), ZT_E_BAD_STATE);
    EXPECT_EQ(unloaded.SetGevSCPD(10), ZT_E_BAD_STATE);
}

TEST_F(FixedFeatures, ImageInfoFillsTheRecordAndLogs) {
    ZT_TS_IMAGE_BASIC_INFO info;
    // The fill makes fields that the call leaves alone recognisable, which the check behind the
    // pixel list relies on.
    std::memset(&info, 0xEE, sizeof(info));
    LogCapture capture;
    ASSERT_EQ(genicam.GetImageInfo(&info), ZT_OK);
    EXPECT_TRUE(capture.Contains("Get Image Info success!"));
    EXPECT_EQ(info.nWidthValue, 640u);
    EXPECT_EQ(info.nWidthMin, 16u);
    EXPECT_EQ(info.nWidthMax, 640u);
    EXPECT_EQ(info.nWidthInc, 4u);
    EXPECT_EQ(info.nHeightValue, 480u);
    EXPECT_FLOAT_EQ(info.fFrameRateMax, 1000.0f);
    ZT_TS_ENUM_VALUE pixel{};
    ASSERT_EQ(genicam.GetPixelFormat(&pixel), ZT_OK);
    EXPECT_EQ(info.enPixelType, pixel.nValue);
    // The count must match before the list is indexed.
    ASSERT_EQ(info.nSupportedPixelFmtNum, pixel.nEntryNum);
    EXPECT_EQ(info.enPixelList[0], pixel.nEntryValues[0]);
    // A full list has no slot after its last entry, so the check is skipped then.
    if (pixel.nEntryNum < ZT_MAX_PIXEL_FORMAT_NUM) {
        EXPECT_EQ(info.enPixelList[pixel.nEntryNum], 0xEEEEEEEEu)
            << "nothing after the list is written";
    }

    // Drops the success message, so the next match can only come from the failing call.
    capture.Clear();
    EXPECT_EQ(genicam.GetImageInfo(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("Get Image Info failed, Ret[0x80000004]"));
}

// Builds its own camera because the sensor must be wider than 16 bits can hold. The maximum of
// 70000 is reported as 70000 - 65536 = 4464.
TEST(FixedFeaturesWide, ImageInfoCarriesTheWidthMaximumModulo65536) {
    simcam::Config config;
    config.sensorWidth = 70000;
    config.sensorHeight = 2;
    simcam::Camera camera(config);
    // The port refers to the camera and genicam is handed the port, so this declaration order
    // destroys genicam first and the camera last.
    SimCamPort port(camera);
    CGenICam genicam;
    const auto& zip = simcam::Camera::descriptionZip();
    ASSERT_EQ(
        genicam.LoadXml(&port, kSimId, zip.data(), static_cast<uint32_t>(zip.size()), 1, false),
        ZT_OK);
    // Loading and opening are separate states, and a setter such as SetHeight is refused while the
    // device is closed.
    genicam.SetDeviceOpen();
    ZT_TS_IMAGE_BASIC_INFO info{};
    ASSERT_EQ(genicam.SetWidth(64), ZT_OK);
    ASSERT_EQ(genicam.GetImageInfo(&info), ZT_OK);
    EXPECT_EQ(info.nWidthMax, 70000u % 65536u);
}

}  // namespace
