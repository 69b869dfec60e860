// The exported functions of the built library with the real stand-ins beside it: every camera
// that discovery finds gets a handle of its transport's class.
#include <gtest/gtest.h>

#include <Tessaro/Tessaro.h>

#include <cstring>
#include <map>
#include <set>

namespace {

// Every transport but native GigE Vision, whose discovery broadcasts on every interface.
constexpr uint32_t kStandInMask = ZT_TLAYER_USB3 | ZT_TLAYER_VIR_GIGE | ZT_TLAYER_VIR_USB3 |
                                  ZT_TLAYER_FG_GIGE | ZT_TLAYER_FG_CAML | ZT_TLAYER_FG_CXP |
                                  ZT_TLAYER_FG_XOF | ZT_TLAYER_VIR_FG;

class StandInExports : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(ZT_TS_Initialize(), ZT_OK); }
    void TearDown() override { EXPECT_EQ(ZT_TS_Finalize(), ZT_OK); }
};

}  // namespace

TEST_F(StandInExports, EveryCameraTheStandInsServeGetsAHandle) {
    ZT_TS_DEVICE_INFO_LIST list;
    std::memset(&list, 0, sizeof(list));
    ASSERT_EQ(ZT_TS_EnumDevicesEx2(kStandInMask, &list, nullptr, 0xFFFFFFFFu), ZT_OK);
    std::set<uint32_t> types;
    for (uint32_t i = 0; i < list.nDeviceNum; ++i) {
        const ZT_TS_DEVICE_INFO* pInfo = list.pDeviceInfo[i];
        ASSERT_NE(pInfo, nullptr);
        void* h = nullptr;
        ASSERT_EQ(ZT_TS_CreateHandle(&h, pInfo), ZT_OK) << std::hex << pInfo->nTLayerType;
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
        EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_E_HANDLE) << "a destroyed handle is gone";
        types.insert(pInfo->nTLayerType);
    }
    // The stand-ins serve one camera or more of each of these kinds.
    for (uint32_t t : {ZT_TLAYER_USB3, ZT_TLAYER_VIR_GIGE, ZT_TLAYER_VIR_USB3, ZT_TLAYER_FG_GIGE,
                       ZT_TLAYER_FG_CAML, ZT_TLAYER_FG_CXP, ZT_TLAYER_FG_XOF, ZT_TLAYER_VIR_FG})
        EXPECT_EQ(types.count(t), 1u) << std::hex << t;
}

TEST_F(StandInExports, FinaliseThenEnumerateAgainFindsTheSameCameras) {
    ZT_TS_DEVICE_INFO_LIST first;
    std::memset(&first, 0, sizeof(first));
    ASSERT_EQ(ZT_TS_EnumDevicesEx2(kStandInMask, &first, nullptr, 0xFFFFFFFFu), ZT_OK);
    const uint32_t nFirst = first.nDeviceNum;
    ASSERT_GT(nFirst, 0u);
    ASSERT_EQ(ZT_TS_Finalize(), ZT_OK);
    ZT_TS_DEVICE_INFO_LIST second;
    std::memset(&second, 0, sizeof(second));
    // The global calls start the library again by themselves.
    ASSERT_EQ(ZT_TS_EnumDevicesEx2(kStandInMask, &second, nullptr, 0xFFFFFFFFu), ZT_OK);
    EXPECT_EQ(second.nDeviceNum, nFirst);
}
