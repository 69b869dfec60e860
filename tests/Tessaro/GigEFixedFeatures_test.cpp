// Every fixed-feature export through libTessaro.so, on two GigE Vision cameras on 127.0.0.1:
// the simulated camera (the project's description) and aravis's fake camera (aravis's own
// description, which lacks or renames several features: those answer the node map's status,
// never success and never a crash).
#include "GrabEndToEnd.h"
#include "siblings/gige/FakeCamera.h"

#include <functional>

using namespace e2e_test;

namespace {

::testing::Environment* const g_pDirs = ::testing::AddGlobalTestEnvironment(new ProcessDirs);

// Calls a table of feature getters and setters on a camera handle and compares each status with
// the one expected for that camera's description. The fixture starts the camera named by the test
// parameter, finds it by serial number and creates a handle, leaving the open to the tests. Both
// parameterized tests walk the same table, once on an open device and once before any open.
// Getters leave their results in file-level variables that later setters send back, so the table's
// order is part of its meaning. A last test checks argument handling with no camera at all.
enum class Camera { Sim, Aravis };
constexpr const char* kAravisSerial = "E2EARV01";

// The camera for one test, found by enumeration, its handle opened.
class FixedFeatures : public ::testing::TestWithParam<Camera> {
  protected:
    // Ends with a handle that is created but not yet opened. The closed-camera test relies on
    // that, since it needs the state before a first open; a test that wants the device calls
    // ZT_TS_OpenDevice itself.
    void SetUp() override {
        const char* pSerial = kSerial;
        if (GetParam() == Camera::Sim) {
            // The camera has to be running before the enumeration below, or there would be nothing
            // to find under its serial number.
            ASSERT_EQ(ZTSIM_StartGigECamera(kSerial, nullptr, &m_hSim), ZT_OK);
        } else {
            m_arv = std::make_unique<gige_test::FakeCamera>(kAravisSerial);
            ASSERT_TRUE(m_arv->Running());
            pSerial = kAravisSerial;
        }
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
        ZT_TS_DEVICE_INFO info{};
        // Fatal, since without a match info stays unfit for creating a handle.
        ASSERT_TRUE(FindGigECamera(pSerial, &info));
        ASSERT_EQ(ZT_TS_CreateHandle(&h, &info), ZT_OK);
    }
    // Takes things down in reverse: the library lets go of the handle first, while the camera is
    // still running, and only then is the camera stopped. After a failed SetUp the handle or
    // either camera may be absent.
    void TearDown() override {
        CloseAndFinalize(h, HasFailure());
        if (m_hSim != nullptr) {
            // EXPECT rather than ASSERT, so that a failed stop doesn't skip the line that releases
            // the other camera.
            EXPECT_EQ(ZTSIM_StopGigECamera(m_hSim), ZT_OK);
        }
        m_arv.reset();
    }
    bool Sim() const { return GetParam() == Camera::Sim; }

    // Set only for the simulated camera, as m_arv is only for the other one; a test never has
    // both.
    void* m_hSim = nullptr;
    std::unique_ptr<gige_test::FakeCamera> m_arv;
    void* h = nullptr;
};

// One getter or setter of the family: its call, and on which camera's description it works.
struct Member {
    // The two flags are expectations, not switches: a member marked false is still called, and the
    // test then demands an error from it. A new feature in either description therefore means
    // changing its flag here.
    const char* pName;
    std::function<uint32_t(void*)> call;
    bool bOnSim;
    bool bOnAravis;
};

// Hold the latest value of each kind, shared by the whole table and by the tests below. They start
// out zeroed, and a setter reads whatever the last successful or failed getter left in them.
ZT_TS_INT_VALUE g_int;
ZT_TS_FLOAT_VALUE g_float;
ZT_TS_ENUM_VALUE g_enum;
ZT_TS_STRING_VALUE g_text;

// A setter that follows its getter writes back the value just read, so the table leaves the
// camera as it was.
const std::vector<Member>& Members() {
    // Built on the first call and reused, which works because the lambdas capture nothing and take
    // the handle as an argument. A setter that sends a shared value must directly follow its
    // getter: were GetHeight moved between GetWidth and SetWidth, the height would be written as
    // the width. Where the getter is expected to fail, as GetGainMode on the simulated camera, the
    // setter sends a leftover from an earlier entry, which does no harm to the check because that
    // setter must fail too. Other setters send constants.
    static const std::vector<Member> kMembers = {
        {"GetWidth", [](void* h) { return ZT_TS_GetWidth(h, &g_int); }, true, true},
        {"SetWidth", [](void* h) { return ZT_TS_SetWidth(h, g_int.nValue); }, true, true},
        {"GetHeight", [](void* h) { return ZT_TS_GetHeight(h, &g_int); }, true, true},
        {"SetHeight", [](void* h) { return ZT_TS_SetHeight(h, g_int.nValue); }, true, true},
        {"GetAOIoffsetX", [](void* h) { return ZT_TS_GetAOIoffsetX(h, &g_int); }, true, true},
        {"SetAOIoffsetX", [](void* h) { return ZT_TS_SetAOIoffsetX(h, g_int.nValue); }, true, true},
        {"GetAOIoffsetY", [](void* h) { return ZT_TS_GetAOIoffsetY(h, &g_int); }, true, true},
        {"SetAOIoffsetY", [](void* h) { return ZT_TS_SetAOIoffsetY(h, g_int.nValue); }, true, true},
        {"GetAutoExposureTimeLower",
         [](void* h) { return ZT_TS_GetAutoExposureTimeLower(h, &g_int); }, false, false},
        {"SetAutoExposureTimeLower", [](void* h) { return ZT_TS_SetAutoExposureTimeLower(h, 10); },
         false, false},
        {"GetAutoExposureTimeUpper",
         [](void* h) { return ZT_TS_GetAutoExposureTimeUpper(h, &g_int); }, false, false},
        {"SetAutoExposureTimeUpper", [](void* h) { return ZT_TS_SetAutoExposureTimeUpper(h, 10); },
         false, false},
        {"GetBrightness", [](void* h) { return ZT_TS_GetBrightness(h, &g_int); }, false, false},
        {"SetBrightness", [](void* h) { return ZT_TS_SetBrightness(h, 1); }, false, false},
        // Neither camera has ResultingFrameRate: the limits are read, the current value not.
        {"GetFrameRate", [](void* h) { return ZT_TS_GetFrameRate(h, &g_float); }, false, false},
        // Neither has AcquisitionFrameRateEnable, whose failure stops the write.
        {"SetFrameRate", [](void* h) { return ZT_TS_SetFrameRate(h, 50.0f); }, false, false},
        {"GetGain", [](void* h) { return ZT_TS_GetGain(h, &g_float); }, true, false},
        {"SetGain", [](void* h) { return ZT_TS_SetGain(h, 1.0f); }, true, false},
        {"GetExposureTime", [](void* h) { return ZT_TS_GetExposureTime(h, &g_float); }, true,
         false},
        {"SetExposureTime", [](void* h) { return ZT_TS_SetExposureTime(h, 1000.0f); }, true, false},
        {"GetPixelFormat", [](void* h) { return ZT_TS_GetPixelFormat(h, &g_enum); }, true, true},
        {"SetPixelFormat", [](void* h) { return ZT_TS_SetPixelFormat(h, g_enum.nValue); }, true,
         true},
        {"GetAcquisitionMode", [](void* h) { return ZT_TS_GetAcquisitionMode(h, &g_enum); }, true,
         true},
        {"SetAcquisitionMode", [](void* h) { return ZT_TS_SetAcquisitionMode(h, g_enum.nValue); },
         true, true},
        {"GetGainMode", [](void* h) { return ZT_TS_GetGainMode(h, &g_enum); }, false, true},
        {"SetGainMode", [](void* h) { return ZT_TS_SetGainMode(h, g_enum.nValue); }, false, true},
        {"GetExposureAutoMode", [](void* h) { return ZT_TS_GetExposureAutoMode(h, &g_enum); },
         false, false},
        {"SetExposureAutoMode", [](void* h) { return ZT_TS_SetExposureAutoMode(h, 0); }, false,
         false},
        {"GetTriggerMode", [](void* h) { return ZT_TS_GetTriggerMode(h, &g_enum); }, true, true},
        {"SetTriggerMode", [](void* h) { return ZT_TS_SetTriggerMode(h, g_enum.nValue); }, true,
         true},
        {"GetTriggerDelay", [](void* h) { return ZT_TS_GetTriggerDelay(h, &g_float); }, false,
         false},
        {"SetTriggerDelay", [](void* h) { return ZT_TS_SetTriggerDelay(h, 0.0f); }, false, false},
        {"GetTriggerSource", [](void* h) { return ZT_TS_GetTriggerSource(h, &g_enum); }, true,
         true},
        {"GetGammaSelector", [](void* h) { return ZT_TS_GetGammaSelector(h, &g_enum); }, false,
         false},
        {"SetGammaSelector", [](void* h) { return ZT_TS_SetGammaSelector(h, 0); }, false, false},
        {"GetGamma", [](void* h) { return ZT_TS_GetGamma(h, &g_float); }, false, false},
        {"SetGamma", [](void* h) { return ZT_TS_SetGamma(h, 1.0f); }, false, false},
        {"GetSharpness", [](void* h) { return ZT_TS_GetSharpness(h, &g_int); }, false, false},
        {"SetSharpness", [](void* h) { return ZT_TS_SetSharpness(h, 1); }, false, false},
        {"GetHue", [](void* h) { return ZT_TS_GetHue(h, &g_int); }, false, false},
        {"SetHue", [](void* h) { return ZT_TS_SetHue(h, 1); }, false, false},
        {"GetSaturation", [](void* h) { return ZT_TS_GetSaturation(h, &g_int); }, false, false},
        {"SetSaturation", [](void* h) { return ZT_TS_SetSaturation(h, 1); }, false, false},
        {"GetBalanceWhiteAuto", [](void* h) { return ZT_TS_GetBalanceWhiteAuto(h, &g_enum); },
         false, false},
        {"SetBalanceWhiteAuto", [](void* h) { return ZT_TS_SetBalanceWhiteAuto(h, 0); }, false,
         false},
        {"GetBalanceRatioRed", [](void* h) { return ZT_TS_GetBalanceRatioRed(h, &g_int); }, false,
         false},
        {"SetBalanceRatioRed", [](void* h) { return ZT_TS_SetBalanceRatioRed(h, 1); }, false,
         false},
        {"GetBalanceRatioGreen", [](void* h) { return ZT_TS_GetBalanceRatioGreen(h, &g_int); },
         false, false},
        {"SetBalanceRatioGreen", [](void* h) { return ZT_TS_SetBalanceRatioGreen(h, 1); }, false,
         false},
        {"GetBalanceRatioBlue", [](void* h) { return ZT_TS_GetBalanceRatioBlue(h, &g_int); }, false,
         false},
        {"SetBalanceRatioBlue", [](void* h) { return ZT_TS_SetBalanceRatioBlue(h, 1); }, false,
         false},
        {"GetDeviceUserID", [](void* h) { return ZT_TS_GetDeviceUserID(h, &g_text); }, true, false},
        {"SetDeviceUserID", [](void* h) { return ZT_TS_SetDeviceUserID(h, "fixed"); }, true, false},
        {"GetBurstFrameCount", [](void* h) { return ZT_TS_GetBurstFrameCount(h, &g_int); }, false,
         false},
        {"SetBurstFrameCount", [](void* h) { return ZT_TS_SetBurstFrameCount(h, 1); }, false,
         false},
        {"GetAcquisitionLineRate", [](void* h) { return ZT_TS_GetAcquisitionLineRate(h, &g_int); },
         false, false},
        {"SetAcquisitionLineRate", [](void* h) { return ZT_TS_SetAcquisitionLineRate(h, 1); },
         false, false},
        {"GetHeartBeatTimeout", [](void* h) { return ZT_TS_GetHeartBeatTimeout(h, &g_int); }, true,
         false},
        {"SetHeartBeatTimeout", [](void* h) { return ZT_TS_SetHeartBeatTimeout(h, g_int.nValue); },
         true, false},
        {"GetGevSCPSPacketSize", [](void* h) { return ZT_GIGE_GetGevSCPSPacketSize(h, &g_int); },
         true, false},
        {"GetGevSCPD", [](void* h) { return ZT_GIGE_GetGevSCPD(h, &g_int); }, true, false},
        {"SetGevSCPD", [](void* h) { return ZT_GIGE_SetGevSCPD(h, g_int.nValue); }, true, false},
        {"GetGevSCDA", [](void* h) { return ZT_GIGE_GetGevSCDA(h, &g_int); }, true, false},
        {"GetGevSCSP", [](void* h) { return ZT_GIGE_GetGevSCSP(h, &g_int); }, false, false},
        {"GetImageInfo",
         [](void* h) {
             // A local is enough, as no later entry uses the result.
             ZT_TS_IMAGE_BASIC_INFO info{};
             return ZT_TS_GetImageInfo(h, &info);
         },
         false, false},  // through GetFrameRate, which needs ResultingFrameRate
        {"TriggerSoftwareExecute", [](void* h) { return ZT_TS_TriggerSoftwareExecute(h); }, true,
         true},
    };
    // The table has static storage, so the reference stays valid after the return.
    return kMembers;
}

// Failures are reported with the member's name and don't end the loop, so one run shows every
// entry that disagrees with its flag.
TEST_P(FixedFeatures, EveryMemberOnAnOpenCamera) {
    ASSERT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
    for (const Member& m : Members()) {
        // Picks the column for the camera under test. GetGain, for example, is true for the
        // simulated camera and false for Aravis, so the same call must succeed on one and fail on
        // the other.
        const bool bPresent = Sim() ? m.bOnSim : m.bOnAravis;
        const uint32_t nStatus = m.call(h);
        if (bPresent) {
            EXPECT_EQ(nStatus, ZT_OK) << m.pName;
        } else {
            EXPECT_NE(nStatus, ZT_OK) << m.pName;
            // A missing feature may answer with various errors, but not this one: it would mean
            // the handle was turned down, and the entry would pass without the feature having been
            // looked up.
            EXPECT_NE(nStatus, ZT_E_HANDLE) << m.pName;
        }
    }
}

TEST_P(FixedFeatures, AClosedCameraRefusesWhatNeedsTheDevice) {
    // Before the first open no description is loaded: every member answers a status.
    for (const Member& m : Members()) {
        // The flags play no part here. Present or not, each member must give exactly this status,
        // so the refusal can't depend on the camera's description.
        EXPECT_EQ(m.call(h), ZT_E_BAD_STATE) << m.pName;
    }
    // An open followed by a close is a different state from never having been opened, so a setter,
    // a getter and a command are tried again and must be refused in the same way.
    ASSERT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
    ASSERT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
    // The value sent is irrelevant, since the call has to be refused whatever g_int holds.
    EXPECT_EQ(ZT_TS_SetWidth(h, g_int.nValue), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_TS_GetHeight(h, &g_int), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_TS_TriggerSoftwareExecute(h), ZT_E_BAD_STATE);
}

INSTANTIATE_TEST_SUITE_P(Cameras, FixedFeatures, ::testing::Values(Camera::Sim, Camera::Aravis),
                         [](const ::testing::TestParamInfo<Camera>& i) {
                             // Gives the two runs readable names instead of GoogleTest's default
                             // index.
                             return i.param == Camera::Sim ? std::string("Sim")
                                                           : std::string("Aravis");
                         });

// What the exports check themselves, before any lookup.
TEST(FixedFeatureFrame, ArgumentsAndUnofferedMembers) {
    // The address of a local serves as a handle that isn't null but was never created by the
    // library. It tells the two checks apart: a null handle is refused outright, while this one
    // gets past a null test.
    int nNotAHandle = 0;
    void* hBogus = &nNotAHandle;
    EXPECT_EQ(ZT_TS_GetWidth(nullptr, &g_int), ZT_E_HANDLE);
    // Both arguments are bad here, and the expected status names the pointer. That fixes the order
    // of the checks: a null output or string is reported before the handle is found to be unknown.
    EXPECT_EQ(ZT_TS_GetWidth(hBogus, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_GetGain(hBogus, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_GetImageInfo(hBogus, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_SetDeviceUserID(hBogus, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_GIGE_GetGevSCDA(hBogus, nullptr), ZT_E_INVALID_PARAM);
    // A setter that takes a plain number has no pointer to refuse, so the unknown handle decides
    // the status.
    EXPECT_EQ(ZT_TS_SetWidth(hBogus, 1), ZT_E_HANDLE);
    EXPECT_EQ(ZT_GIGE_SetGevSCSP(hBogus, 1), ZT_E_HANDLE);
    EXPECT_EQ(ZT_GIGE_SetGevSCDA(nullptr, 1), ZT_E_HANDLE);
    // Answered as unsupported even with a null handle, so this status comes ahead of the handle
    // check that the other members make.
    EXPECT_EQ(ZT_TS_SetFrameSpecInfoAbility(nullptr, 1), ZT_E_NOT_SUPPORTED);
    uint32_t nAbility = 0;
    EXPECT_EQ(ZT_TS_GetFrameSpecInfoAbility(nullptr, &nAbility), ZT_E_NOT_SUPPORTED);
}

}  // namespace
