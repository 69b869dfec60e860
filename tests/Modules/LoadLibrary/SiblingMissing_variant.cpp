// Sibling libraries that lack some entries (fakes/missing.map), beside this program.
#include <gtest/gtest.h>

#include <functional>

#include "FakeLib.h"
#include "Modules/LoadLibrary/CamLLoadLibrary.h"
#include "Modules/LoadLibrary/GUILoadLibrary.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/LoadLibrary/ISPLoadLibrary.h"
#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/LoadLibrary/U3VLoadLibrary.h"

using namespace nsTessaro;
using tessaro_test::FakeLib;

namespace {

// Runs the same loaders and wrappers against libraries that lack some entries. A load still
// succeeds and leaves the pointer of a missing entry null, so the gap shows only at the call: a
// wrapper then answers ZT_E_NOT_LOADED, false or a null handle according to its return type.
// Entries used without a wrapper show it as a null pointer. The fixture loads the libraries before
// each test and unloads them afterwards, except for the version library.
const FakeLib kGigE("libZTGigEVisionSDK.so");
const FakeLib kMP("libPixmill.so");

class SiblingMissing : public ::testing::Test {
  protected:
    void SetUp() override {
        // The assertion ends SetUp at the first loader that fails, and the test body is then
        // skipped.
        for (uint32_t (*load)() : {LoadGigEAllFunctions, LoadU3VAllFunctions, LoadCamLAllFunctions,
                                   LoadMPAllFunctions, LoadLXAllFunctions, LoadGUIAllFunctions,
                                   LoadISPAllFunctions, LoadSDKVersionAllFunctions})
            ASSERT_EQ(load(), ZT_OK) << "a library without some entries still loads";
    }
    void TearDown() override {
        UnloadGigEAllFunctions();
        UnloadU3VAllFunctions();
        UnloadCamLAllFunctions();
        UnloadMPAllFunctions();
        UnloadLXAllFunctions();
        UnloadGUIAllFunctions();
        UnloadISPAllFunctions();
    }
};

// The entry name only labels a failure; the function makes the call, or reads the pointer, and
// returns true when the answer is the one for an unresolved entry.
struct MissingCase {
    const char* entry;
    std::function<bool()> answersAsUnresolved;
};

}  // namespace

TEST_F(SiblingMissing, MissingEntriesAnswerAsTheConventionSays) {
    const MissingCase cases[] = {
        {"ZT_GEV_IsDeviceConnected", [] { return ZT_GEV_IsDeviceConnected(nullptr) == false; }},
        {"ZT_GEV_CreateNetObject", [] { return ZT_GEV_CreateNetObject() == nullptr; }},
        // Counts as older than any accepted version (0x03050001), never as new enough.
        {"ZT_GEV_GetSDKVersion", [] { return ZT_GEV_GetSDKVersion() < 0x03050001u; }},
        {"ZT_U3V_IsDeviceAccessible", [] { return ZT_U3V_IsDeviceAccessible(nullptr) == false; }},
        {"ZT_U3V_IsDeviceConnected", [] { return ZT_U3V_IsDeviceConnected(nullptr) == false; }},
        {"ZT_U3V_GetSDKVersion",
         [] {
             uint32_t version = 0x1234;
             // Both halves matter: the error is reported and the preset value is still in the
             // variable.
             return ZT_U3V_GetSDKVersion(&version) == ZT_E_NOT_LOADED && version == 0x1234;
         }},
        {"ZT_CamL_IsDeviceConnected", [] { return ZT_CamL_IsDeviceConnected(nullptr) == false; }},
        {"ZT_CamL_GetSerialPortList",
         [] { return ZT_CamL_GetSerialPortList(nullptr) == ZT_E_NOT_LOADED; }},
        {"ZT_MP_CreateHandle", [] { return ZT_MP_CreateHandle() == nullptr; }},
        {"ZT_MP_Rotate", [] { return ZT_MP_Rotate(nullptr, nullptr) == ZT_E_NOT_LOADED; }},
        {"LX_CreateHandle", [] { return LX_CreateHandle() == nullptr; }},
        {"LX_AddSubPort", [] { return LX_AddSubPort(nullptr, 0, 0) == ZT_E_NOT_LOADED; }},
        {"ZT_TG_ParamCfg_UpdateGUI", [] { return g_pZT_TG_ParamCfg_UpdateGUI.load() == nullptr; }},
        {"ZT_ISP_Process", [] { return g_pZT_ISP_Process.load() == nullptr; }},
        {"GetSDKVersion", [] { return g_pGetSDKVersion.load() == nullptr; }},
    };
    for (const MissingCase& c : cases)
        EXPECT_TRUE(c.answersAsUnresolved()) << c.entry;

    // The entries that are there work as usual.
    kGigE.Reset();
    EXPECT_EQ(ZT_GEV_ReadReg(nullptr, nullptr, 0, 4), ZT_OK);
    EXPECT_EQ(kGigE.LastCall(), "ZT_GEV_ReadReg");
    // Other entries of the same tables are resolved, so one gap does not stop a loader from
    // filling the rest.
    EXPECT_NE(g_pZT_TG_ParamCfg_SetCamHandle.load(), nullptr);
    EXPECT_NE(g_pZT_ISP_CreateHandle.load(), nullptr);
    EXPECT_NE(g_pGetSDKVersionString.load(), nullptr);
}

// The per-channel start entry is missing here while the plain one exists. Channel 0 means the same
// to both, so the wrapper may fall back; the plain entry has no channel argument, so another
// channel must fail.
TEST_F(SiblingMissing, PerChannelEntriesFallBackToThePlainEntryOnChannelZeroOnly) {
    ZT_GEV_STREAM_PARAM param = {};
    // A made-up address that is only recorded, chosen to be easy to recognise among the arguments.
    void* hDevice = reinterpret_cast<void*>(0x500);

    kGigE.Reset();
    EXPECT_EQ(ZT_GEV_StartAcquisitionEx(hDevice, 0, &param), ZT_OK);
    EXPECT_EQ(kGigE.LastCall(), "ZT_GEV_StartAcquisition");
    EXPECT_EQ(kGigE.LastArgs(), (std::vector<uint64_t>{0x500, reinterpret_cast<uintptr_t>(&param)}))
        << "the channel is not passed to the plain entry";

    kGigE.Reset();
    // Falling back here would start channel 0 when channel 1 was asked for, hence the error and
    // the count of 0.
    EXPECT_EQ(ZT_GEV_StartAcquisitionEx(hDevice, 1, &param), ZT_E_NOT_LOADED);
    EXPECT_EQ(kGigE.CallCount("ZT_GEV_StartAcquisition"), 0u);

    // Neither form present: the fallback's own test answers.
    EXPECT_EQ(ZT_GEV_RegisterBufferEx2(hDevice, 0, nullptr, 64, 0), ZT_E_NOT_LOADED);
    EXPECT_EQ(ZT_GEV_RegisterBufferEx2(hDevice, 2, nullptr, 64, 0), ZT_E_NOT_LOADED);
}

// A missing entry keeps its pointer null, so each further load looks for it again. That must
// neither turn into an error nor disturb the entries already bound.
TEST_F(SiblingMissing, AStillNullLoaderLooksForMissingEntriesAgainHarmlessly) {
    EXPECT_EQ(LoadMPAllFunctions(), ZT_OK);
    EXPECT_EQ(LoadMPAllFunctions(), ZT_OK);
    EXPECT_EQ(g_pZT_MP_CreateHandle.load(), nullptr);
    kMP.Reset();
    EXPECT_EQ(ZT_MP_Flip(nullptr, nullptr), ZT_OK);
    EXPECT_EQ(kMP.LastCall(), "ZT_MP_Flip");
}

TEST_F(SiblingMissing, AMissingImageHandleEntryIsLogged) {
    ASSERT_LOG_TAP();
    tessaro_test::LogCapture capture;
    EXPECT_EQ(ZT_MP_CreateHandle(), nullptr);
    // The text must match the logged message letter for letter, its spelling included.
    EXPECT_TRUE(capture.Contains("ZT_MP_CreateHandle is null , may load libary failed."));
    // Drops the lines of the first call, so that the check for an empty log concerns the render
    // library alone.
    capture.Clear();
    EXPECT_EQ(LX_CreateHandle(), nullptr);
    EXPECT_TRUE(capture.Lines().empty()) << "the render handle entry answers silently";
}
