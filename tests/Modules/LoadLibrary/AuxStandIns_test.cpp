// The stand-ins of the version library and the parameter dialog, loaded by their loaders from
// the directory of this program, where the build puts them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "Modules/Base/Common.h"
#include "Modules/LoadLibrary/GUILoadLibrary.h"
#include "Modules/LoadLibrary/OtherLoadLibrary.h"

using namespace nsTessaro;

namespace {

// Reaches the dialog stand-in's inspection entries while the loader has it loaded.
class DialogProbe {
  public:
    DialogProbe() {
        std::string dir;
        GetModuleDirectory(dir);
        m_h = dlopen((dir + kGUILibraryFile).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    }
    ~DialogProbe() {
        if (m_h != nullptr)
            dlclose(m_h);
    }
    bool Ok() const { return m_h != nullptr; }
    template <typename F>
    F Get(const char* name) const {
        return reinterpret_cast<F>(dlsym(m_h, name));
    }

  private:
    void* m_h = nullptr;
};

}  // namespace

TEST(VersionStandIn, ReportsTheSdkVersion) {
    ASSERT_EQ(LoadSDKVersionAllFunctions(), ZT_OK);
    ASSERT_NE(g_pGetSDKVersion.load(), nullptr);
    EXPECT_EQ(g_pGetSDKVersion.load()(), 0x04060103u);
    ASSERT_NE(g_pGetSDKVersionString.load(), nullptr);
    EXPECT_STREQ(g_pGetSDKVersionString.load()(), "4.6.1.3");
}

TEST(ParamDialogStandIn, ShowsOneDeviceAndRecordsWhatItWasAsked) {
    ASSERT_EQ(LoadGUIAllFunctions(), ZT_OK);
    auto setHandle = g_pZT_TG_ParamCfg_SetCamHandle.load();
    auto update = g_pZT_TG_ParamCfg_UpdateGUI.load();
    auto close = g_pZT_TG_ParamCfg_CloseGUI.load();
    ASSERT_TRUE(setHandle && update && close);

    DialogProbe probe;
    ASSERT_TRUE(probe.Ok());
    auto reset = probe.Get<void (*)()>("ZTSIM_GUI_Reset");
    auto script = probe.Get<void (*)(uint32_t)>("ZTSIM_GUI_SetCamHandleResult");
    auto shown = probe.Get<void* (*)()>("ZTSIM_GUI_GetShownHandle");
    auto count = probe.Get<uint32_t (*)(const char*)>("ZTSIM_GUI_GetCallCount");
    auto last = probe.Get<void* (*)(const char*)>("ZTSIM_GUI_GetLastHandle");
    ASSERT_TRUE(reset && script && shown && count && last);
    reset();

    int deviceA = 0, deviceB = 0;
    EXPECT_EQ(setHandle(&deviceA), 0u);
    EXPECT_EQ(shown(), &deviceA);
    EXPECT_EQ(update(&deviceA), 0u);
    // 0x80000000: the dialog's answer for a device it does not show.
    EXPECT_EQ(update(&deviceB), 0x80000000u) << "a device without the dialog";
    EXPECT_EQ(count("UpdateGUI"), 2u);
    EXPECT_EQ(last("UpdateGUI"), &deviceB);
    EXPECT_EQ(close(&deviceB), 0x80000000u);
    EXPECT_EQ(shown(), &deviceA);
    EXPECT_EQ(close(&deviceA), 0u);
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(count("CloseGUI"), 2u);

    // A scripted refusal: the dialog stays closed.
    script(0x80000006u);
    EXPECT_EQ(setHandle(&deviceB), 0x80000006u);
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(count("SetCamHandle"), 2u);
    EXPECT_EQ(count("Unknown"), 0u);
    reset();
    EXPECT_EQ(count("SetCamHandle"), 0u);

    UnloadGUIAllFunctions();
    EXPECT_EQ(g_pZT_TG_ParamCfg_SetCamHandle.load(), nullptr);
}
