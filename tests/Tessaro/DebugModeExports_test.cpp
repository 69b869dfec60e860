// The debug-tool role switched through its two exports: every mode the calls accept or refuse,
// in a row, with the mode the library keeps after each, in a private IPC directory.
#include <gtest/gtest.h>

#include <functional>

#include "Modules/ShareMemory/DebugRegistry.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtDebugModeApi.h"
#include "Tessaro/ZtErrorCode.h"
#include "Tessaro/ZtGlobalApi.h"
#include "kit/IpcTestKit.h"

using namespace nsTessaro;

namespace {

class DebugModeExports : public tessaro_test::IpcDirTest {
  protected:
    void TearDown() override {
        ZT_TS_SetDebugToolMode(ZT_DEBUG_TOOL_OFF);
        ZT_TS_Finalize();
        IpcDirTest::TearDown();
    }
};

}  // namespace

TEST_F(DebugModeExports, ModesAcceptedRefusedAndKept) {
    struct Step {
        const char* pWhat;
        std::function<uint32_t()> call;
        uint32_t nStatus;
        uint32_t nModeAfter;
    };
    const Step steps[] = {
        {"tool mode 3", [] { return ZT_TS_SetDebugToolMode(3); }, ZT_E_INVALID_PARAM, 0},
        {"tool mode 2", [] { return ZT_TS_SetDebugToolMode(2); }, ZT_OK, 2},
        {"tool mode 3 again", [] { return ZT_TS_SetDebugToolMode(3); }, ZT_E_INVALID_PARAM, 2},
        {"tool mode max", [] { return ZT_TS_SetDebugToolMode(0xFFFFFFFFu); }, ZT_E_INVALID_PARAM,
         2},
        {"multi-process off", [] { return ZT_TS_SetMultiProcessDegbugMode(false); }, ZT_OK, 0},
        {"multi-process on", [] { return ZT_TS_SetMultiProcessDegbugMode(true); }, ZT_OK, 1},
        {"tool mode 0", [] { return ZT_TS_SetDebugToolMode(0); }, ZT_OK, 0},
        {"tool mode 1", [] { return ZT_TS_SetDebugToolMode(1); }, ZT_OK, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pWhat);
        EXPECT_EQ(step.call(), step.nStatus);
        EXPECT_EQ(GetSdkContext()->GetDebugMode(), step.nModeAfter);
    }
    // The role is this process's record in the table of this user's IPC directory.
    CDebugRegistry owner;
    EXPECT_TRUE(owner.ExistDebugTool());
}
