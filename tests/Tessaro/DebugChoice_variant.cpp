// Handle creation in multi-process debug mode: a debug device stands in only for a camera
// that its transport reports as there and held by someone else.
#include <string>

#include "kit/ScriptedFakes.h"
#include "Modules/Base/HandleFactory.h"
#include "Modules/Device/CamLDevice.h"
#include "Modules/Device/DebugDevice.h"
#include "Modules/Device/GenTLDevice.h"
#include "Modules/Device/GigEDevice.h"
#include "Modules/Device/U3VDevice.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtDisplayApi.h"
#include "Tessaro/ZtGlobalApi.h"
#include "kit/HandleClass.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// None stands for a handle that matches none of the five device classes.
enum class Made { GigE, U3V, CamL, GenTL, Debug, None };

// Tells which device class the factory chose behind the opaque handle. The debug device is asked
// for first, and the first match wins.
Made ClassOf(void* h) {
    if (HandleIs<CDebugDevice>(h))
        return Made::Debug;
    if (HandleIs<CGigEDevice>(h))
        return Made::GigE;
    if (HandleIs<CU3VDevice>(h))
        return Made::U3V;
    if (HandleIs<CCamLDevice>(h))
        return Made::CamL;
    if (HandleIs<CGenTLDevice>(h))
        return Made::GenTL;
    return Made::None;
}

class DebugChoiceTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // The debug mode lives in the shared SDK context and the access answers in the scripted
        // libraries. Both outlast a single test, so they are put back here before the library is
        // finalized.
        GetSdkContext()->SetDebugToolMode(0);
        gige.Call<void>("ZTTEST_SetAccess", 0u);
        u3v.Call<void>("ZTTEST_SetAccess", 0u);
        ZT_TS_Finalize();
    }
    ScriptedLib gige{"libZTGigEVisionSDK.so"};
    ScriptedLib u3v{"libZtUsb3vTL.so"};
    ScriptedLib caml{"libZtCamLVision.so"};
};

TEST_F(DebugChoiceTest, OnlyAHeldCameraBecomesADebugDevice) {
    const struct {
        const char* pName;
        uint32_t nDebugMode;
        uint32_t nTLayerType;
        uint32_t nAccess;  // the transport's answer: 0 accessible, else its status
        // Only ZT_E_ACCESS_DENIED counts as held. A silent camera answers ZT_E_COMM and so still
        // gets its ordinary GigE device, even in debug mode 1.
        Made expected;
    } cases[] = {
        {"GigE held", 1, ZT_TLAYER_GIGE, ZT_E_ACCESS_DENIED, Made::Debug},
        {"GigE held, tool mode 2", 2, ZT_TLAYER_GIGE, ZT_E_ACCESS_DENIED, Made::Debug},
        {"GigE free", 1, ZT_TLAYER_GIGE, ZT_OK, Made::GigE},
        {"GigE silent", 1, ZT_TLAYER_GIGE, ZT_E_COMM, Made::GigE},
        {"GigE held, no debug mode", 0, ZT_TLAYER_GIGE, ZT_E_ACCESS_DENIED, Made::GigE},
        {"USB3 held", 1, ZT_TLAYER_USB3, ZT_E_ACCESS_DENIED, Made::Debug},
        {"USB3 free", 1, ZT_TLAYER_USB3, ZT_OK, Made::U3V},
        // No accessibility test exists for these: never taken as held.
        {"Camera Link", 1, ZT_TLAYER_CAML, ZT_E_ACCESS_DENIED, Made::CamL},
        {"Camera Link frame grabber", 1, ZT_TLAYER_FG_CAML, ZT_E_ACCESS_DENIED, Made::GenTL},
        {"frame grabber", 1, ZT_TLAYER_FG_CXP, ZT_E_ACCESS_DENIED, Made::GenTL},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(GetSdkContext()->SetDebugToolMode(c.nDebugMode), ZT_OK) << c.pName;
        // Both libraries get the same answer, so the record's transport type alone decides whether
        // it matters. For Camera Link and the frame grabbers the denial is set too and must change
        // nothing.
        gige.Call<void>("ZTTEST_SetAccess", c.nAccess);
        u3v.Call<void>("ZTTEST_SetAccess", c.nAccess);
        ZT_TS_DEVICE_INFO record{};
        record.nTLayerType = c.nTLayerType;
        record.SpecialInfo.stGigEInfo.nCurrentIp = 0x0A000005;
        void* h = nullptr;
        ASSERT_EQ(ZT_TS_CreateHandle(&h, &record), ZT_OK) << c.pName;
        EXPECT_EQ(ClassOf(h), c.expected) << c.pName;
        // Destroyed within the pass, so no handle made under one debug mode lives on into the next
        // case.
        EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK) << c.pName;
    }
}

TEST_F(DebugChoiceTest, TheTestAsksByTheRecordsAddressAndOnlyInDebugMode) {
    ZT_TS_DEVICE_INFO record{};
    record.nTLayerType = ZT_TLAYER_GIGE;
    // Differs from the address 0x0A000005 used by the other tests, so a value left over from them
    // cannot satisfy the check below.
    record.SpecialInfo.stGigEInfo.nCurrentIp = 0x0A000009;
    void* h = nullptr;
    // The counter may already hold calls from earlier tests, so the checks compare against this
    // start value instead of zero.
    const uint32_t nBefore = gige.Call<uint32_t>("ZTTEST_AccessCalls");
    ASSERT_EQ(ZT_TS_CreateHandle(&h, &record), ZT_OK);
    EXPECT_EQ(gige.Call<uint32_t>("ZTTEST_AccessCalls"), nBefore);
    EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);

    // The same record again, now in debug mode: exactly one question is expected, and it must
    // carry the record's address.
    ASSERT_EQ(GetSdkContext()->SetDebugToolMode(1), ZT_OK);
    ASSERT_EQ(ZT_TS_CreateHandle(&h, &record), ZT_OK);
    EXPECT_EQ(gige.Call<uint32_t>("ZTTEST_AccessCalls"), nBefore + 1);
    EXPECT_EQ(gige.Call<uint32_t>("ZTTEST_AccessLastIp"), 0x0A000009u);
    EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
}

// The debug device has no stream but a display object of its own, as a Camera Link camera has:
// overlays and frames the caller hands over reach it, with the display's own refusals.
TEST_F(DebugChoiceTest, ADebugDeviceDrawsThroughItsOwnDisplay) {
    // Debug mode together with a denied access is what makes the factory choose the debug device.
    // The assertion on the class below makes sure that the drawing calls really reach one.
    ASSERT_EQ(GetSdkContext()->SetDebugToolMode(1), ZT_OK);
    gige.Call<void>("ZTTEST_SetAccess", ZT_E_ACCESS_DENIED);
    ZT_TS_DEVICE_INFO record{};
    record.nTLayerType = ZT_TLAYER_GIGE;
    record.SpecialInfo.stGigEInfo.nCurrentIp = 0x0A000005;
    void* h = nullptr;
    ASSERT_EQ(ZT_TS_CreateHandle(&h, &record), ZT_OK);
    ASSERT_EQ(ClassOf(h), Made::Debug);
    ZT_TS_RECT_INFO rect{};
    rect.fFirstMin = 0.25f;
    rect.fFirstMax = 0.75f;
    rect.fSecondMin = 0.25f;
    rect.fSecondMax = 0.75f;
    rect.nLineWidth = 1;
    ZT_TS_RECT_INFO empty = rect;
    // Both edges on the first axis are now 0.25, so the rectangle has no extent there and is
    // refused, although its second axis still runs from 0.25 to 0.75.
    empty.fFirstMax = empty.fFirstMin;
    // Left all zero, so it names no window to draw in.
    ZT_TS_DISPLAY_FRAME_INFO frame{};
    const struct {
        const char* pName;
        uint32_t nStatus;
        uint32_t nExpected;
    } cases[] = {
        {"rectangle", ZT_TS_DrawRect(h, &rect), ZT_OK},
        {"empty rectangle", ZT_TS_DrawRect(h, &empty), ZT_E_INVALID_PARAM},
        {"frame without window", ZT_TS_DisplayOneFrame(h, &frame), ZT_E_INVALID_PARAM},
    };
    // The calls were already made, in order, while the table was being filled. The loop only
    // compares the stored results, so one failure does not hide the others.
    for (const auto& c : cases)
        EXPECT_EQ(c.nStatus, c.nExpected) << c.pName;
    EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
}

}  // namespace
