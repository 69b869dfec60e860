// Sibling libraries that export every entry, beside this program.
#include <gtest/gtest.h>

#include "FakeLib.h"
#include "Modules/LoadLibrary/CamLLoadLibrary.h"
#include "Modules/LoadLibrary/GUILoadLibrary.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/LoadLibrary/ISPLoadLibrary.h"
#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/System/SystemManager.h"
#include "kit/TempDir.h"
#include "Modules/LoadLibrary/U3VLoadLibrary.h"

using namespace nsTessaro;
using tessaro_test::FakeLib;

namespace {

// Runs the library loaders and wrapper functions against fake libraries and checks which entry is
// reached, with which arguments, and what comes back. The fixture loads eight libraries before
// each test: the loaders fill global entry pointers, the wrappers call through them, and the fakes
// record the calls. A FakeLib object names one library file, reads its record and sets its answer.
// Pointers and records outlive a single call, so a test that counts calls first resets the fake or
// starts from a fresh load.
const FakeLib kGigE("libZTGigEVisionSDK.so");
const FakeLib kU3V("libZtUsb3vTL.so");
const FakeLib kCamL("libZtCamLVision.so");
const FakeLib kMP("libPixmill.so");
const FakeLib kLX("libLustrex.so");
const FakeLib kGUI("libTessaroGUI.so");
const FakeLib kISP("libZtISPControl.so");
const FakeLib kVersion("libZtSDKVersion.so");

// Has no call for the version library, whose pointers therefore stay set; the unload test relies
// on that when it expects kVersionEntryCount pointers to remain.
void UnloadAll() {
    UnloadGigEAllFunctions();
    UnloadU3VAllFunctions();
    UnloadCamLAllFunctions();
    UnloadMPAllFunctions();
    UnloadLXAllFunctions();
    UnloadGUIAllFunctions();
    UnloadISPAllFunctions();
}

// Goes on after a failure and returns how many loaders did not answer ZT_OK, so 2 means that two
// libraries failed.
uint32_t LoadAll() {
    uint32_t failures = 0;
    for (uint32_t (*load)() :
         {LoadGigEAllFunctions, LoadU3VAllFunctions, LoadCamLAllFunctions, LoadMPAllFunctions,
          LoadLXAllFunctions, LoadGUIAllFunctions, LoadISPAllFunctions, LoadSDKVersionAllFunctions})
        if (load() != ZT_OK)
            ++failures;
    return failures;
}

// Counts the entry pointers of every table that are set.
int ResolvedEntries() {
    int n = 0;
// Pastes the row's name onto g_p, so the row ZT_MP_Flip reads g_pZT_MP_Flip. Passing the same
// macro for all four row kinds counts a row whatever its wrapper looks like.
#define COUNT_SET(name, ...) n += g_p##name.load() != nullptr ? 1 : 0;
    ZT_GEV_ENTRY_TABLE(COUNT_SET, COUNT_SET, COUNT_SET, COUNT_SET)
    ZT_U3V_ENTRY_TABLE(COUNT_SET, COUNT_SET, COUNT_SET, COUNT_SET)
    ZT_CAML_ENTRY_TABLE(COUNT_SET, COUNT_SET, COUNT_SET, COUNT_SET)
    ZT_MP_ENTRY_TABLE(COUNT_SET, COUNT_SET, COUNT_SET, COUNT_SET)
    ZT_LX_ENTRY_TABLE(COUNT_SET, COUNT_SET, COUNT_SET, COUNT_SET)
    ZT_TG_ENTRY_TABLE(COUNT_SET, COUNT_SET, COUNT_SET, COUNT_SET)
    ZT_ISP_ENTRY_TABLE(COUNT_SET, COUNT_SET, COUNT_SET, COUNT_SET)
    ZT_VERSION_ENTRY_TABLE(COUNT_SET, COUNT_SET, COUNT_SET, COUNT_SET)
#undef COUNT_SET
    return n;
}

// The dialog and image-signal tables are counted by hand, so a new row in either needs a new
// number here. The total is 104 + 59 + 27 + 35 + 12 + 3 + 5 = 245 plus the version entries.
constexpr int kAllEntries = kGigEEntryCount + kU3VEntryCount + kCamLEntryCount + kMPEntryCount +
                            kLXEntryCount + 3 /* dialog */ + 5 /* image-signal processing */ +
                            kVersionEntryCount;

class SiblingFull : public ::testing::Test {
  protected:
    // A fatal assertion here makes the test framework skip the test body, while TearDown still
    // runs and unloads what did load.
    void SetUp() override { ASSERT_EQ(LoadAll(), 0u); }
    void TearDown() override { UnloadAll(); }
};

// Stand-in entries that a test puts into a pointer to see whether a loader replaces it.
uint32_t MarkedReadReg(void*, void*, uint64_t, uint64_t) {
    // Differs from the 0 that a freshly loaded fake answers, so the result tells which function
    // the wrapper reached.
    return 0x77;
}
uint32_t MarkedReadMem(void*, void*, uint64_t, uint64_t) {
    return 0x78;
}
uint32_t MarkedEnumDevice(ZT_CAML_DEVICE_LIST*) {
    return 0x79;
}
uint32_t MarkedRotate(void*, void*) {
    return 0x7A;
}

}  // namespace

TEST_F(SiblingFull, EveryEntryOfEveryTableIsResolved) {
    EXPECT_EQ(ResolvedEntries(), kAllEntries);
}

// These counts also feed kAllEntries, so pinning them to literals stops the build when a constant
// changes unnoticed.
static_assert(kGigEEntryCount == 104, "GigE entry table");
static_assert(kU3VEntryCount == 59, "USB3 entry table");
static_assert(kCamLEntryCount == 27, "Camera Link entry table");
static_assert(kMPEntryCount == 35, "image-processing entry table");
static_assert(kLXEntryCount == 12, "second render entry table");

TEST_F(SiblingFull, EveryWrapperPassesItsArgumentsAndResultUnchanged) {
// Gives the helper the fake, the entry's name as text and the wrapper's address. Only the first
// and third row kinds are checked this way; the second and fourth expand to nothing, because they
// cover entries without recorded arguments and wrappers that do more than pass a call on, such as
// LX_AddSubPort.
#define CHECK_GEV(name, ...) tessaro_test::ExpectForwarded(kGigE, #name, &nsTessaro::name);
    ZT_GEV_ENTRY_TABLE(CHECK_GEV, ZT_SIB_NOTHING, CHECK_GEV, ZT_SIB_NOTHING)
#define CHECK_U3V(name, ...) tessaro_test::ExpectForwarded(kU3V, #name, &nsTessaro::name);
    ZT_U3V_ENTRY_TABLE(CHECK_U3V, ZT_SIB_NOTHING, CHECK_U3V, ZT_SIB_NOTHING)
#define CHECK_CAML(name, ...) tessaro_test::ExpectForwarded(kCamL, #name, &nsTessaro::name);
    ZT_CAML_ENTRY_TABLE(CHECK_CAML, ZT_SIB_NOTHING, CHECK_CAML, ZT_SIB_NOTHING)
#define CHECK_MP(name, ...) tessaro_test::ExpectForwarded(kMP, #name, &nsTessaro::name);
    ZT_MP_ENTRY_TABLE(CHECK_MP, ZT_SIB_NOTHING, CHECK_MP, ZT_SIB_NOTHING)
#define CHECK_LX(name, ...) tessaro_test::ExpectForwarded(kLX, #name, &nsTessaro::name);
    ZT_LX_ENTRY_TABLE(CHECK_LX, ZT_SIB_NOTHING, CHECK_LX, ZT_SIB_NOTHING)
}

// With the per-channel entry present, channel 0 must use it just as channel 3 does; the final
// count of 0 shows that the plain entry was not called on the way.
TEST_F(SiblingFull, PerChannelWrappersUseTheirOwnEntryOnEveryChannel) {
    ZT_GEV_STREAM_PARAM param = {};
    kGigE.Reset();
    EXPECT_EQ(ZT_GEV_StartAcquisitionEx(nullptr, 0, &param), ZT_OK);
    EXPECT_EQ(kGigE.LastCall(), "ZT_GEV_StartAcquisitionEx");
    EXPECT_EQ(ZT_GEV_StartAcquisitionEx(nullptr, 3, &param), ZT_OK);
    EXPECT_EQ(kGigE.LastCall(), "ZT_GEV_StartAcquisitionEx");
    // Index 0 is the device handle, so index 1 is the channel.
    EXPECT_EQ(kGigE.LastArgs()[1], 3u);
    EXPECT_EQ(kGigE.CallCount("ZT_GEV_StartAcquisition"), 0u);
}

TEST_F(SiblingFull, SpecialWrappers) {
    // The render library's sub-port wrapper adds a fourth argument 0 of its own.
    kLX.Reset();
    EXPECT_EQ(LX_AddSubPort(reinterpret_cast<void*>(0x40), 7, 9), ZT_OK);
    EXPECT_EQ(kLX.LastCall(), "LX_AddSubPort");
    EXPECT_EQ(kLX.LastArgs(), (std::vector<uint64_t>{0x40, 7, 9, 0}));

    // The USB3 version wrappers move the entry's result into the variable and answer 0.
    kU3V.SetResult(0x03050001);
    uint32_t version = 0;
    EXPECT_EQ(ZT_U3V_GetSDKVersion(&version), ZT_OK);
    EXPECT_EQ(version, 0x03050001u);
    // The fake has one answer for all its numeric entries, so a new value is needed to tell this
    // write from the one the previous call left in the variable.
    kU3V.SetResult(0x0102);
    EXPECT_EQ(ZT_U3V_GetDriverVersion(&version), ZT_OK);
    EXPECT_EQ(version, 0x0102u);
    EXPECT_EQ(ZT_U3V_GetSDKVersion(nullptr), ZT_E_INVALID_PARAM);

    // The GigE version entry's value comes back unchanged.
    kGigE.SetResult(0x03050001);
    EXPECT_EQ(ZT_GEV_GetSDKVersion(), 0x03050001u);
}

// For the three transports a repeated load answers ZT_OK without touching the table: a planted
// function survives, and so does a planted null. The two cases together rule out both a full
// resolve and a fill of the empty pointers.
TEST_F(SiblingFull, TransportLoadersLoadOnceAndLeavePointersAlone) {
    g_pZT_GEV_ReadReg.store(&MarkedReadReg);
    g_pZT_U3V_ReadMem.store(&MarkedReadMem);
    g_pZT_CamL_EnumDevice.store(&MarkedEnumDevice);
    g_pZT_GEV_WriteReg.store(nullptr);

    EXPECT_EQ(LoadGigEAllFunctions(), ZT_OK);
    EXPECT_EQ(LoadU3VAllFunctions(), ZT_OK);
    EXPECT_EQ(LoadCamLAllFunctions(), ZT_OK);

    EXPECT_EQ(ZT_GEV_ReadReg(nullptr, nullptr, 0, 4), 0x77u) << "a second load resolved again";
    EXPECT_EQ(ZT_U3V_ReadMem(nullptr, nullptr, 0, 4), 0x78u);
    EXPECT_EQ(ZT_CamL_EnumDevice(nullptr), 0x79u);
    EXPECT_EQ(g_pZT_GEV_WriteReg.load(), nullptr) << "a second load resolved again";
}

// These five loaders behave differently from the transport loaders: a repeated call fills the
// pointers that are null and leaves the set ones alone. One planted function and five nulls show
// both halves.
TEST_F(SiblingFull, StillNullLoadersResolveOnlyWhatIsStillNull) {
    g_pZT_MP_Rotate.store(&MarkedRotate);
    g_pZT_MP_Flip.store(nullptr);
    g_pLX_Display.store(nullptr);
    g_pZT_TG_ParamCfg_CloseGUI.store(nullptr);
    g_pZT_ISP_Process.store(nullptr);
    g_pGetSDKVersion.store(nullptr);

    EXPECT_EQ(LoadMPAllFunctions(), ZT_OK);
    EXPECT_EQ(LoadLXAllFunctions(), ZT_OK);
    EXPECT_EQ(LoadGUIAllFunctions(), ZT_OK);
    EXPECT_EQ(LoadISPAllFunctions(), ZT_OK);
    EXPECT_EQ(LoadSDKVersionAllFunctions(), ZT_OK);

    EXPECT_EQ(ZT_MP_Rotate(nullptr, nullptr), 0x7Au) << "a set pointer was replaced";
    kMP.Reset();
    EXPECT_EQ(ZT_MP_Flip(nullptr, nullptr), ZT_OK);
    EXPECT_EQ(kMP.LastCall(), "ZT_MP_Flip");
    EXPECT_NE(g_pLX_Display.load(), nullptr);
    EXPECT_NE(g_pZT_TG_ParamCfg_CloseGUI.load(), nullptr);
    EXPECT_NE(g_pZT_ISP_Process.load(), nullptr);
    // Fatal, because the call below goes through this pointer directly, without a wrapper that
    // would test it for null.
    ASSERT_NE(g_pGetSDKVersion.load(), nullptr);
    kVersion.SetResult(0x04060103);
    EXPECT_EQ(g_pGetSDKVersion.load()(), 0x04060103u);
}

TEST_F(SiblingFull, UnloadClearsEverythingAndAReloadBindsAgain) {
    UnloadAll();
    EXPECT_EQ(ResolvedEntries(), kVersionEntryCount) << "only the version library stays loaded";
    for (const FakeLib* lib : {&kGigE, &kU3V, &kCamL, &kMP, &kLX, &kGUI, &kISP})
        EXPECT_FALSE(lib->Loaded()) << lib->Path();
    EXPECT_TRUE(kVersion.Loaded());

// Covers the tables whose rows have wrappers. The dialog and image-signal entries are reached
// through their pointers, so the count above already covers them.
#define CHECK_UNRESOLVED(name, ...) tessaro_test::ExpectUnresolved(#name, &nsTessaro::name);
    ZT_GEV_ENTRY_TABLE(CHECK_UNRESOLVED, ZT_SIB_NOTHING, CHECK_UNRESOLVED, ZT_SIB_NOTHING)
    ZT_U3V_ENTRY_TABLE(CHECK_UNRESOLVED, ZT_SIB_NOTHING, CHECK_UNRESOLVED, ZT_SIB_NOTHING)
    ZT_CAML_ENTRY_TABLE(CHECK_UNRESOLVED, ZT_SIB_NOTHING, CHECK_UNRESOLVED, ZT_SIB_NOTHING)
    ZT_MP_ENTRY_TABLE(CHECK_UNRESOLVED, ZT_SIB_NOTHING, CHECK_UNRESOLVED, ZT_SIB_NOTHING)
    ZT_LX_ENTRY_TABLE(CHECK_UNRESOLVED, ZT_SIB_NOTHING, CHECK_UNRESOLVED, ZT_SIB_NOTHING)
    uint32_t version = 0x1234;
    // The preset 0x1234 shows that a failed call leaves the caller's variable as it was.
    EXPECT_EQ(ZT_U3V_GetSDKVersion(&version), ZT_E_NOT_LOADED);
    EXPECT_EQ(version, 0x1234u);
    EXPECT_EQ(LX_AddSubPort(nullptr, 0, 0), ZT_E_NOT_LOADED);

    // Unloading twice is harmless.
    UnloadAll();

    ASSERT_EQ(LoadAll(), 0u);
    EXPECT_EQ(ResolvedEntries(), kAllEntries);
    kGigE.Reset();
    // The fake answers true for a bool entry, while an unresolved one answers false, so true
    // proves that the wrapper is bound to the reloaded library.
    EXPECT_TRUE(ZT_GEV_IsDeviceConnected(nullptr));
    EXPECT_EQ(kGigE.LastCall(), "ZT_GEV_IsDeviceConnected");
}

TEST_F(SiblingFull, TheSdkLogPathIsHandedOnceRightAfterALoad) {
    // SetUp loaded with an empty path: nothing was handed on.
    EXPECT_EQ(kGigE.CallCount("ZT_GEV_SetGigELogPath"), 0u);
    EXPECT_EQ(kU3V.CallCount("ZT_U3V_SetU3VLogPath"), 0u);
    EXPECT_EQ(kCamL.CallCount("ZT_CamL_SetCamLinkLogPath"), 0u);

    // The path has to be set while nothing is loaded, since setting it hands it to loaded
    // transports at once and the load would no longer be the only source of the call.
    UnloadAll();
    tessaro_test::TempDir logDir;
    ASSERT_EQ(GetSdkContext()->SetSDKLogPath(logDir.Path().c_str()), ZT_OK);
    ASSERT_EQ(LoadAll(), 0u);
    // The second load finds the libraries in place and must not hand the path on again, which
    // keeps the counts below at 1.
    ASSERT_EQ(LoadAll(), 0u);
    EXPECT_EQ(kGigE.CallCount("ZT_GEV_SetGigELogPath"), 1u);
    EXPECT_EQ(kU3V.CallCount("ZT_U3V_SetU3VLogPath"), 1u);
    EXPECT_EQ(kCamL.CallCount("ZT_CamL_SetCamLinkLogPath"), 1u);
    for (const FakeLib* lib : {&kGigE, &kU3V, &kCamL})
        EXPECT_EQ(lib->LastText(), logDir.Path());
}

TEST_F(SiblingFull, LoadAndUnloadAreLogged) {
    ASSERT_LOG_TAP();
    // Undoes the load from SetUp before the capture starts, so that the first load below is a real
    // one and logs.
    UnloadAll();
    tessaro_test::LogCapture capture;
    ASSERT_EQ(LoadAll(), 0u);
    ASSERT_EQ(LoadAll(), 0u);
    EXPECT_EQ(capture.Count("Load ZTGigEVisionSDK success"), 1u);
    EXPECT_EQ(capture.Count("Load ZtUsb3vTLDLL success"), 1u);
    EXPECT_EQ(capture.Count("Load ZtCamLVision success"), 1u);
    capture.Clear();
    UnloadAll();
    UnloadAll();
    EXPECT_EQ(capture.Count("UnLoad ZTGigEVisionSDK success"), 1u);
    EXPECT_EQ(capture.Count("UnLoad ZtUsb3vTLDLL success"), 1u);
    EXPECT_EQ(capture.Count("Unload ZtCamLVision success"), 1u);
}

TEST_F(SiblingFull, ANewSdkLogPathReachesTheLoadedTransportsOnly) {
    // SetUp loaded every library; the USB3 one goes away again.
    UnloadU3VAllFunctions();
    // Clears the calls recorded since SetUp, so a count of 1 can only come from the new path.
    for (const FakeLib* lib : {&kGigE, &kCamL})
        lib->Reset();
    tessaro_test::TempDir logDir;
    ASSERT_EQ(GetSdkContext()->SetSDKLogPath(logDir.Path().c_str()), ZT_OK);
    EXPECT_EQ(kGigE.CallCount("ZT_GEV_SetGigELogPath"), 1u);
    EXPECT_EQ(kCamL.CallCount("ZT_CamL_SetCamLinkLogPath"), 1u);
    for (const FakeLib* lib : {&kGigE, &kCamL})
        EXPECT_EQ(lib->LastText(), logDir.Path());
    // Setting a path must not load a library that is absent.
    EXPECT_FALSE(kU3V.Loaded());

    // The library loaded later gets the path at its load.
    ASSERT_EQ(LoadU3VAllFunctions(), ZT_OK);
    EXPECT_EQ(kU3V.CallCount("ZT_U3V_SetU3VLogPath"), 1u);
    EXPECT_EQ(kU3V.LastText(), logDir.Path());
}
