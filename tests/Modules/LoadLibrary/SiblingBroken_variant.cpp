// Beside this program: sibling files that cannot be loaded (they need a symbol nothing
// provides) for the GigE, USB3, Camera Link, image-processing and dialog libraries, and no file
// at all for the second render, image-signal-processing and version libraries.
#include <gtest/gtest.h>
#include <unistd.h>

#include "FakeLib.h"
#include "Modules/LoadLibrary/CamLLoadLibrary.h"
#include "Modules/LoadLibrary/GUILoadLibrary.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/LoadLibrary/ISPLoadLibrary.h"
#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/LoadLibrary/U3VLoadLibrary.h"

using namespace nsTessaro;
using tessaro_test::ModuleDir;

namespace {

// One sibling loader: a label for failure messages, the load function, and the file it looks for
// beside this program.
struct LoaderCase {
    const char* name;
    uint32_t (*load)();
    const char* file;
};

const LoaderCase kLoaders[] = {
    {"GigE", LoadGigEAllFunctions, "libZTGigEVisionSDK.so"},
    {"USB3", LoadU3VAllFunctions, "libZtUsb3vTL.so"},
    {"Camera Link", LoadCamLAllFunctions, "libZtCamLVision.so"},
    {"image processing", LoadMPAllFunctions, "libPixmill.so"},
    {"parameter dialog", LoadGUIAllFunctions, "libTessaroGUI.so"},
    {"second render", LoadLXAllFunctions, "libLustrex.so"},
    {"image-signal processing", LoadISPAllFunctions, "libZtISPControl.so"},
    {"version", LoadSDKVersionAllFunctions, "libZtSDKVersion.so"},
};

// Counts the entry pointers that are set across the eight libraries. The same macro is passed for
// all four groups of each table, so optional entries count as well as required ones.
int ResolvedEntries() {
    int n = 0;
// Pastes the entry name onto g_p, so the row for ZT_MP_Flip reads g_pZT_MP_Flip and adds 1 if it
// is not null.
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

}  // namespace

// A failed load must leave no state behind: it is not remembered as done, maps nothing and sets no
// entry pointer.
TEST(SiblingBroken, EveryLoaderFailsEachTimeAndBindsNothing) {
    for (const LoaderCase& c : kLoaders) {
        EXPECT_EQ(c.load(), ZT_E_NOT_LOADED) << c.name;
        EXPECT_EQ(c.load(), ZT_E_NOT_LOADED)
            << c.name << ": the second call tries again and fails again";
        EXPECT_FALSE(tessaro_test::FakeLib(c.file).Loaded()) << c.name;
    }
    EXPECT_EQ(ResolvedEntries(), 0);
    // One wrapper for each kind of result, called with nothing resolved: false for a bool, 0 for
    // the GigE version, ZT_E_NOT_LOADED for a status and null for a handle.
    EXPECT_FALSE(ZT_GEV_IsDeviceConnected(nullptr));
    EXPECT_EQ(ZT_GEV_GetSDKVersion(), 0u);
    EXPECT_EQ(ZT_U3V_EnumDevice(nullptr), ZT_E_NOT_LOADED);
    EXPECT_EQ(ZT_MP_CreateHandle(), nullptr);
    // Unloading what never loaded does nothing.
    UnloadGigEAllFunctions();
    // These calls have no result to compare; the test passes if they return normally with no
    // library loaded.
    UnloadU3VAllFunctions();
    UnloadCamLAllFunctions();
    UnloadMPAllFunctions();
    UnloadLXAllFunctions();
    UnloadGUIAllFunctions();
    UnloadISPAllFunctions();
}

// Does not depend on the test before it: a failed load is tried again on every call, so each
// loader logs its line here in either order.
TEST(SiblingBroken, FailuresAreLoggedWithTheFullPath) {
    ASSERT_LOG_TAP();
    tessaro_test::LogCapture capture;
    for (const LoaderCase& c : kLoaders)
        c.load();
    // Ends with a slash, so the file names below are appended directly.
    const std::string dir = ModuleDir();
    EXPECT_TRUE(capture.Contains("Load ZTGigEVisionSDK failed, module path[" + dir +
                                 "libZTGigEVisionSDK.so]"));
    EXPECT_TRUE(capture.Contains("Load ZtUsb3vTL failed, module path[" + dir + "libZtUsb3vTL.so]"));
    EXPECT_TRUE(capture.Contains("LoadLibrary failed! Path[" + dir + "libZtCamLVision.so]"));
    EXPECT_TRUE(capture.Contains("hMPModule is NULL, strMPDllName[" + dir +
                                 "libPixmill.so], Ret[0x8000000c]"));
    EXPECT_TRUE(capture.Contains("hGUIModule is NULL, strGUIDllName[" + dir + "libTessaroGUI.so]"));
    // The line for the second render library carries only the status, so there is no path to
    // compare.
    EXPECT_TRUE(capture.Contains("hLXModule is NULL, Ret[0x8000000c]"));
    EXPECT_TRUE(
        capture.Contains("hISPModule is NULL, strISPDllName[" + dir + "libZtISPControl.so]"));
    EXPECT_TRUE(capture.Contains("g_hVersionModule is NULL, strVersionDllName[" + dir +
                                 "libZtSDKVersion.so], Ret[0x8000000c]"));
}

TEST(SiblingBroken, TheLibraryDirectoryIsThisProgramsDirectory) {
    const std::string dir = ModuleDir();
    // ASSERT, because front() and back() must not be called on an empty string.
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    EXPECT_EQ(dir.back(), '/');
    char self[4096] = {};
    // readlink returns -1 on failure and writes no terminating zero. Reading one byte less into a
    // zeroed buffer keeps the text terminated.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    // Finding dir at position 0 means that the program's own path starts with it.
    EXPECT_EQ(std::string(self).rfind(dir, 0), 0u);
}
